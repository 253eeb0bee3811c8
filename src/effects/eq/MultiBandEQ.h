#pragma once

#include <JuceHeader.h>

#include "dsp/FFTKiss.h"
#include "dsp/LinearRamp.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>
#include <complex>
#include <vector>

/** The internal effect "MultiBand EQ" (type 5): four bands split at the fixed crossovers 300,
    1200 and 2200 Hz, each scaled by its own gain and summed; an analyser measures the output.
    Also the band splitter of the multiband compressor and the tone stage of other effects.

    Each crossover is a fourth-order Linkwitz-Riley pair (the second-order Butterworth low and
    high pass, each run twice), and the bands below a crossover pass its all-pass, so with every
    gain at 0 dB the four bands sum to an all-pass: the input comes out with its magnitude
    unchanged at every frequency.

    Parameters, by index: 0 "Mix" (the effect's own, linked), 1 "Low", 2 "Mid", 3 "Mid Hi",
    4 "Hi" (-80..6 dB, 0 dB at mid-travel, the host's default), 5 "Freq Lo" and 6 "Freq Hi"
    (kept with the state, not used: the crossovers are fixed).

    The audio thread neither allocates nor locks (the block is processed sample by sample,
    both channels at once, with no work buffer; on a processor with AVX2 and FMA each section
    in fused multiply-adds, which rounds a little differently); the filters' coefficients are
    plain values set while the effect is prepared. The response curve the editor draws is
    computed on the message thread from the gains and the design, never on the audio thread. */
class MultiBandEQProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        lowIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        freqLoIndex,
        freqHiIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 5;
    static constexpr int numBands = 4;
    static constexpr int curvePoints = 64;
    static constexpr std::array<float, 3> crossoverHz { 300.0f, 1200.0f, 2200.0f };

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    bool hasEditor() const override { return true; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

    /** Audio thread, for an equaliser used as a band splitter (never also run as an equaliser):
        splits n samples of one or two channels (right may be null) into the part below the
        first crossover, the part between the first and the last and the part above it, with
        the filters this equaliser was prepared with. The three sum to an all-pass of the
        input. Band pointers for a missing right channel are not written. */
    void splitIntoThree (const float* left, const float* right, int n, float* const* low, float* const* mid, float* const* high) noexcept;

    /** The linear gain of a band level: -100 dB or less (or not a number) is silence. */
    static float gainFor (float decibels) noexcept;

    /** The complex response of the whole equaliser at hz for these linear band gains, at a
        sample rate (the design the audio thread runs, evaluated exactly). */
    static std::complex<double> responseAt (double hz, double sampleRate, const std::array<float, numBands>& gains);

    /** Message thread: recomputes the 64-point curve from the bands' current gains. */
    void refreshReponseCurve();
    /** Message thread: refreshes the curve when a gain or the sample rate changed since. */
    bool refreshCurveIfStale();
    /** The curve point k (0..63): half the magnitude of the response at the frequency of k/64
        on the analyser's mel scale, so 0 dB lies at 0.5 and +6 dB at 1. Message thread. */
    float curveAt (int k) const noexcept { return curve[(size_t) juce::jlimit (0, curvePoints - 1, k)]; }
    /** The frequency of curve point k. */
    static float curveFrequency (int k) noexcept;

    EffectInstance<FFTProcessor> analyser;

    /** Whether processing may use the processor's AVX2/FMA path where it has one (read at
        preparation); false keeps the plain path. The band splitter always runs the plain one. */
    bool allowWidePaths = true;

    /** The coefficients of one second-order section (a0 = 1). */
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

        std::complex<double> responseAt (double omega) const noexcept;
    };

    /** The crossover's three sections at f for a sample rate: the low pass, the high pass
        (each run twice in a row) and the all-pass they sum to. */
    struct Crossover
    {
        Section lowPass, highPass, allPass;
        static Crossover design (float hz, float sampleRate) noexcept;
    };

private:
    using Ramp = LinearRamp;

    /** Two sections run on both channels at once: the first in lanes 0 and 1 (left, right),
        the second in lanes 2 and 3. */
    struct StereoSection
    {
        using V = juce::dsp::SIMDRegister<float>;
        V b0, b1, b2, a1, a2, z1, z2;

        void setCoefficients (const Section& first, const Section& second) noexcept;
        V process (V in) noexcept
        {
            const V out = b0 * in + z1;
            z1 = b1 * in - a1 * out + z2;
            z2 = b2 * in - a2 * out;
            return out;
        }
        void snapToZero() noexcept;
    };

    /** The three crossovers run on a stereo sample (l, r, l, r): below and above the first
        (lanes 0-1, 2-3), below and above the second of what lies above the first, and below
        and above the third of what lies above the second. */
    struct Split
    {
        juce::dsp::SIMDRegister<float> lowHigh, midHigh, midHiHi;
    };
    Split splitSample (juce::dsp::SIMDRegister<float> x) noexcept;

    void createParameters();
    void processSamples (juce::AudioBuffer<float>& buffer, int n, const std::array<float, numBands>& startGains,
                         const std::array<float, numBands>& endGains) noexcept;
    /** processSamples' sums in fused multiply-adds, for gains starting at gain and moving by
        step per sample. */
    void processSamplesWide (float* left, float* right, int n, const float* gain, const float* step) noexcept;
    bool wide = false;

    /** What runs: each crossover's low and high pass side by side, twice, from the lowest
        crossover up, then the two all-passes that bring the lower bands in line with the
        crossovers above them. */
    static constexpr int numSections = 8;
    std::array<StereoSection, numSections> sections;
    std::array<Ramp, numBands> ramps;
    std::array<float, numBands> lastTargets { { -1.0f, -1.0f, -1.0f, -1.0f } };
    bool prepared = false;

    std::atomic<double> designRate { 0.0 };
    std::atomic<bool> curveStale { true };
    std::array<float, curvePoints> curve {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
