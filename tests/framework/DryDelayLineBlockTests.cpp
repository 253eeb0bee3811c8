// The dry delay's whole-block copies against a line that moves one sample at a time.
#include "framework/DryDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A ring that writes and reads one sample after the other, growing (cleared, from its start)
    when a delay beyond its room is set: what the line does, the slow way. */
struct SampleBySampleLine
{
    std::vector<std::vector<float>> ring;
    int writePos = 0, delay = 0;

    void prepare (int channels, int maxDelay)
    {
        ring.assign ((size_t) channels, std::vector<float> ((size_t) maxDelay + 1, 0.0f));
        writePos = 0;
        delay = juce::jmin (delay, maxDelay);
    }
    void setDelay (int d)
    {
        if (d > (int) ring[0].size() - 1)
            prepare ((int) ring.size(), d);
        delay = d;
    }
    void process (juce::AudioBuffer<float>& b, int n)
    {
        const int size = (int) ring[0].size();
        n = juce::jmin (n, b.getNumSamples());
        for (int c = 0; c < juce::jmin (b.getNumChannels(), (int) ring.size()); ++c)
        {
            auto& line = ring[(size_t) c];
            int w = writePos;
            for (int i = 0; i < n; ++i)
            {
                line[(size_t) w] = b.getSample (c, i);
                b.setSample (c, i, line[(size_t) ((w - delay + size) % size)]);
                w = (w + 1) % size;
            }
        }
        writePos = (writePos + juce::jmax (0, n)) % size;
    }
};

/** One step: a block of `block` samples, or (block 0) a new delay. */
struct Step
{
    int block, delay;
};
Step run (int n) { return { n, 0 }; }
Step delayOf (int d) { return { 0, d }; }
} // namespace

// Every sample, on every channel, equals the slow line's: delays of none, one sample and the
// whole room; blocks shorter than the delay, as long as the ring and longer than it (the ring
// then keeps only the block's end); delays changed within the room while running (the history
// must be there) and beyond it (the room grows); a block that is processed only in part, and
// channels beyond the line's, which pass.
TEST (DryDelayLineBlocks, EverySampleIsTheOneASampleBySampleLineGives)
{
    struct Case
    {
        const char* what;
        int channels, room, delay;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "no delay, blocks around the ring's size", 2, 4, 0, { run (3), run (5), run (1), run (12) } },
        { "no delay, no room", 1, 0, 0, { run (1), run (7) } },
        { "one sample", 2, 1, 1, { run (1), run (2), run (5), run (1) } },
        { "the whole room, blocks longer", 2, 8, 8, { run (3), run (20), run (8), run (9), run (1) } },
        { "the whole room, blocks shorter", 2, 240, 240, { run (64), run (64), run (200), run (512) } },
        { "within the room, then changed", 2, 64, 10, { run (100), delayOf (64), run (7), delayOf (0), run (65), delayOf (33), run (64), run (3) } },
        { "grown while running", 2, 10, 4, { run (30), delayOf (100), run (50), run (128), delayOf (3), run (9) } },
        { "three channels, two in the line", 3, 16, 5, { run (40), run (2) } },
        { "part of a block", 2, 12, 7, { run (-9), run (30), run (-3) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DryDelayLine line;
        SampleBySampleLine slow;
        const int lineChannels = juce::jmin (2, c.channels);
        line.prepare (lineChannels, c.room);
        slow.prepare (lineChannels, c.room);
        line.setDelay (c.delay);
        slow.setDelay (c.delay);

        float next = 1.0f;
        int stepIndex = 0;
        for (const auto& step : c.steps)
        {
            ++stepIndex;
            if (step.block == 0)
            {
                line.setDelay (step.delay);
                slow.setDelay (step.delay);
                ASSERT_EQ (line.getDelay(), step.delay);
                continue;
            }
            // A negative length processes only the first |n| samples of a block twice as long.
            const int n = std::abs (step.block);
            juce::AudioBuffer<float> fast (c.channels, step.block < 0 ? 2 * n : n), reference (c.channels, fast.getNumSamples());
            for (int i = 0; i < fast.getNumSamples(); ++i, next += 1.0f)
                for (int ch = 0; ch < c.channels; ++ch)
                    fast.setSample (ch, i, next * (float) (ch + 1) + (ch == 0 ? 0.0f : 0.5f));
            reference.makeCopyOf (fast);
            line.process (fast, n);
            slow.process (reference, n);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < fast.getNumSamples(); ++i)
                    ASSERT_EQ (fast.getSample (ch, i), reference.getSample (ch, i)) << "step " << stepIndex << ", channel " << ch << ", sample " << i;
        }
    }
}
