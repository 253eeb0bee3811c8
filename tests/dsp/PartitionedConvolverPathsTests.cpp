#include "ConvolverRun.h"
#include "dsp/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <cmath>

// The fastest path (AVX2 and FMA kernels, FFTW) against the plain one (SSE2 kernels, JUCE's
// FFT): the same convolution to rounding, whatever the impulse, signal, rate and block.
namespace
{
juce::AudioBuffer<float> decayingNoise (int channels, int length, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> ir (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-5.0f * (float) i / (float) length));
    return ir;
}

enum class Signal
{
    noise,
    click,      // one sample at full scale, the rest silence
    toneBurst,  // 997 Hz for a quarter of the signal, then silence (the tail alone)
    loudChords, // two tones at +12 dB, different in each channel
};

juce::AudioBuffer<float> makeSignal (Signal kind, int length, double rate)
{
    juce::AudioBuffer<float> x (2, length);
    x.clear();
    switch (kind)
    {
        case Signal::noise:
            x = decayingNoise (2, length, 42);
            break;
        case Signal::click:
            x.setSample (0, 0, 1.0f);
            x.setSample (1, 0, 1.0f);
            break;
        case Signal::toneBurst:
            for (int i = 0; i < length / 4; ++i)
                for (int c = 0; c < 2; ++c)
                    x.setSample (c, i, (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / rate));
            break;
        case Signal::loudChords:
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                x.setSample (0, i, (float) (2.0 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 2.0 * std::sin (juce::MathConstants<double>::twoPi * 3300.0 * t)));
                x.setSample (1, i, (float) (2.0 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t) + 2.0 * std::sin (juce::MathConstants<double>::twoPi * 7100.0 * t)));
            }
            break;
    }
    return x;
}

struct PathCase
{
    double impulseSeconds;
    int impulseChannels;
    double rate;
    int block;
    Signal signal;
};

class PartitionedConvolverPaths : public ::testing::TestWithParam<PathCase>
{
};

/** Largest difference between the two paths' outputs, over the largest output of the plain
    one. The rounding of the two transforms and of fused multiply-adds stays below 6e-7; every
    fourth direct tap off by 0.1 %, or every spectral product off by 0.01 %, goes above 3e-5. */
constexpr double relativeTolerance = 5.0e-6;

TEST_P (PartitionedConvolverPaths, GiveTheSameOutputToRounding)
{
    const auto& c = GetParam();
    const int irLength = juce::jmax (1, (int) std::lround (c.impulseSeconds * c.rate));
    const auto ir = decayingNoise (c.impulseChannels, irLength, irLength + c.block);
    // Past the impulse's end, so that every stage's last partition is heard.
    const int length = irLength + 2 * PartitionedConvolver::largestPartition + 555;
    const auto x = makeSignal (c.signal, length, c.rate);

    PartitionedConvolver fastest (ir, c.rate, PartitionedConvolver::Paths::fastest);
    PartitionedConvolver plain (ir, c.rate, PartitionedConvolver::Paths::plain);
    const auto a = convolver_test::runInBlocks (fastest, x, c.block);
    const auto b = convolver_test::runInBlocks (plain, x, c.block);

    double peak = 0.0, worst = 0.0;
    int worstAt = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            peak = juce::jmax (peak, (double) std::abs (b.getSample (ch, i)));
            const double d = std::abs ((double) a.getSample (ch, i) - b.getSample (ch, i));
            if (d > worst)
            {
                worst = d;
                worstAt = i;
            }
        }
    ASSERT_GT (peak, 0.0);
    EXPECT_LE (worst, relativeTolerance * peak) << "worst at sample " << worstAt << ", peak " << peak;
}

INSTANTIATE_TEST_SUITE_P (
    ImpulsesSignalsRatesAndBlocks, PartitionedConvolverPaths,
    ::testing::Values (PathCase { 0.002, 1, 44100.0, 64, Signal::noise }, // the direct taps alone
                       PathCase { 0.03, 2, 48000.0, 1, Signal::noise },   // first two stages, sample by sample
                       PathCase { 0.03, 2, 44100.0, 333, Signal::click },
                       PathCase { 0.5, 2, 96000.0, 512, Signal::toneBurst },
                       PathCase { 1.0, 1, 22050.0, 4096, Signal::loudChords },
                       PathCase { 4.0, 2, 48000.0, 64, Signal::noise }, // the reverb's impulse
                       PathCase { 4.0, 2, 48000.0, 512, Signal::loudChords },
                       PathCase { 4.0, 2, 44100.0, 100, Signal::toneBurst },
                       PathCase { 4.0, 2, 192000.0, 1024, Signal::click }));
} // namespace
