/*
 * Compares a convolver that splits its impulse into partitions of growing size with a plain
 * double-precision convolution sum. The signal tests build a seeded noise impulse, construct the
 * convolver from it and a sample rate, stream a buffer through convolver_test::runInBlocks and
 * inspect the returned buffer. The other tests read the partition layout and call the static
 * functions that trim, normalise and resample an impulse.
 */
#include "ConvolverRun.h"
#include "dsp/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A decaying noise tail of the given length, one or two channels. */
juce::AudioBuffer<float> noiseTail (int channels, int length, int seed)
{
    // The fixed seed makes a failing case repeat with the same samples. The channels draw from one
    // generator in turn, so they differ and a channel swap shows up.
    juce::Random random (seed);
    juce::AudioBuffer<float> ir (channels, length);
    // The envelope falls from 1 to about exp(-4) = 0.018, so even the last taps weigh enough for a
    // lost final partition to be noticed.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-4.0f * (float) i / (float) length));
    return ir;
}

/** The direct convolution of channel c of x with the impulse (channel min(c, last)) at time t. */
double directAt (const juce::AudioBuffer<float>& x, int c, const juce::AudioBuffer<float>& ir, int t)
{
    // A mono impulse serves both channels: for c = 1 and one impulse channel this is min(1, 0) =
    // 0.
    const int k = juce::jmin (c, ir.getNumChannels() - 1);
    double sum = 0.0;
    // Stopping at m = t treats the input before time 0 as silence; at t = 0 only tap 0 counts.
    for (int m = 0; m < ir.getNumSamples() && m <= t; ++m)
        sum += (double) ir.getSample (k, m) * x.getSample (c, t - m);
    return sum;
}

struct Case
{
    int irLength, irChannels, block;
};

class PartitionedConvolverAgreesWithDirectConvolution : public ::testing::TestWithParam<Case>
{
};

// Noise through impulses that end inside the head, on a stage boundary, just past one and in
// the last stage; blocks that are single samples, odd, frames and many frames. Checked at
// times spread over the signal, including every time around the stage starts.
TEST_P (PartitionedConvolverAgreesWithDirectConvolution, AtEverySampleChecked)
{
    const auto [irLength, irChannels, block] = GetParam();
    const auto ir = noiseTail (irChannels, irLength, irLength + block);
    // The signal outlasts the impulse by three partitions of 8192, so the last taps get to
    // contribute. The extra 777 keeps the end off a partition boundary: an impulse of 100 gives
    // 25453 samples.
    const int total = irLength + 3 * 8192 + 777;
    juce::AudioBuffer<float> x = noiseTail (2, total, 99);
    x.applyGain (4.0f);

    PartitionedConvolver conv (ir, 48000.0);
    const auto y = convolver_test::runInBlocks (conv, x, block);

    std::vector<int> times;
    for (int t : { 0, 1, 127, 128, 129, 1023, 1024, 1025, 8191, 8192, 8193, 9000 })
        times.push_back (t);
    // The stride is odd and so shares no factor with the power-of-two partition sizes; the checks
    // land at changing places inside a partition.
    for (int t = 0; t < total; t += 2039)
        times.push_back (t);
    times.push_back (total - 1);

    for (int c = 0; c < 2; ++c)
        for (int t : times)
        {
            if (t >= total)
                continue;
            const double expected = directAt (x, c, ir, t);
            ASSERT_NEAR (y.getSample (c, t), expected, 2.0e-4 * (1.0 + std::abs (expected)))
                << "channel " << c << " time " << t;
        }
}

INSTANTIATE_TEST_SUITE_P (Layouts, PartitionedConvolverAgreesWithDirectConvolution,
                          ::testing::Values (Case { 100, 1, 64 }, Case { 128, 2, 1 }, Case { 129, 2, 333 },
                                             Case { 1024, 1, 128 }, Case { 1500, 2, 512 }, Case { 9216, 2, 64 },
                                             Case { 20000, 2, 4096 }, Case { 100000, 1, 480 },
                                             Case { 192000, 2, 512 }));

TEST (PartitionedConvolver, UnitImpulseGivesTheImpulseBackWithoutDelay)
{
    const auto ir = noiseTail (2, 30000, 5);
    for (int block : { 1, 64, 100, 512 })
    {
        // A new convolver for each block size, so that no history from the previous run mixes in.
        PartitionedConvolver conv (ir, 44100.0);
        juce::AudioBuffer<float> x (2, 40000);
        x.clear();
        x.setSample (0, 0, 1.0f);
        x.setSample (1, 0, 1.0f);
        const auto y = convolver_test::runInBlocks (conv, x, block);
        double worst = 0.0;
        // The 10000 samples after the impulse must be silent, so a repeated or wrapped partition
        // counts as much as a wrong tap.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 40000; ++i)
                worst = juce::jmax (worst, std::abs ((double) y.getSample (c, i) - (i < 30000 ? ir.getSample (c, i) : 0.0)));
        EXPECT_LT (worst, 1.0e-5) << "block " << block;
        EXPECT_EQ (PartitionedConvolver::getLatency(), 0);
    }
}

TEST (PartitionedConvolver, ClearStateForgetsTheSignal)
{
    PartitionedConvolver conv (noiseTail (2, 20000, 1), 48000.0);
    auto loud = noiseTail (2, 10000, 2);
    convolver_test::runInBlocks (conv, loud, 256);
    // 10000 samples end between the 8192 boundaries, so the state is cleared while a large
    // partition is partly filled.
    conv.clearState();

    juce::AudioBuffer<float> silence (2, 30000);
    silence.clear();
    const auto y = convolver_test::runInBlocks (conv, silence, 256);
    EXPECT_EQ (y.getMagnitude (0, 30000), 0.0f);
}

TEST (PartitionedConvolver, LayoutCoversTheImpulseInGrowingPartitions)
{
    // 4 s at 48 kHz: 128 direct taps, then 7 x 128, 7 x 1024 and the rest in 8192s.
    PartitionedConvolver conv (noiseTail (2, 192000, 3), 48000.0);
    const auto layout = conv.getLayout();
    ASSERT_EQ (layout.size(), 3u);
    EXPECT_EQ (layout[0].partitionSize, 128);
    EXPECT_EQ (layout[0].offset, 128);
    EXPECT_EQ (layout[1].offset, 1024);
    EXPECT_EQ (layout[2].partitionSize, 8192);
    EXPECT_EQ (layout[2].offset, 8192);
    // Covering 192000 taps takes at least 23 large partitions: 8192 + 23 * 8192 = 196608, while 22
    // would reach only 188416.
    EXPECT_GE (layout[2].offset + layout[2].partitions * 8192, 192000);
    EXPECT_LT (conv.flopsPerSample(), 2000.0);
}

TEST (PartitionedConvolver, TrimAndNormaliseDropsSilentEndsAndSetsTheEnergy)
{
    juce::AudioBuffer<float> ir (2, 1000);
    ir.clear();
    for (int i = 100; i < 600; ++i)
        ir.setSample (0, i, 0.5f * std::sin ((float) i));
    ir.setSample (1, 50, 0.01f);    // the right channel starts earlier
    ir.setSample (1, 700, 1.0e-6f); // below -80 dB: trimmed
    const auto out = PartitionedConvolver::trimAndNormalise (ir);
    // Both channels share one range, from the earliest audible sample (50, right) to the latest
    // (599, left), which preserves the timing between them.
    EXPECT_EQ (out.getNumSamples(), 600 - 50);
    double e0 = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        e0 += (double) out.getSample (0, i) * out.getSample (0, i);
    EXPECT_NEAR (e0, 1.0 / 64.0, 1.0e-6);
    EXPECT_NE (out.getSample (1, 0), 0.0f);

    juce::AudioBuffer<float> silent (1, 500);
    silent.clear();
    // Silence leaves one sample, so callers never get an empty impulse.
    EXPECT_EQ (PartitionedConvolver::trimAndNormalise (silent).getNumSamples(), 1);
}

TEST (PartitionedConvolver, ResampleKeepsTheDurationAndLevel)
{
    const struct
    {
        double from, to;
    } rates[] = { { 44100.0, 48000.0 }, { 96000.0, 48000.0 }, { 48000.0, 48000.0 } };
    for (const auto& r : rates)
    {
        // A 100 Hz sine of one second.
        juce::AudioBuffer<float> ir (1, (int) r.from);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (0, i, std::sin (2.0f * juce::MathConstants<float>::pi * 100.0f * (float) i / (float) r.from));
        const auto out = PartitionedConvolver::resample (ir, r.from, r.to);
        EXPECT_NEAR (out.getNumSamples(), r.to, 2.0);
        // At exactly half a second the sine has done 50 whole cycles and is 0, which a mute output
        // would match too; ten samples later it is about 0.13.
        const int mid = (int) (0.5 * r.to) + 10;
        const double expected = std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * mid / r.to);
        EXPECT_NEAR (out.getSample (0, mid), expected, 0.05) << r.from << " -> " << r.to;
    }
}
} // namespace
