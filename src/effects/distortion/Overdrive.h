#pragma once

#include <JuceHeader.h>

#include "dsp/HalfBandOversampler.h"
#include "effects/dynamics/Compressor.h"
#include "effects/eq/MultiBandEQ.h"
#include "framework/DryDelayLine.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "params/LockFreeQueue.h"

#include <array>

/** The internal effect "Overdrive 5" (type 18), a distortion in stages:

    - a pre-gain, a power-law "Fatten" curve (|x|^(1 / (1 + 2 f)), keeping the sign) and a
      soft clip on the direct signal;
    - four harmonic generators of orders 2 to 5 in parallel, weighted by "Dist B" to "Dist E":
      the Chebyshev polynomial T_k of the direct signal without its lowest term (2x^2, 4x^3,
      8x^4 - 8x^2, 16x^5 - 20x^3: silence stays silent), evaluated on a copy oversampled four
      times, where even the fifth harmonic of a tone at the host's Nyquist frequency folds
      only into the band the down-sampling filters remove, so nothing folds into the audible
      band;
    - a 5 Hz high-pass and a second soft clip on the sum of the harmonics (both oversampled),
      which is then added to the direct signal, delayed to line up with it;
    - an embedded band equaliser, an embedded compressor and an output gain.

    The soft clip is the cubic normalised to reach 1 at |x| = 1, continuous and smooth, and
    limits beyond. The effect's latency is the oversampling filters' delay (a whole number of
    samples; the direct signal is delayed by the same) plus the compressor's lookahead. With
    every weight at 0 the oversampling does not run (the direct signal keeps its delay).

    Every tenth output value (the average of the two channels) goes to the editor's amplitude
    scope through a lock-free queue.

    Parameters, by index: 0 Enabled and 1 Mix (linked copies of the effect's own), 2 "Pre Gain"
    (-100..24 dB), 3 "Fatten" (%), 4..7 "Dist B".."Dist E" (%), 8..11 the band equaliser's
    "Low", "Mid", "Mid Hi", "Hi" (shown "Lo", "Mid", "Mid-Hi", "Hi"), 12 and 13 the compressor's
    "Threshold" and "Ratio", 14 "Gain" (0..24 dB). The scene holds the band equaliser's and the
    compressor's own states.

    The audio thread neither allocates nor locks: the work buffers and the oversampling are
    sized at preparation and a longer block is processed in pieces. */
class OverdriveProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        preGainIndex,
        fattenIndex,
        distBIndex,
        distCIndex,
        distDIndex,
        distEIndex,
        lowIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        thresholdIndex,
        ratioIndex,
        gainIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 18;
    static constexpr int numShapers = 4;
    /** The orders of the four harmonic generators. */
    static constexpr std::array<int, numShapers> shaperOrders { 2, 3, 4, 5 };
    /** One scope value per this many output samples. */
    static constexpr int scopeInterval = 10;

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }
    bool hasEditor() const override { return true; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    MidiParam* param (int i) const { return params[i]; }

    /** The soft clip of both stages: 1.5 (x - x^3 / 3) for |x| below 1, the sign beyond. */
    static float softClip (float x) noexcept
    {
        if (x >= 1.0f)
            return 1.0f;
        if (x <= -1.0f)
            return -1.0f;
        return 1.5f * (x - x * x * x * (1.0f / 3.0f));
    }

    /** The "Fatten" exponent 1 / (1 + 2 f) for a value in percent, f being the parameter's
        skewed position sqrt (percent / 100). */
    static float fattenExponent (float percent) noexcept;

    /** The delay of the harmonic path's oversampling, in samples at the host's rate (the
        effect's latency without the compressor's). */
    int getOversamplingLatency() const noexcept { return oversamplingLatency; }

    LockFreeQueue scopeQueue;
    /** Where in the coming block the next scope value is due (0..9). */
    int scopePhase = 0;

    EffectInstance<MultiBandEQProcessor> bandEQ;
    EffectInstance<CompressorProcessor> compressor;

private:
    void createParameters();
    void processPiece (juce::AudioBuffer<float>& buffer, int offset, int n) noexcept;
    void addHarmonics (int n) noexcept;
    void feedScope (int n) noexcept;
    void updateLatency();

    /** A gain followed from block to block, moving linearly across each block. */
    struct Ramp
    {
        float current = 1.0f;
        bool started = false;
    };

public:
    /** The harmonics' 5 Hz high-pass (Q 1/sqrt 2) on both channels at once, in double
        precision (its poles lie close to 1 at the oversampled rate), then their soft clip.

        Plainly it runs sample by sample in transposed direct form II. On a processor with
        AVX2 and FMA it runs four samples a step: the four outputs and the memories after them
        are sums of the memories before and the four inputs, with the section's matrix raised
        to the powers 0..4, so that a step waits on the one before only once instead of four
        times. Both give the same filter to double rounding. */
    struct DcBlocker
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1[2] {}, s2[2] {};
        bool wide = false;

        /** The four-sample step (each row four lanes): outputs = sum over m of input[m] x
            outputFromInput[m] + s1 x outputFromS1 + s2 x outputFromS2; the memories (lanes 0
            and 1) likewise from stateFromInput, stateFromS1 and stateFromS2. */
        struct alignas (32) Step
        {
            double outputFromInput[4][4], outputFromS1[4], outputFromS2[4];
            double stateFromInput[4][4], stateFromS1[4], stateFromS2[4];
        };
        Step step;

        /** Designs the filter; allowWide false keeps the plain path on any processor. */
        void design (double cutoff, double sampleRate, bool allowWide = true) noexcept;
        void reset() noexcept;
        void processAndClip (float* left, float* right, int n) noexcept;

    private:
        void processPlain (float* left, float* right, int n) noexcept;
    };

    /** Whether the oversampled harmonics and the band equaliser may run the processor's wide
        (AVX2/FMA) paths where it has them; false keeps the plain paths, which round a little
        differently. Read at preparation. */
    bool allowWidePaths = true;

private:
    HalfBandOversampler oversampler;
    int oversamplingLatency = 0;
    DryDelayLine directDelay;
    DcBlocker dcBlocker;
    bool wideShaper = false;
    bool harmonicsRunning = false;
    std::array<float, numShapers> lastWeights {};

    juce::AudioBuffer<float> workBuffer, harmonicsBuffer;
    int capacity = 0;
    Ramp preGain, outGain;
    juce::MidiBuffer noMidi;
    int reportedLatency = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
