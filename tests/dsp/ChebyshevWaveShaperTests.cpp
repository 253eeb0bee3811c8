#include "dsp/ChebyshevWaveShaper.h"

#include <gtest/gtest.h>

#include <cmath>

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
    // A full-scale sine at 500 Hz (48 kHz): order k leaves the k-th harmonic at full level and
    // the other harmonics far below it.
    const int n = 16384, block = 512;
    const double cycles = 500.0 / 48000.0;
    for (int k : { 2, 3, 4, 5 })
    {
        ChebyshevWaveShaper shaper;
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
        for (int h = 1; h <= 8; ++h)
            if (h != k)
                EXPECT_LT (amplitudeAt (y, m, h * cycles), 0.01) << "order " << k << ", harmonic " << h;
        for (int i = 0; i < m; i += 97)
            ASSERT_FLOAT_EQ (y[i], signal.getSample (1, 2048 + i));
    }
}

TEST (ChebyshevWaveShaper, OrderZeroAndUnpreparedPassUnchanged)
{
    juce::AudioBuffer<float> b (1, 64);
    for (int i = 0; i < 64; ++i)
        b.setSample (0, i, 0.5f);
    ChebyshevWaveShaper unprepared;
    unprepared.setOrder (3);
    unprepared.process (b);
    ChebyshevWaveShaper none;
    none.prepare (64);
    none.setOrder (0);
    none.process (b);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b.getSample (0, i), 0.5f);
}
