#pragma once

#include <JuceHeader.h>

#include "dsp/FFTKiss.h"
#include "dsp/LinearRamp.h"
#include "dsp/StereoLanes.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>
#include <complex>

/** The internal effect "Graphic Equalizer" (type 39): 31 adjacent bands on a mel-spaced grid
    between 20 Hz and 20 kHz, each scaled by its own gain and summed; an analyser measures
    the output, and the editor draws the gains with the mouse over it.

    The bands are split by 30 crossovers, at grid points 1 to 30 (102 Hz to 17874 Hz), so that
    band k covers grid point k to grid point k + 1, the span its bar is drawn over. Each
    crossover is an eighth-order Linkwitz-Riley pair: its low side is a fourth-order
    Butterworth low pass (two second-order sections) run twice, its high side the fourth-order
    all-pass of the same sections less the low side, and every band below a crossover passes
    that all-pass too. So with every gain at 0 dB the bands sum to an all-pass of the input
    at any Q: its magnitude comes out unchanged at every frequency. The steep crossovers keep
    each narrow band's effect on its own span. "Q" scales the resonance of every crossover
    (the default, 0.7071, is the Butterworth pair).

    Crossovers at or above 0.45 of the sample rate are left out: the band below the first
    one left out takes everything above, the bands above it stay silent (at 22.05 and 32 kHz).

    Parameters, by index: 0 "Mix" (the effect's own, linked), 1 "Q" (0.1..20), 2 + i the band
    gains "test0".."test30" (-100..20 dB, 0 dB at mid-travel and the host's default).

    The audio thread neither allocates nor locks: the crossovers' coefficients are plain
    values that only the audio thread (and the preparation, which never overlaps it) writes,
    redesigned there when "Q" moves. The editor's curve is computed on the message thread
    from the parameters and the design (responseAt), never on the audio thread. */
class GraphicEQProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        qIndex,
        firstBandIndex
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 39;
    static constexpr int numBands = 31;
    static constexpr int numCrossovers = numBands - 1;
    static constexpr float defaultQ = 0.70710677f;
    static constexpr float minDecibels = -100.0f, maxDecibels = 20.0f;

    /** The argument is not used: every graphic equaliser has 31 bands. */
    explicit GraphicEQProcessor (int ignoredBandCount = numBands);
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }
    bool hasEditor() const override { return true; }
    void releaseResources() override {}
    void* getPlatformSpecificData() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;

    /** Grid point i (0..31 along the mel scale, i / 31 of the way from 20 Hz to 20 kHz), in
        single precision; grid point i is band i's lower edge and names it. */
    static float gridFrequency (int i) noexcept;
    /** A band's label: its grid point truncated (20, 102, ..., 17874). */
    static int bandLabel (int band) noexcept;
    /** The linear gain of a band level: -100 dB or less (or not a number) is silence. */
    static float gainFor (float decibels) noexcept;
    /** The number of crossovers used at a sample rate (those below 0.45 of it). */
    static int activeCrossovers (double sampleRate) noexcept;

    /** One crossover's design: the sections' cutoff g = tan(pi f / rate) and the dampings
        k = 1 / Q of its two sections, the fourth-order Butterworth's scaled by
        (Q / 0.7071)^(1/10). */
    struct Crossover
    {
        float g = 0.0f, k1 = 1.847759f, k2 = 0.7653669f;
        static Crossover design (float hz, float sampleRate, float q) noexcept;
    };

    /** The complex response of the whole equaliser at hz, for a Q and linear band gains at a
        sample rate (the design the audio thread runs, evaluated exactly). */
    static std::complex<double> responseAt (double hz, double sampleRate, float q, const std::array<float, numBands>& gains);
    /** The same for the current parameters at the rate last prepared for (44.1 kHz before). */
    std::complex<double> currentResponseAt (double hz) const;
    /** The rate the crossovers were last designed for, 0 before the first preparation. */
    double getDesignRate() const noexcept { return designRate.load(); }

    /** A band's gain parameter. */
    MidiParam* bandParameter (int band) const noexcept { return params[firstBandIndex + band]; }

    EffectInstance<FFTProcessor> analyser;

private:
    using V = stereo_lanes::V;

    /** A trapezoidal state-variable section on four lanes, each lane pair with its own
        coefficients. */
    struct Section
    {
        V a1, a2, a3, ic1, ic2;

        void set (float g0, float k0, float g1, float k1) noexcept;
        /** One sample: the band-pass (v1) and low-pass (v2) outputs. */
        void step (V x, V& v1, V& v2) noexcept
        {
            const V v3 = x - ic2;
            v1 = a1 * ic1 + a2 * v3;
            v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = v1 + v1 - ic1;
            ic2 = v2 + v2 - ic2;
        }
        void snapToZero() noexcept;
    };

    /** One crossover on both channels: lanes 0 and 1 start with what lies above the
        crossovers below (the rest), lanes 2 and 3 with the sum of the bands below. The four
        sections run the all-pass chain of both and the low side's chain of four passes side
        by side, as the lanes come free. */
    struct CrossoverLanes
    {
        Section first, second, third, fourth;
        V minusTwoK1, minusTwoK2; // x - 2k bp is a section's all-pass
        V mix;                    // (-1, -1, gain, gain): the low side leaves the rest and joins the sum
        V mixStep;                // the gain's step per sample, in lanes 2 and 3

        void setDesign (const Crossover& x) noexcept;
        void snapToZero() noexcept;
    };

    void createParameters();
    void redesign (float q) noexcept;
    float currentQ() const noexcept;
    void processSamples (juce::AudioBuffer<float>& buffer, int n, float lastGain, float lastStep) noexcept;

    std::array<CrossoverLanes, numCrossovers> crossovers;
    std::array<LinearRamp, numBands> ramps;
    int sampleRateInt = 0;
    int active = 0;
    float designedQ = -1.0f;
    bool prepared = false;
    std::atomic<double> designRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
