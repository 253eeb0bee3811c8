#include "effects/distortion/MeasureRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Writing into the ring: the samples land where they belong (wrapping at the length in use)
// and every chunk the write touches shows the level of what it now holds, whether the write
// fills it whole, starts or ends inside it, or it is the short last chunk of the buffer; the
// chunks it does not touch keep theirs.
namespace
{
float sampleAt (int channel, int i)
{
    return (float) (0.8 * std::sin (0.37 * i + 1.3 * channel) * (0.3 + 0.7 * ((i * 7 + channel) % 11) / 10.0));
}

/** The RMS of chunk k of a channel from the ring's samples, in double precision. */
double chunkRms (const MeasureRing& ring, int channel, int k)
{
    const int s = k * MeasureRing::chunkSize, e = juce::jmin (s + MeasureRing::chunkSize, ring.buffer.getNumSamples());
    double sum = 0.0;
    for (int i = s; i < e; ++i)
        sum += (double) ring.buffer.getSample (channel, i) * ring.buffer.getSample (channel, i);
    return std::sqrt (sum / (e - s));
}
} // namespace

TEST (MeasureRingWrite, SamplesLandInPlaceAndTouchedChunksShowTheirLevel)
{
    struct Case
    {
        const char* name;
        int capacity, length, at, n;
    };
    const Case cases[] = {
        { "whole chunks", 1024, 1024, 128, 256 },
        { "starts and ends inside chunks", 1024, 1024, 100, 300 },
        { "inside one chunk", 1024, 1024, 70, 20 },
        { "wraps at the length in use", 1024, 1000, 900, 300 },
        { "longer than the ring", 640, 640, 10, 1500 },
        { "up to the short last chunk", 1000, 1000, 700, 300 },
        { "single sample", 1024, 1024, 63, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MeasureRing ring (c.capacity, c.length);
        // A first write over the whole ring, so that every chunk has a level of its own.
        juce::AudioBuffer<float> first (2, c.capacity);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.capacity; ++i)
                first.setSample (ch, i, 0.25f * sampleAt (ch + 5, i));
        ring.write (first, 0, c.capacity, 0);
        std::vector<float> held, before;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.capacity; ++i)
                held.push_back (ring.buffer.getSample (ch, i));
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k * MeasureRing::chunkSize < c.capacity; ++k)
                before.push_back (ring.rmsOver (ch, k * MeasureRing::chunkSize, MeasureRing::chunkSize));

        juce::AudioBuffer<float> source (2, c.n + 3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.n + 3; ++i)
                source.setSample (ch, i, sampleAt (ch, i));
        ring.write (source, 3, c.n, c.at);

        std::vector<bool> touched ((size_t) c.capacity, false);
        std::vector<float> expected ((size_t) c.capacity * 2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.capacity; ++i)
                expected[(size_t) (ch * c.capacity + i)] = held[(size_t) (ch * c.capacity + i)];
        for (int j = 0; j < c.n; ++j)
        {
            const int i = (c.at + j) % c.length;
            touched[(size_t) i] = true;
            for (int ch = 0; ch < 2; ++ch)
                expected[(size_t) (ch * c.capacity + i)] = source.getSample (ch, 3 + j);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            int wrong = 0;
            for (int i = 0; i < c.capacity; ++i)
                wrong += ring.buffer.getSample (ch, i) != expected[(size_t) (ch * c.capacity + i)];
            EXPECT_EQ (wrong, 0) << "channel " << ch;

            for (int k = 0; k * MeasureRing::chunkSize < c.capacity; ++k)
            {
                const int s = k * MeasureRing::chunkSize, e = juce::jmin (s + MeasureRing::chunkSize, c.capacity);
                bool hit = false;
                for (int i = s; i < e; ++i)
                    hit = hit || touched[(size_t) i];
                const float shown = ring.rmsOver (ch, s, MeasureRing::chunkSize);
                if (hit)
                    EXPECT_NEAR (shown, chunkRms (ring, ch, k), 1.0e-5 * chunkRms (ring, ch, k)) << "chunk " << k << " of channel " << ch;
                else
                    EXPECT_EQ (shown, before[(size_t) (ch * ((c.capacity + 63) / 64) + k)]) << "untouched chunk " << k << " of channel " << ch;
            }
        }
    }
}
