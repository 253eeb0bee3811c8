/*
 * Checks two helpers that work on rings of samples: one copies a stretch of a ring into a plain
 * buffer, the other holds a fading tail in its own ring and adds it to the blocks that follow. The
 * copy reads from a ramp whose values tell their channel and position, so a wrong offset or a
 * missed wrap appears as a wrong number. The fader is prepared first, which sizes its ring;
 * writeTail then stores a tail from the read position on, and processFades adds it to a block,
 * erases what it read and moves the position on. Some tests set that position by hand to place the
 * tail.
 */
#include "dsp/CircularBuffer.h"
#include "dsp/SkipFader.h"

#include <gtest/gtest.h>

namespace
{
// Each sample is its index plus 1000 per channel: index 5 of the second channel holds 1005. Whole
// numbers of this size are exact in a float, so the tests can compare for equality.
juce::AudioBuffer<float> ramp (int channels, int length, float channelOffset = 1000.0f)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (float) i + channelOffset * (float) c);
    return b;
}
} // namespace

TEST (CopyFromCircularBuffer, ReadsWithAndWithoutWrap)
{
    const auto source = ramp (2, 100);
    struct Case
    {
        int readPosition, length;
        std::vector<int> expectedFirst;
    };
    const Case cases[] = {
        { 0, 10, { 0, 1, 2 } },
        { 90, 10, { 90, 91, 92 } }, // ends exactly at the end: one piece
        { 95, 10, { 95, 96, 97 } }, // wraps after five samples
    };
    for (const auto& tc : cases)
    {
        juce::AudioBuffer<float> dest (2, tc.length);
        dest.clear();
        CopyFromCircularBuffer (&dest, &source, tc.readPosition, 1.0f, 1.0f);
        for (int i = 0; i < tc.length; ++i)
        {
            // From position 95, sample 7 is expected to be (95 + 7) % 100 = 2.
            const float expected = (float) ((tc.readPosition + i) % 100);
            EXPECT_EQ (dest.getSample (0, i), expected) << tc.readPosition << " " << i;
            EXPECT_EQ (dest.getSample (1, i), expected + 1000.0f);
        }
        // clear() sets JUCE's cleared flag, and the copy has to drop it, or later buffer
        // operations would take the copied samples for silence.
        EXPECT_FALSE (dest.hasBeenCleared());
    }
}

TEST (CopyFromCircularBuffer, OutOfRangeAndChannelMismatch)
{
    // Valid read positions are 0 to 49, so 50 and -1 are the nearest ones outside. Both calls must
    // leave the destination as it was.
    const auto mono = ramp (1, 50);
    juce::AudioBuffer<float> dest (2, 8);
    dest.clear();
    dest.setSample (1, 0, 7.0f);
    CopyFromCircularBuffer (&dest, &mono, 50, 1.0f, 1.0f);
    CopyFromCircularBuffer (&dest, &mono, -1, 1.0f, 1.0f);
    EXPECT_EQ (dest.getSample (0, 3), 0.0f);

    // Samples 0 to 4 come from positions 45 to 49, and sample 5 is the ring's first, 0.
    CopyFromCircularBuffer (&dest, &mono, 45, 1.0f, 1.0f);
    EXPECT_EQ (dest.getSample (0, 0), 45.0f);
    EXPECT_EQ (dest.getSample (0, 5), 0.0f);
    EXPECT_EQ (dest.getSample (1, 0), 7.0f); // beyond the source's channels: untouched

    // A destination longer than the ring wraps as often as needed instead of reading past it.
    juce::AudioBuffer<float> longDest (1, 120);
    // Three pieces are needed: 40 samples up to the ring's end, a full turn of 50, then 30 more.
    CopyFromCircularBuffer (&longDest, &mono, 10, 1.0f, 1.0f);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ (longDest.getSample (0, i), (float) ((10 + i) % 50));
}

TEST (SkipFader, PrepareSizesAndClears)
{
    SkipFader f;
    // The fade lasts a twentieth of a second and the ring half a second: 44100 / 20 = 2205 and
    // 44100 / 2 = 22050.
    f.prepare (44100);
    EXPECT_EQ (f.fadeLength, 2205);
    EXPECT_EQ (f.ring.getNumChannels(), 2);
    EXPECT_EQ (f.ring.getNumSamples(), 22050);
    EXPECT_TRUE (f.ring.hasBeenCleared());
    f.prepare (48000);
    EXPECT_EQ (f.fadeLength, 2400);
    EXPECT_EQ (f.ring.getNumSamples(), 24000);

    // Silence after preparing: a block is added silence, and a cleared block stays cleared.
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    f.processFades (block);
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
    // The position moves on by the block's length even when the ring holds only silence.
    EXPECT_EQ (f.readPosition, 256);

    // A shorter ring brings the read position back inside it.
    f.readPosition = 23000;
    // 23000 lies inside the ring of 24000 but past the end of the new one of 22050.
    f.prepare (44100);
    EXPECT_LT (f.readPosition, f.ring.getNumSamples());
}

TEST (SkipFader, TailPlaysOutAcrossBlocksAndIsErased)
{
    SkipFader f;
    f.prepare (48000);
    // The first 100 samples of the tail fit before the end, and the other 2300 continue from the
    // start.
    f.readPosition = 24000 - 100; // the tail wraps round the ring's end
    std::vector<float> left (2400), right (2400);
    for (int i = 0; i < 2400; ++i)
    {
        // The right channel is the left negated, so swapped channels would be seen.
        left[(size_t) i] = 1.0f - (float) i / 2400.0f;
        right[(size_t) i] = -left[(size_t) i];
    }
    f.writeTail (left.data(), right.data(), 2400);
    EXPECT_FALSE (f.ring.hasBeenCleared());

    int heard = 0;
    // Six blocks are 3072 samples, 672 more than the tail, so the last ones must hold the block's
    // own signal alone.
    for (int blockIndex = 0; blockIndex < 6; ++blockIndex)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, 0.5f);
            block.setSample (1, i, 0.0f);
        }
        f.processFades (block);
        for (int i = 0; i < 512; ++i, ++heard)
        {
            const float tail = heard < 2400 ? left[(size_t) heard] : 0.0f;
            ASSERT_NEAR (block.getSample (0, i), 0.5f + tail, 1e-6f) << heard;
            ASSERT_NEAR (block.getSample (1, i), -tail, 1e-6f) << heard;
        }
    }
    // Anything left in the ring would be heard again once the read position came round.
    EXPECT_EQ (f.ring.getMagnitude (0, f.ring.getNumSamples()), 0.0f);
    EXPECT_EQ (f.readPosition, (24000 - 100 + 6 * 512) % 24000);
}

TEST (SkipFader, MonoBlockAndWholeRingBlock)
{
    SkipFader f;
    f.prepare (4000); // fadeLength 200, ring 2000
    const float one = 1.0f;
    std::vector<float> ones (200, one);
    f.writeTail (ones.data(), ones.data(), 200);

    juce::AudioBuffer<float> mono (1, 100);
    mono.clear(); // flagged cleared: the add copies
    f.processFades (mono);
    EXPECT_EQ (mono.getSample (0, 50), 1.0f);
    EXPECT_FALSE (mono.hasBeenCleared());
    // Both ring channels were erased and advanced.
    EXPECT_EQ (f.ring.getMagnitude (1, 0, 100), 0.0f);
    // Only the 100 samples read are erased; the second half of the tail still waits.
    EXPECT_EQ (f.ring.getSample (1, 100), 1.0f);

    // Back at the start, one block of 2000 reads the whole ring once. Positions 100 to 199 still
    // hold ones, hence the 1 at sample 150, and the position wraps to 0.
    f.readPosition = 0;
    juce::AudioBuffer<float> whole (2, 2000);
    whole.clear();
    f.processFades (whole);
    EXPECT_EQ (whole.getSample (0, 150), 1.0f);
    EXPECT_TRUE (f.ring.hasBeenCleared());
    EXPECT_EQ (f.readPosition, 0);
}
