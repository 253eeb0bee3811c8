#include "dsp/ChebyshevWaveShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

double amplitudeAt (const float* x, int n, double cycles)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / (n - 1));
        re += w * x[i] * std::cos (twoPi * cycles * i);
        im += w * x[i] * std::sin (twoPi * cycles * i);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}
} // namespace

TEST (ChebyshevWaveShaper, PolynomialIsTn)
{
    // T_n (cos a) = cos (n a) at a spread of angles, and the closed forms of the low orders.
    for (int n = 0; n <= 7; ++n)
        for (double a = 0.0; a < 3.2; a += 0.37)
            ASSERT_NEAR (ChebyshevWaveShaper::chebyshev (n, (float) std::cos (a)), std::cos (n * a), 2e-5) << n;
    for (float x : { -1.0f, -0.3f, 0.2f, 0.9f })
    {
        EXPECT_NEAR (ChebyshevWaveShaper::chebyshev (2, x), 2 * x * x - 1, 1e-6f);
        EXPECT_NEAR (ChebyshevWaveShaper::chebyshev (3, x), 4 * x * x * x - 3 * x, 1e-6f);
        EXPECT_NEAR (ChebyshevWaveShaper::chebyshev (5, x), 16 * std::pow (x, 5.0f) - 20 * x * x * x + 5 * x, 1e-5f);
    }
}

TEST (ChebyshevWaveShaper, WeightedSumIsTheSumOfTheWeightedPolynomials)
{
    // A bank of shapers evaluated in one pass gives what each shaper would, weighted and summed.
    struct Case
    {
        int highestOrder;
        float weights[8];
    };
    const Case cases[] = {
        { 0, { 0.7f } },
        { 1, { 0.0f, -0.4f } },
        { 5, { 0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } },
        { 5, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f } },
        { 7, { 0.1f, 0.2f, -0.3f, 0.4f, 0.0f, -0.6f, 0.7f, 0.8f } },
    };
    for (const auto& c : cases)
        for (float x = -1.0f; x <= 1.0f; x += 0.0625f)
        {
            double expected = 0.0;
            for (int k = 0; k <= c.highestOrder; ++k)
                expected += c.weights[k] * ChebyshevWaveShaper::chebyshev (k, x);
            ASSERT_NEAR (ChebyshevWaveShaper::weightedSum (c.weights, c.highestOrder, x), expected, 2e-5) << c.highestOrder << " at " << x;
        }
}

TEST (ChebyshevWaveShaper, LowPassDesignPerOrder)
{
    // Unity gain at DC, a zero at the oversampled Nyquist frequency, -3 dB at the input's.
    for (int k : { 1, 2, 3, 4, 5 })
    {
        ChebyshevWaveShaper shaper;
        shaper.setOrder (k);
        const auto c = shaper.getCoefficients();
        EXPECT_NEAR ((c.b0 + c.b1 + c.b2) / (1.0 + c.a1 + c.a2), 1.0, 1e-9) << k;
        EXPECT_NEAR (c.b0 - c.b1 + c.b2, 0.0, 1e-12) << k;
        const double w = twoPi / (4.0 * k);
        const std::complex<double> z = std::polar (1.0, -w);
        const auto h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
        EXPECT_NEAR (std::abs (h), std::sqrt (0.5), 1e-6) << k;
    }
}

TEST (ChebyshevWaveShaper, AFullScaleSineBecomesItsHarmonicOfTheOrder)
{
    // A full-scale sine at 500 Hz (48 kHz), through either rate conversion: order k leaves the
    // k-th harmonic at full level and the other harmonics far below it.
    const int n = 16384, block = 512;
    const double cycles = 500.0 / 48000.0;
    for (bool interpolate : { true, false })
        for (int k : { 1, 2, 3, 4, 5, 8 })
        {
            SCOPED_TRACE (interpolate ? "interpolators" : "resamplers");
            ChebyshevWaveShaper shaper;
            shaper.useInterpolators = interpolate;
            shaper.setOrder (k);
            shaper.prepare (block);
            juce::AudioBuffer<float> signal (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    signal.setSample (c, i, (float) std::sin (twoPi * cycles * i));
            for (int pos = 0; pos < n; pos += block)
            {
                juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, pos, block);
                shaper.process (view);
            }
            const float* y = signal.getReadPointer (0) + 2048;
            const int m = n - 2048;
            EXPECT_NEAR (amplitudeAt (y, m, k * cycles), 1.0, 0.03) << "order " << k;
            for (int h = 1; h <= k + 3; ++h)
                if (h != k)
                    EXPECT_LT (amplitudeAt (y, m, h * cycles), 0.01) << "order " << k << ", harmonic " << h;
            for (int i = 0; i < m; i += 97)
                ASSERT_FLOAT_EQ (y[i], signal.getSample (1, 2048 + i));
        }
}

TEST (ChebyshevWaveShaper, HowTheSignalIsCutIntoBlocksDoesNotChangeTheSound)
{
    // Each conversion carries its state from block to block: a mono sweep shaped in blocks of
    // the prepared size, in uneven blocks and in blocks longer than prepared (shaped in
    // pieces) comes out the same, with no step where a block begins.
    const int n = 12000, prepared = 256;
    juce::AudioBuffer<float> sweep (1, n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sweep.setSample (0, i, (float) (0.9 * std::sin (phase)));
        phase += twoPi * (0.002 + 0.02 * i / n);
    }
    auto shaped = [&] (bool interpolate, int k, const std::vector<int>& blocks) {
        ChebyshevWaveShaper shaper;
        shaper.useInterpolators = interpolate;
        shaper.setOrder (k);
        shaper.prepare (prepared);
        juce::AudioBuffer<float> y (sweep);
        for (int pos = 0, b = 0; pos < n; ++b)
        {
            const int length = juce::jmin (blocks[(size_t) b % blocks.size()], n - pos);
            juce::AudioBuffer<float> view (y.getArrayOfWritePointers(), 1, pos, length);
            shaper.process (view);
            pos += length;
        }
        return y;
    };
    for (bool interpolate : { true, false })
        for (int k : { 2, 5 })
        {
            SCOPED_TRACE (interpolate ? "interpolators" : "resamplers");
            SCOPED_TRACE (k);
            const auto reference = shaped (interpolate, k, { prepared });
            for (const auto& blocks : { std::vector<int> { 1, 7, 64, 255, 3, 200 }, std::vector<int> { 1000, 257, 31 } })
            {
                const auto y = shaped (interpolate, k, blocks);
                float worst = 0.0f;
                for (int i = 0; i < n; ++i)
                    worst = juce::jmax (worst, std::abs (y.getSample (0, i) - reference.getSample (0, i)));
                EXPECT_LT (worst, 1.0e-4f) << "first block " << blocks[0];
            }
        }
}

TEST (ChebyshevWaveShaper, OrdersBelowOneAndUnpreparedPassUnchanged)
{
    // Any order is stored; the shaping pass leaves a block alone for an order below 1, and
    // every block of a shaper never prepared.
    struct Case
    {
        int order;
        bool prepared;
    };
    const Case cases[] = { { 0, true }, { -3, true }, { 3, false } };
    for (bool interpolate : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (interpolate ? "interpolators" : "resamplers");
            ChebyshevWaveShaper shaper;
            shaper.useInterpolators = interpolate;
            if (c.prepared)
                shaper.prepare (64);
            shaper.setOrder (c.order);
            EXPECT_EQ (shaper.getOrder(), c.order);
            juce::AudioBuffer<float> b (2, 64);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    b.setSample (ch, i, 0.5f * (float) std::sin (0.3 * i + ch));
            const juce::AudioBuffer<float> before (b);
            shaper.process (b);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (b.getSample (ch, i), before.getSample (ch, i)) << "order " << c.order;
        }
}
