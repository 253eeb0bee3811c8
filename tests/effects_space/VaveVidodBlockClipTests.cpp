#include "effects/space/VaveVidod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// The output's clip over a block gives, sample for sample, exactly what the one-sample curve
// gives: inside, on and beyond +-1, for what is not a number, at every block length (the
// block form handles four samples at a time and the rest one by one).
TEST (VaveVidodBlockClip, EqualsTheCurveSampleForSample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, std::nextafter (1.0f, 0.0f), std::nextafter (-1.0f, 0.0f),
                               std::nextafter (1.0f, 2.0f), 1.0e-40f, -1.0e-40f, 0.666f, -0.667f, 5.0f, -7.5f, inf, -inf, nan };

    std::vector<float> input;
    for (float x : specials)
        input.push_back (x);
    juce::Random random (3);
    for (int i = 0; i < 4000; ++i)
        input.push_back ((random.nextFloat() * 2.0f - 1.0f) * 1.6f);

    for (int length : { 1, 3, 4, 5, 7, 16, 63, (int) input.size() })
    {
        for (int offset : { 0, 1, 2 }) // unaligned starts
        {
            if (offset + length > (int) input.size())
                continue;
            std::vector<float> block (input.begin() + offset, input.begin() + offset + length);
            VaveVidodProcessor::softClipInPlace (block.data(), length);
            for (int i = 0; i < length; ++i)
            {
                const float expected = VaveVidodProcessor::softClip (input[(size_t) (offset + i)]);
                ASSERT_EQ (std::memcmp (&block[(size_t) i], &expected, sizeof (float)), 0) // the same bits
                    << "x " << input[(size_t) (offset + i)] << " gives " << block[(size_t) i] << ", the curve " << expected
                    << " (length " << length << ", offset " << offset << ")";
            }
        }
    }
}
