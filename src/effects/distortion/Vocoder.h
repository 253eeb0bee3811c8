#pragma once

#include <JuceHeader.h>

#include "dsp/FFTKiss.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <vector>

/** The internal effect "Vocoder" (type 28, not in the catalogue): a phase-vocoder pitch shifter
    that transposes its input by -24 to +24 semitones without changing its duration.

    The input (its first channel) is analysed in frames of N samples, a fixed power of two for
    the sample rate (about 40 ms: 2048 at 44.1 and 48 kHz), one frame every N / 4 samples,
    under a Hann window; each bin's true frequency comes from its phase advance since the last
    frame. Every peak of the spectrum is taken as a windowed tone and drawn again at its true
    frequency times the ratio, with the window's main lobe and the phase the window gives its
    bins there, the phase advancing from frame to frame by the new frequency; the frames are
    resynthesised by inverse transform and overlap-added under the same window. The two
    windows overlapped four times sum to 1.5 everywhere, which the output is divided by, so a
    sustained tone keeps its level with no ripple at the hop rate at any shift, and at 0
    semitones (every bin kept as it is) the output is the input, delayed.

    The frames do not depend on the host's block length: input and output go through the
    frame's own buffers, so every sample is analysed and the output lags the input by exactly N
    samples, the latency the effect reports. The result replaces every output channel.

    Parameters, by index: 0 Mix (a linked copy of the effect's own), 1 "Pitch Shift"
    (-24..24 "semis"). No scene of its own.

    The transform is its analyser's (an FFTProcessor used only for its transform and window,
    never run and never shown, so no other thread uses them); its own frame buffers are sized
    at preparation: the audio thread allocates nothing. */
class Vocoder : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        pitchShiftIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 28;

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    MidiParam* param (int i) const { return params[i]; }

    /** The frame length for a sample rate: the power of two at or above 40 ms of it. */
    static int frameSizeFor (double sampleRate) noexcept;
    int getFrameSize() const noexcept { return frameSize; }

    EffectInstance<FFTProcessor> analyser;

private:
    void processFrame (float ratio) noexcept;

    int frameSize = 0, hop = 0;
    /** The last N input samples; the next one goes to inputFill. */
    std::vector<float> inputFrame;
    int inputFill = 0;
    /** The frame's transform: 2 N floats, N / 2 + 1 interleaved bins after the forward one. */
    std::vector<float> work;
    std::vector<float> magnitude, previousPhase, trueFrequency;
    /** Per bin, the phase at the frame's start of the tone drawn there last. */
    std::vector<float> accumulatedPhase;
    /** The overlap-add of the synthesised frames, and the hop of output they have finished. */
    std::vector<float> accumulator, outputHop;
    int outputRead = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
