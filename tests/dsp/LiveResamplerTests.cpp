#include "dsp/LiveResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

/** Amplitude of the component at `cycles` per sample (Hann window, a sine of amplitude a
    gives a). */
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

juce::AudioBuffer<float> sine (int channels, int n, double cycles)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, (float) std::sin (twoPi * cycles * i));
    return b;
}

double dB (double gain) { return 20.0 * std::log10 (juce::jmax (1e-12, gain)); }
} // namespace

TEST (LiveResampler, CircularReadAtAConstantStepPlaysAtThatSpeed)
{
    // A line holding 64 whole cycles of a tone at 0.01 cycles per sample; read at steps s the
    // tone comes out at 0.01 x |s|, at full level, and the speed is |s|.
    const int L = 6400;
    const auto line = sine (2, L, 0.01);
    struct Row
    {
        float step;
        float startLeft, startRight;
    };
    const Row rows[] = { { 1.0f, 0.0f, 100.0f }, { 0.5f, 10.25f, 3.5f }, { 1.5f, 6399.5f, 0.0f }, { 2.0f, 7.75f, 12.0f }, { -1.0f, 100.0f, 0.5f }, { -0.75f, 3.3f, 2.2f } };
    for (const auto& r : rows)
    {
        LiveResampler resampler;
        resampler.prepareToPlay (48000);
        const int n = 4096;
        std::vector<float> left ((size_t) n, r.step), right ((size_t) n, r.step);
        float* steps[] = { left.data(), right.data() };
        const float start[] = { r.startLeft, r.startRight };
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        resampler.resampleFromCircularBuffer (line, out, steps, start, n);

        EXPECT_FLOAT_EQ (resampler.speed, std::abs (r.step)) << r.step;
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (amplitudeAt (out.getReadPointer (c), n, 0.01 * std::abs (r.step)), 1.0, 0.01) << r.step;
            // Each sample is the line at its position, by linear interpolation.
            for (int k = 0; k < n; k += 61)
            {
                double p = std::fmod ((double) start[c] + (double) k * r.step, (double) L);
                if (p < 0.0)
                    p += L;
                const int i = (int) p;
                const double f = p - i;
                const double expected = line.getSample (c, i) * (1.0 - f) + line.getSample (c, (i + 1) % L) * f;
                ASSERT_NEAR (out.getSample (c, k), expected, 1e-5) << "step " << r.step << " sample " << k;
            }
        }
    }
}

TEST (LiveResampler, ForwardsAndBackwardsReadTheSameValueAtTheSamePosition)
{
    juce::AudioBuffer<float> line (1, 8);
    for (int i = 0; i < 8; ++i)
        line.setSample (0, i, (float) (i * i));
    for (const float step : { 0.5f, -0.5f })
    {
        LiveResampler resampler;
        resampler.prepareToPlay (44100);
        std::vector<float> steps (1, step);
        float* rows[] = { steps.data() };
        const float start[] = { 2.25f };
        juce::AudioBuffer<float> out (1, 1);
        resampler.resampleFromCircularBuffer (line, out, rows, start, 1);
        EXPECT_FLOAT_EQ (out.getSample (0, 0), 4.0f * 0.75f + 9.0f * 0.25f) << step;
        EXPECT_FLOAT_EQ (resampler.readFraction, 0.25f);
    }
}

TEST (LiveResampler, EmptyOrMissingBuffersAreLeftAloneWithAFiniteSpeed)
{
    LiveResampler resampler;
    resampler.prepareToPlay (48000);
    resampler.speed = 1.25f;
    juce::AudioBuffer<float> line (2, 100), empty (2, 0), noLine (2, 0), out (2, 16);
    line.clear();
    std::vector<float> steps (16, 1.0f);
    float* rows[] = { steps.data(), steps.data() };
    const float start[] = { 0.0f, 0.0f };

    resampler.resampleFromCircularBuffer (line, empty, rows, start, 16);
    EXPECT_EQ (resampler.speed, 1.25f);
    resampler.resampleFromCircularBuffer (line, out, rows, start, 0);
    EXPECT_EQ (resampler.speed, 1.25f);
    resampler.resampleFromCircularBuffer (noLine, out, rows, start, 16);
    resampler.resampleFromCircularBuffer (line, out, nullptr, start, 16);
    EXPECT_EQ (resampler.speed, 1.25f);

    // A start more than a line length outside ends the call without writing.
    out.clear();
    const float far[] = { 250.0f, -150.0f };
    resampler.resampleFromCircularBuffer (line, out, rows, far, 16);
    EXPECT_TRUE (std::isfinite (resampler.speed));

    juce::AudioBuffer<float> in (2, 64);
    in.clear();
    resampler.resampleToNewPlaySpeed (in, empty);
    resampler.resampleToNewPlaySpeed (empty, out);
    EXPECT_TRUE (std::isfinite (resampler.speed));
}

TEST (LiveResampler, BlockResamplingSpeedAndAliasingAgainstASweep)
{
    // A sine sweep from 0.01 to 0.49 cycles per sample played at about double speed: what lies
    // above the new Nyquist frequency (0.25 of the input's rate) folds back unless the
    // low-pass takes it out first.
    const int outLength = 8192, inLength = 2 * outLength + 1;
    juce::AudioBuffer<float> sweep (1, inLength);
    double phase = 0.0;
    for (int i = 0; i < inLength; ++i)
    {
        const double cycles = 0.01 + 0.48 * i / (double) inLength;
        sweep.setSample (0, i, (float) std::sin (phase));
        phase += twoPi * cycles;
    }

    auto resampled = [&] (bool filtering) {
        LiveResampler resampler;
        resampler.prepareToPlay (48000);
        resampler.filteringEnabled = filtering;
        juce::AudioBuffer<float> in (sweep), out (1, outLength);
        out.clear();
        resampler.resampleToNewPlaySpeed (in, out);
        EXPECT_NEAR (resampler.speed, 2.0, 1e-3);
        return out;
    };
    const auto plain = resampled (false), filtered = resampled (true);

    // Output stretches: the first half held the sweep below 0.25 (passed), the second half its
    // part above (folded). Level in each, as RMS over a stretch.
    auto rms = [] (const juce::AudioBuffer<float>& b, int from, int to) { return (double) b.getRMSLevel (0, from, to - from); };
    const int quarter = outLength / 4;
    struct Row
    {
        const char* what;
        int from, to;
        double minLoss, maxLoss; // dB of the filtered below the unfiltered
    };
    const Row rows[] = {
        { "0.01..0.13 (passes)", 0, quarter, -0.1, 1.5 },
        { "0.25..0.37 (folds back)", 2 * quarter, 3 * quarter, 4.0, 60.0 }, // first order: 3 to 8 dB
        { "0.37..0.49 (folds back)", 3 * quarter, outLength, 12.0, 80.0 },
    };
    for (const auto& r : rows)
    {
        const double loss = dB (rms (plain, r.from, r.to)) - dB (rms (filtered, r.from, r.to));
        EXPECT_GE (loss, r.minLoss) << r.what;
        EXPECT_LE (loss, r.maxLoss) << r.what;
    }
}

TEST (LiveResampler, BlockResamplingAtSpeedOneAndSlowerKeepsTheSignal)
{
    struct Row
    {
        int inLength, outLength;
        double cycles;
    };
    const Row rows[] = { { 4097, 4096, 0.02 }, { 2049, 4096, 0.02 }, { 1025, 4096, 0.05 } };
    for (const auto& r : rows)
    {
        LiveResampler resampler;
        resampler.prepareToPlay (48000);
        auto in = sine (2, r.inLength, r.cycles);
        juce::AudioBuffer<float> out (2, r.outLength);
        out.clear();
        resampler.resampleToNewPlaySpeed (in, out);
        const double s = (r.inLength - 1) / (double) r.outLength;
        EXPECT_NEAR (resampler.speed, s, 1e-6);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (amplitudeAt (out.getReadPointer (c), r.outLength, r.cycles * s), 1.0, 0.03) << r.outLength;
    }
}
