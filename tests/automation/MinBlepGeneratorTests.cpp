/*
 * Checks the band-limited step generator: the shape of its shared tables, where a queued
 * correction starts and how long it lasts, how jumps are measured from a buffer, and what carries
 * over between blocks. A jump's offset is the negated distance in samples from the block start, so
 * -3.4 lies 3.4 samples in. The tests queue jumps, run processBlock() over small buffers, then
 * inspect the samples or take the remaining entries out with getNextBleps(). The last test
 * compares short blocks with a single long one.
 */
#include "params/minBlepGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Blep = MinBlepGenerator::BlepOffset;

TEST (MinBlepGenerator, TablesHaveTheirShapeAndAreBuiltOnce)
{
    MinBlepGenerator gen;
    const auto& step = MinBlepGenerator::minBlepArray;
    const auto& ramp = MinBlepGenerator::minBlepDerivArray;

    ASSERT_EQ (step.size(), 161);
    ASSERT_EQ (ramp.size(), 161);
    // The step correction begins at about the full jump and ends at exactly zero, so an entry can
    // be dropped at the table's end without a click. The ramp correction is near zero at both
    // ends.
    EXPECT_NEAR (step.getFirst(), 1.0f, 0.05f);
    EXPECT_EQ (step.getLast(), 0.0f);
    EXPECT_NEAR (ramp.getFirst(), 0.0f, 0.01f);
    EXPECT_NEAR (ramp.getLast(), 0.0f, 1.0e-6f);
    for (auto v : step)
        EXPECT_TRUE (std::isfinite (v));

    // step refers to the live shared table, so a separate copy is needed to notice changed
    // contents. The unchanged address shows that neither an explicit build nor a second generator
    // reallocated it.
    const auto* before = step.getRawDataPointer();
    const auto copy = step;
    gen.buildBlep();
    MinBlepGenerator second;
    EXPECT_EQ (step.getRawDataPointer(), before);
    EXPECT_EQ (step, copy);
}

TEST (MinBlepGenerator, EntryStartsAtItsFractionalPosition)
{
    MinBlepGenerator gen;
    gen.addBlepArray ({ Blep { -3.4f, 4.0f, 1.0f, 0.0f } });

    std::vector<float> samples (16, 0.0f);
    gen.processBlock (samples.data(), (int) samples.size());

    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (samples[(size_t) j], 0.0f) << j;

    // Sample 4 lies 0.6 samples after the jump: table position 2.4.
    const auto& t = MinBlepGenerator::minBlepArray;
    // At 4 table entries per sample, 0.6 samples is position 2.4, hence 0.4 of the way from entry
    // 2 to entry 3. The step magnitude of 1 leaves the table value unscaled.
    const float expected = t[2] + 0.4f * (t[3] - t[2]);
    EXPECT_NEAR (samples[4], expected, 1.0e-5f);
}

TEST (MinBlepGenerator, EntryLastsAsLongAsTheTableAtItsBandwidth)
{
    MinBlepGenerator gen;
    gen.bandwidth = 0.5f;
    gen.addBlep ({ 0.0f, 0.0f, 1.0f, 0.0f });

    int blocks = 0;
    float sample = 0.0f;
    // Blocks of one sample make the block count equal the length in samples. The limit of 1000
    // ends the loop if the entry never expires.
    while (gen.getNumPending() > 0 && blocks < 1000)
    {
        sample = 0.0f;
        gen.processBlock (&sample, 1);
        ++blocks;
    }
    // 161 table entries at 4 entries per sample.
    EXPECT_NEAR (blocks, 40, 1);
}

TEST (MinBlepGenerator, ClearDropsPendingEntriesAndHistory)
{
    MinBlepGenerator gen;
    gen.addBlep ({ -1.0f, 0.0f, 1.0f, 0.0f });
    std::vector<float> samples { 0.3f, 0.5f, 0.9f };
    gen.processBlock (samples.data(), 3);
    // Makes sure there is a pending entry and a non-zero history first, or the checks after
    // clear() would prove nothing.
    ASSERT_GT (gen.getNumPending(), 0);
    ASSERT_NE (gen.lastSample.load(), 0.0f);

    gen.clear();
    EXPECT_EQ (gen.getNumPending(), 0);
    EXPECT_EQ (gen.lastSample.load(), 0.0f);
    EXPECT_EQ (gen.lastSlope.load(), 0.0f);

    // A leftover correction would show up in silent input, so the output must be exactly zero.
    std::vector<float> silent (8, 0.0f);
    gen.processBlock (silent.data(), 8);
    for (auto v : silent)
        EXPECT_EQ (v, 0.0f);
}

TEST (MinBlepGenerator, GetNextBlepsEmptiesTheQueue)
{
    MinBlepGenerator gen;
    EXPECT_TRUE (gen.getNextBleps().isEmpty());

    gen.bandwidth = 0.25f;
    // The 99 is a deliberately wrong scale: addBlep() replaces it with 8 x 0.25 = 2.
    gen.addBlep ({ -2.5f, 99.0f, 0.7f, 0.0f });
    const auto bleps = gen.getNextBleps();
    ASSERT_EQ (bleps.size(), 1);
    EXPECT_EQ (bleps[0].offset, -2.5f);
    EXPECT_EQ (bleps[0].scale, 2.0f); // overSampling x bandwidth, not the caller's
    EXPECT_EQ (gen.getNumPending(), 0);
}

TEST (MinBlepGenerator, RescaleDropsTinyJumpsAndKeepsMeasurableOnes)
{
    struct Case
    {
        float bump;
        bool kept;
    };
    // The two bumps lie on either side of the size below which a jump is discarded.
    for (auto c : { Case { 0.00005f, false }, Case { 0.0002f, true } })
    {
        MinBlepGenerator gen;
        // The magnitudes 5 and 3 are placeholders that measuring must overwrite. The offset of -2
        // comes back as -3, one sample later, which is where the jump is measured.
        gen.addBlepArray ({ Blep { -2.0f, 4.0f, 5.0f, 3.0f } });

        // The jump lies at sample 3 with no fraction: its size is s2 - 2 s3 + s4.
        std::vector<float> samples (8, 0.0f);
        // With samples 3 and 4 at zero, the measured size is simply the bump.
        samples[2] = c.bump;
        gen.rescale_bleps_to_buffer (samples.data(), 8, 0.0f);

        const auto bleps = gen.getNextBleps();
        ASSERT_EQ (bleps.size(), c.kept ? 1 : 0) << c.bump;
        if (c.kept)
        {
            EXPECT_NEAR (bleps[0].stepMagnitude, c.bump, 1.0e-7f);
            EXPECT_EQ (bleps[0].rampMagnitude, 0.0f);
            EXPECT_EQ (bleps[0].offset, -3.0f);
        }
    }
}

TEST (MinBlepGenerator, RescaleKeepsJumpsPastTheBlockForTheNextOne)
{
    MinBlepGenerator gen;
    // The jump lies beyond the 8 samples, so it cannot be measured yet and must keep its magnitude
    // of 0.25. Processing the block then moves the offset by 8, from -10.5 to -2.5.
    gen.addBlepArray ({ Blep { -10.5f, 4.0f, 0.25f, 0.0f } });

    std::vector<float> first (8, 0.0f);
    gen.rescale_bleps_to_buffer (first.data(), 8);
    gen.processBlock (first.data(), 8);
    auto pending = gen.getNextBleps();
    ASSERT_EQ (pending.size(), 1);
    EXPECT_EQ (pending[0].stepMagnitude, 0.25f);
    EXPECT_EQ (pending[0].offset, -2.5f); // 3.5 samples into the next block
}

// Blocks of 0, 1 and 2 samples have no earlier samples of their own: the generator must take
// what it needs from the previous block, never from before the buffer, and give the same
// result as one long block.
TEST (MinBlepGenerator, ShortBlocksNeverReadBeforeTheBufferAndMatchOneLongBlock)
{
    constexpr int total = 96;
    std::vector<float> input ((size_t) total);
    for (int i = 0; i < total; ++i)
        input[(size_t) i] = std::sin (0.1f * (float) i);

    // Runs the same input and jumps through a fresh generator in blocks of the given size,
    // returning the output and the history left at the end.
    auto run = [&] (int blockSize, float& lastSample, float& lastSlope) {
        MinBlepGenerator gen;
        gen.bandwidth = 1.0f;
        std::vector<float> out = input;
        const float guard = std::numeric_limits<float>::quiet_NaN();

        struct Jump
        {
            float time, step, ramp;
            bool queued;
        };
        Jump jumps[] = { { 10.5f, 1.0f, 0.5f, false }, { 40.25f, -0.5f, 0.0f, false } };

        int pos = 0, blockIndex = 0;
        while (pos < total)
        {
            // blockIndex also advances after an empty block; otherwise the 0, 1, 2 pattern would
            // stay at 0 and the loop would never finish.
            const int n = blockSize == 0 ? (blockIndex % 3) : blockSize;
            const int len = juce::jmin (n, total - pos);

            // A jump is queued before the block it lies in, relative to that block's start.
            for (auto& jump : jumps)
                if (! jump.queued && len > 0 && jump.time < (float) (pos + len))
                {
                    // In blocks of 3, the jump at 10.5 falls in the block starting at 9 and is
                    // queued with offset -1.5.
                    gen.addBlep ({ -(jump.time - (float) pos), 0.0f, jump.step, jump.ramp });
                    jump.queued = true;
                }

            // The block sits behind two poisoned samples: any read before it shows as NaN.
            std::vector<float> block ((size_t) len + 2, guard);
            // NaN survives arithmetic, so a single read from the two guard samples would spoil the
            // output or the saved history.
            std::copy (out.begin() + pos, out.begin() + pos + len, block.begin() + 2);
            gen.processBlock (block.data() + 2, len);
            std::copy (block.begin() + 2, block.end(), out.begin() + pos);
            pos += len;
            ++blockIndex;
        }
        lastSample = gen.lastSample.load();
        lastSlope = gen.lastSlope.load();
        return out;
    };

    float refSample = 0, refSlope = 0;
    // One block covering the whole input needs no history from an earlier block, which makes it
    // the reference.
    const auto reference = run (total, refSample, refSlope);

    // Block size 0 below means the repeating pattern 0, 1, 2 samples.
    for (int blockSize : { 0, 1, 2, 3 })
    {
        float lastSample = 0, lastSlope = 0;
        const auto out = run (blockSize, lastSample, lastSlope);
        ASSERT_TRUE (std::isfinite (lastSlope)) << blockSize;
        ASSERT_TRUE (std::isfinite (lastSample)) << blockSize;
        // The history must agree as well, since a following block would continue from it. The
        // slope gets an absolute tolerance because it may be close to zero.
        EXPECT_FLOAT_EQ (lastSample, refSample) << blockSize;
        EXPECT_NEAR (lastSlope, refSlope, 1.0e-6f) << blockSize;
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR (out[(size_t) i], reference[(size_t) i], 1.0e-6f) << "block " << blockSize << " sample " << i;
    }
}
