/*
 * Renders the processor block by block and holds the result against stored recordings. Each render
 * builds a fresh processor and starts the clock at the same moment, so two renders differ only in
 * their settings. The deterministic cases go straight to a sample comparison, while the noise
 * cases render twice, subtract, and reduce the difference to three moments that are either written
 * as a new recording or compared with the stored one. The last test needs no recording: it runs
 * the noise generator alone and compares it with the theory of the normal distribution, through
 * the same moments.
 */
#include "effects/distortion/BitCrusher.h"

#include "support/ReferenceOutput.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

// The bit crusher's sound, held against recordings of its output. Without noise the output is
// deterministic and compared sample by sample (bound on the difference relative to the
// recording); the noise is random, so what is compared is its level and its distribution: the
// output with noise minus the output without it, against the statistics of the recording.
namespace
{
using testing_support::ReferenceOutput;

// The conversion to 0..1 and back may miss the requested number by a rounding, so a value that
// does not come back exactly is written directly.
void set (BitCrusherProcessor& fx, int index, float valueInUnits)
{
    auto* p = fx.param (index);
    p->updateValue (p->convertTo0to1 (valueInUnits), false, 0.0);
    if (p->getCurrentValue() != valueInUnits)
        p->getValueObject()->setValue (valueInUnits);
}

using Values = std::vector<std::pair<int, float>>;

/** 65536 samples of noise through a fresh bit crusher with these settings; the clock moves 7 ms
    a block, so that the noise of the blocks differs. */
juce::AudioBuffer<float> render (const Values& values)
{
    // Declared before the processor, so it is destroyed after it.
    testing_support::TestPlatform platform;
    EffectInstance<BitCrusherProcessor> fx;
    fx.sharedData->setProcessingSpec (48000.0, 512);
    fx.sharedData->playHead.position = CustomPlayHead::initialPosition();
    fx.setPlayHead (&fx.sharedData->playHead);
    // Pairs apply in list order, so a later pair for the same index wins. The noise test relies on
    // this.
    for (const auto& [index, value] : values)
        set (fx, index, value);
    fx.prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    juce::int64 clock = 1'700'000'000'000;
    float sink[BitCrusherProcessor::queueSize];
    return testing_support::renderBlocks (2, 65536, 512, 0.5f, [&] (juce::AudioBuffer<float>& b) {
        platform.setWallClock (clock += 7);
        fx.processBlock (b, midi);
        // Emptied after each block, so the 128 blocks do not pile up in the queues.
        fx.leftQueue.readFrom (sink, BitCrusherProcessor::queueSize);
        fx.rightQueue.readFrom (sink, BitCrusherProcessor::queueSize);
    });
}

struct Moments
{
    // The rms includes the mean; the kurtosis is the plain one, 3 for a normal distribution.
    double rms = 0, meanOverRms = 0, kurtosis = 0;
};

// Takes the mean first, then the second and fourth moments around it. The vector must not be
// empty, since the sums are divided by its size. Example: 1 and 3 give mean 2, m2 = 1, m4 = 1, so
// rms = sqrt (5) and kurtosis 1.
Moments moments (const std::vector<double>& v)
{
    double m = 0;
    for (double x : v)
        m += x;
    m /= (double) v.size();
    double m2 = 0, m4 = 0;
    for (double x : v)
    {
        const double d = (x - m) * (x - m);
        m2 += d;
        m4 += d * d;
    }
    m2 /= (double) v.size();
    m4 /= (double) v.size();
    Moments r;
    r.rms = std::sqrt (m2 + m * m);
    // Silence would divide by zero here, and a constant signal in the next line; both ratios
    // become 0 instead.
    r.meanOverRms = r.rms > 0 ? m / r.rms : 0.0;
    r.kurtosis = m2 > 0 ? m4 / (m2 * m2) : 0.0;
    return r;
}
} // namespace

TEST (BitCrusherReference, CrushedOutputWithoutNoiseMatchesTheRecordingsWithinTheBound)
{
    using B = BitCrusherProcessor;
    const struct
    {
        const char* name;
        // Parameter index and value in units; what is not listed keeps its default.
        Values values;
        // -60 dB allows a difference of a thousandth of the recording.
        double boundDb;
    } settings[] = {
        { "bitcrusher_defaults_without_noise", { { B::noiseIndex, -100.0f } }, -60.0 },
        { "bitcrusher_4bits_hold8_spread50", { { B::noiseIndex, -100.0f }, { B::bitsIndex, 4.0f }, { B::rateIndex, 8.0f }, { B::spreadIndex, 50.0f } }, -60.0 },
        { "bitcrusher_12bits_hold3_spread200", { { B::noiseIndex, -100.0f }, { B::bitsIndex, 12.0f }, { B::rateIndex, 3.0f }, { B::spreadIndex, 200.0f } }, -60.0 },
    };
    for (const auto& s : settings)
        ReferenceOutput::check ("effects_distortion", s.name, render (s.values), s.boundDb);
}

TEST (BitCrusherReference, NoiseKeepsTheRecordedLevelAndDistribution)
{
    using B = BitCrusherProcessor;
    const struct
    {
        const char* name;
        Values values;
    } settings[] = {
        { "bitcrusher_noise_defaults", {} }, // -60 dB, following the signal
        { "bitcrusher_noise_constant_minus30", { { B::noiseIndex, -30.0f }, { B::noiseModeIndex, 0.0f } } },
        { "bitcrusher_noise_constant_0db_4bits", { { B::noiseIndex, 0.0f }, { B::noiseModeIndex, 0.0f }, { B::bitsIndex, 4.0f } } },
    };
    for (const auto& s : settings)
    {
        auto withoutNoise = s.values;
        // Appended last, so it overrides a noise level already in the list.
        withoutNoise.push_back ({ B::noiseIndex, -100.0f });
        const auto on = render (s.values), off = render (withoutNoise);

        std::vector<double> residual;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < on.getNumSamples(); ++i)
                residual.push_back ((double) on.getSample (c, i) - (double) off.getSample (c, i));
        const auto m = moments (residual);

        const auto file = ReferenceOutput::fileFor ("effects_distortion", s.name);
        if (ReferenceOutput::writing())
        {
            // The order of these three numbers is the file's layout, which the comparison below
            // reads by position.
            ReferenceOutput::write (file, { (float) m.rms, (float) m.meanOverRms, (float) m.kurtosis });
            continue;
        }
        const auto recorded = ReferenceOutput::read (file);
        // Stops here on a short recording, before its elements are indexed.
        ASSERT_EQ (recorded.size(), 3u) << s.name;
        const double levelDb = 20.0 * std::log10 (m.rms / (double) recorded[0]);
        std::cout << "[ reference ] " << s.name << ": level " << levelDb << " dB from the recording, kurtosis "
                  << m.kurtosis << " (recorded " << recorded[2] << "), mean/rms " << m.meanOverRms << std::endl;
        // 0.25 dB is about 3 % in level.
        EXPECT_LT (std::abs (levelDb), 0.25) << s.name;
        EXPECT_NEAR (m.meanOverRms, 0.0, 0.03) << s.name;
        EXPECT_NEAR (m.kurtosis, (double) recorded[2], 0.08 * recorded[2]) << s.name;
    }
}

TEST (BitCrusherReference, NoiseValuesFollowTheUnitNormalDistribution)
{
    juce::Random random (7);
    std::vector<float> values (1 << 20);
    BitCrusherProcessor::gaussianNoise (random, values.data(), (int) values.size());

    std::vector<double> v (values.begin(), values.end());
    const auto m = moments (v);
    EXPECT_NEAR (m.rms, 1.0, 0.005);
    EXPECT_NEAR (m.meanOverRms, 0.0, 0.005);
    EXPECT_NEAR (m.kurtosis, 3.0, 0.05);

    // The share within one, two and three standard deviations, and beyond four.
    const struct
    {
        // With 2^20 values the share within 1.0 scatters by about 0.00045, so its tolerance of
        // 0.002 is over four times that.
        double limit, share, tolerance;
    } bands[] = {
        { 1.0, 0.682689, 0.002 },
        { 2.0, 0.954500, 0.001 },
        { 3.0, 0.997300, 0.0003 },
        { 0.5, 0.382925, 0.002 },
    };
    for (const auto& b : bands)
    {
        size_t inside = 0;
        for (float x : values)
            inside += std::abs (x) < b.limit ? 1 : 0;
        EXPECT_NEAR ((double) inside / (double) values.size(), b.share, b.tolerance) << b.limit;
    }
}
