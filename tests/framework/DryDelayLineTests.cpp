#include "framework/DryDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Runs a ramp 1, 2, 3, ... through the line in blocks of the given sizes; returns channel c. */
std::vector<float> runRamp (DryDelayLine& line, const std::vector<int>& blocks, int channels, int c, float& next)
{
    std::vector<float> out;
    for (int n : blocks)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int i = 0; i < n; ++i, next += 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, next * (float) (ch + 1));
        line.process (b, n);
        for (int i = 0; i < n; ++i)
            out.push_back (b.getSample (c, i));
    }
    return out;
}
} // namespace

TEST (DryDelayLine, DelaysEveryChannelByWholeSamplesAcrossBlocks)
{
    struct Case
    {
        int room, delay;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { 0, 0, { 5, 1, 7 } },        // no delay: the signal passes as it is
        { 240, 240, { 512, 512 } },   // the delay of a 5 ms lookahead at 48 kHz
        { 10, 3, { 1, 1, 2, 9, 4 } }, // blocks shorter and longer than the delay
        { 4, 9, { 8, 8, 8 } },        // a delay beyond the room grows it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        DryDelayLine line;
        line.prepare (2, c.room);
        line.setDelay (c.delay);
        EXPECT_EQ (line.getDelay(), c.delay);
        for (int ch : { 0, 1 })
        {
            float next = 1.0f;
            line.prepare (2, juce::jmax (c.room, c.delay)); // cleared, the delay kept
            const auto out = runRamp (line, c.blocks, 2, ch, next);
            for (int i = 0; i < (int) out.size(); ++i)
            {
                const float expected = i < c.delay ? 0.0f : (float) (i - c.delay + 1) * (float) (ch + 1);
                ASSERT_EQ (out[(size_t) i], expected) << "sample " << i << " of channel " << ch;
            }
        }
    }
}

TEST (DryDelayLine, ChangingTheDelayWhileRunningKeepsTheSignalsHistoryWithinTheRoom)
{
    DryDelayLine line;
    line.prepare (1, 64);
    float next = 1.0f;
    runRamp (line, { 100 }, 1, 0, next);
    line.setDelay (10);
    const auto out = runRamp (line, { 20 }, 1, 0, next);
    EXPECT_EQ (out.front(), 101.0f - 10.0f); // the history is there at once
    EXPECT_EQ (out.back(), 120.0f - 10.0f);

    // Channels beyond the line's pass unchanged.
    juce::AudioBuffer<float> wide (3, 4);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 4; ++i)
            wide.setSample (ch, i, 7.0f);
    line.process (wide, 4);
    EXPECT_EQ (wide.getSample (2, 0), 7.0f);
}
