#pragma once

#include <JuceHeader.h>

#include "effects/dynamics/Compressor.h"
#include "effects/eq/GraphicEQ.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <array>

/** The internal effect "Zozorid" (type 38): the 31-band graphic equaliser, then an optional
    saturating limiter and an optional fixed 8 kHz low pass. A new Zozorid is switched off.

    The limiter: every sample becomes tanh (x) / tanh (1), then passes the cubic soft clip
    1.5 (x - x^3 / 3), which meets +-1 smoothly at +-1 and holds it beyond: the output never
    leaves -1..1 and the curve has no step. The low pass is the second-order Butterworth at
    8 kHz (or 0.45 of the sample rate, whichever is lower).

    An embedded compressor is set up, given the play head and kept with the scene (the
    editor builds its curve graph), but takes no part in the sound.

    Parameters, by index: 0 "Enabled" and 1 "Mix" (the effect's own, linked), 2 "Use Limiter"
    (shown "Limit"), 3 the equaliser's "Q", 4 "Filter Mix" (shown "Filter", the low pass's
    switch, on by default), 5..35 the equaliser's 31 band gains. The linked parameters share
    the equaliser's values.

    The audio thread neither allocates nor locks: the work buffer is sized when the effect is
    prepared and a longer block is processed in pieces; the low pass's coefficients are plain
    values written only by the preparation, which never overlaps the processing. A one-channel
    block is processed on its one channel. */
class ZozoridProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        useLimiterIndex,
        qIndex,
        filterMixIndex,
        firstBandIndex,
        numParameters = firstBandIndex + GraphicEQProcessor::numBands
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 38;
    static constexpr double lowPassHz = 8000.0;

    ZozoridProcessor();
    ~ZozoridProcessor() override;

    const juce::String getName() const override { return "Zozorid"; }
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The limiter's curve for one sample. */
    static float limit (float x) noexcept;

    EffectInstance<GraphicEQProcessor> equaliser;
    EffectInstance<CompressorProcessor> compressor;

private:
    /** A second-order section in transposed direct form with its own memories. */
    struct LowPass
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
        void process (float* x, int n) noexcept;
    };

    void createParameters();
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi) noexcept;

    juce::AudioBuffer<float> workBuffer;
    std::array<LowPass, 2> lowPass;
    bool lowPassActive = false;
    int preparedBlock = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZozoridProcessor)
};
