#pragma once

#include <JuceHeader.h>

#include "effects/dynamics/Compressor.h"
#include "effects/eq/MultiBandEQ.h"
#include "effects/space/Convolution.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <atomic>

/** The impulse-response reverb "VaveVidod" (type 36): the input is convolved with the impulse
    of a real space, delayed by a pre-delay of up to 200 ms, shaped by a four-band equaliser
    and a compressor, mixed with the dry input, scaled by the output gain and soft-clipped.

    Parameters, by index: 0 "Mix" (the effect's own, linked; 85 % as the host's default),
    1 "PreGain" shown as "Push" (the compressor's, linked), 2 "PreDelay" (0..200 ms, 15 ms at
    mid-travel), 3..6 the equaliser's bands from the top down ("Hi", "Mid Hi", "Mid", "Lo"),
    7 "Volume" shown as "Out" (the output node's, linked).

    The impulse is the current preset's asset; a state without one falls back to the impulse
    its scene names ("convFile", relative to the impulse folder when inside it; an absolute
    path only inside the impulse folders). Sharing a preset uploads the impulse only when it
    lies in those folders. The wet path
    adds no delay, and neither does the effect (its reported latency is the convolver's and the
    compressor's, both zero with the settings it gives them). */
class VaveVidodProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        pushIndex,
        preDelayIndex,
        hiIndex,
        midHiIndex,
        midIndex,
        lowIndex,
        outIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 36;
    static constexpr double maxPreDelayMs = 200.0;
    /** Largest impulse file that is shared with a preset. */
    static constexpr juce::int64 maxUploadBytes = 200000000;

    VaveVidodProcessor();
    ~VaveVidodProcessor() override;

    const juce::String getName() const override { return "VaveVidod"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void uploadAssets (bool) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The output's soft clip: 1.5 (x - x^3 / 3) inside -1..1, which meets +-1 there with a
        flat slope, and +-1 beyond. */
    static float softClip (float x) noexcept
    {
        if (x >= 1.0f)
            return 1.0f;
        if (x <= -1.0f)
            return -1.0f;
        if (! (x == x))
            return 0.0f;
        return 1.5f * (x - x * x * x * (1.0f / 3.0f));
    }

    /** softClip over n samples. */
    static void softClipInPlace (float* samples, int n) noexcept;

    MidiParam* param (int i) const { return params[i]; }
    float valueOf (int i) const { return params[i]->getCurrentValue(); }

    EffectInstance<MultiBandEQProcessor> toneEQ;
    EffectInstance<CompressorProcessor> compressor;
    EffectInstance<ConvolutionProcessor> convolver;

    /** While set the effect's own output is silent; the editor's feedback alert clears it. */
    std::atomic<bool> feedbackMuted { false };
    /** Smoothed RMS of the output's two channels, for the editor's meter. */
    std::atomic<float> outputLevels[2] {};

    /** The number of samples processed in one piece. */
    int getCapacity() const noexcept { return capacity; }

private:
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n);
    void updateLatency();

    juce::AudioBuffer<float> wetBuffer;
    juce::AudioBuffer<float> preDelayBuffer;
    int preDelayWritePos = 0;
    int loudBlockCount = 0;
    int capacity = 512;
    double preparedRate = 0.0;
    float lastOutGain = 1.0f;
    int reportedLatency = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaveVidodProcessor)
};
