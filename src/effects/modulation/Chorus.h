#pragma once

#include <JuceHeader.h>

#include "dsp/LiveResampler.h"
#include "dsp/WaveGenProcessor.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "params/minBlepGenerator.h"

#include <atomic>

/** The internal effect "Chorus" (type 15): the input is written into a one-second delay line
    and read back at a position that an embedded stereo LFO moves around a base delay of 10 to
    40 ms; the output is 0.7 x (input + delayed). A change of the base delay glides over one
    block; jumps of a discontinuous LFO waveform are smoothed in each wet channel by
    band-limited corrections.

    Parameters, by index: 0 "Mix" (linked copy of the effect's own), 1 "Freq" (the LFO's rate,
    0.1..10 Hz or 1/8..2 bars per cycle), 2 "Delay" (10..40 ms), 3 "Amp" (shown "Depth",
    0..100 %, the LFO's amplitude; the excursion grows with its square, up to the lower end of
    the Delay range at full depth), 4 "Stereo" (switch: the right channel's modulation is the
    left's negated).

    No latency (the dry signal passes at once). The audio thread neither allocates nor locks:
    the line and the wet block are sized at preparation, a longer block runs in pieces, and the
    LFO's queued discontinuities are taken into storage reserved up front every block. */
class ChorusProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        freqIndex,
        delayIndex,
        depthIndex,
        stereoIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 15;

    ChorusProcessor();
    ~ChorusProcessor() override;

    const juce::String getName() const override { return "Chorus"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    MidiParam* param (int i) const { return params[i]; }

    EffectInstance<WaveGenProcessor> lfo;
    LiveResampler resampler;
    juce::AudioBuffer<float> delayLine;
    juce::AudioBuffer<float> wetBuffer;
    /** Read by the editor's markers on the message thread. */
    std::atomic<int> writePosition { 0 };
    std::atomic<float> lastDelaySamples { 0.0f };
    std::atomic<double> lastLfoOffset[2] { { 0.0 }, { 0.0 } };
    std::atomic<int> lineLength { 0 };
    MinBlepGenerator blepLeft, blepRight;
    bool blepCorrectionOn = true;
    float blepRateFactor = 8.0f;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int offset, int n);

    int capacity = 0;
    juce::Array<MinBlepGenerator::BlepOffset> takenBleps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusProcessor)
};
