#pragma once

#include <JuceHeader.h>

#include "dsp/WaveGenProcessor.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

/** The internal effect "Tremolo" (type 34): the signal times a gain that an embedded LFO
    moves, g = (L + 1 - D) / 2 with D the depth (0..1) and L the LFO's output (its waveform
    times 0.708 at the centre pan, times D). The LFO is locked to the host's bar while the host
    plays and the rate is in measures.

    The gain is the same law at every depth: at 0 % it is a constant 0.5, at 8 % (the default)
    between 0.432 and 0.488; above 58.5 % it crosses zero, so the signal's polarity follows the
    waveform's sign and at 100 % the output is 0.354 x sine x input.

    Parameters, by index: 0 "Mix" (linked copy of the effect's own), 1 "Amp" (shown "Depth",
    0..100 %), 2 "Freq" (0.1..10 Hz, or 1/256..1/2 bar per cycle), 3 "Warp" (shown "Skew",
    -100..100 %); 1 to 3 are the LFO's own parameters. No latency, no audio history; the audio
    thread neither allocates nor locks (a block longer than prepared runs in pieces). */
class TremoloProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        freqIndex,
        skewIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 34;

    TremoloProcessor();
    ~TremoloProcessor() override;

    const juce::String getName() const override { return "Tremolo"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    MidiParam* param (int i) const { return params[i]; }

    /** The gain law over n LFO samples, in place: g = (L + 1 - depth) x 0.5. */
    static void gainFromLfo (float* lfo, int n, float depth) noexcept;

    EffectInstance<WaveGenProcessor> lfo;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int offset, int n);

    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloProcessor)
};
