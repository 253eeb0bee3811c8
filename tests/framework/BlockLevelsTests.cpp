#include "framework/BlockLevels.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
struct Reference
{
    double rms = 0.0, peak = 0.0;
};

/** The meters' former measure: a serial double-precision sum of squares and the largest
    magnitude. */
Reference referenceOf (const std::vector<float>& x)
{
    double sum = 0.0, peak = 0.0;
    for (float v : x)
    {
        sum += (double) v * (double) v;
        peak = std::max (peak, (double) std::abs (v));
    }
    return { x.empty() ? 0.0 : std::sqrt (sum / (double) x.size()), peak };
}

std::vector<float> make (int n, const std::function<float (int)>& f)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = f (i);
    return x;
}
} // namespace

// The eight-lane float measure agrees with the double-precision one to 1e-5 of the root mean
// square (relative) and exactly in the peak, across lengths that do and do not fill the lanes,
// levels from -120 dB to beyond full scale and signals whose energy sits in one lane.
TEST (BlockLevels, AgreeWithADoublePrecisionReferenceWithinOnePartIn100000)
{
    juce::Random random (7);
    struct Case
    {
        const char* what;
        std::vector<float> samples;
    };
    const std::vector<Case> cases {
        { "one sample", { -0.3f } },
        { "seven samples (no whole lane row)", make (7, [] (int i) { return 0.1f * (float) (i + 1); }) },
        { "nine samples (one row and a rest)", make (9, [] (int i) { return i % 2 ? 0.4f : -0.2f; }) },
        { "constant 0.5, 512", make (512, [] (int) { return 0.5f; }) },
        { "full-scale sine, 64", make (64, [] (int i) { return std::sin (0.2f * (float) i); }) },
        { "sine at -60 dB, 512", make (512, [] (int i) { return 0.001f * std::sin (0.03f * (float) i); }) },
        { "noise at -120 dB, 512", make (512, [&] (int) { return 1e-6f * (2.0f * random.nextFloat() - 1.0f); }) },
        { "noise, 4096", make (4096, [&] (int) { return 2.0f * random.nextFloat() - 1.0f; }) },
        { "noise, 1023", make (1023, [&] (int) { return 0.25f * (2.0f * random.nextFloat() - 1.0f); }) },
        { "loud impulse over a quiet floor, 4096", make (4096, [] (int i) { return i == 1000 ? 8.0f : 1e-4f; }) },
        { "energy in one lane only, 512", make (512, [] (int i) { return i % 8 == 3 ? -0.7f : 0.0f; }) },
        { "beyond full scale, 256", make (256, [] (int i) { return 30.0f * std::cos (0.1f * (float) i); }) },
        { "silence, 512", make (512, [] (int) { return 0.0f; }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto expected = referenceOf (c.samples);
        const auto measured = BlockLevels::measure (c.samples.data(), (int) c.samples.size());
        EXPECT_NEAR (measured.rms, expected.rms, 1e-5 * expected.rms);
        EXPECT_EQ (measured.peak, (float) expected.peak);

        // From each of the next three samples on: a start that is not aligned for the vector lanes.
        for (size_t skip = 1; skip < 4 && skip < c.samples.size(); ++skip)
        {
            SCOPED_TRACE (skip);
            const std::vector<float> rest (c.samples.begin() + (long) skip, c.samples.end());
            const auto r = referenceOf (rest);
            const auto m = BlockLevels::measure (c.samples.data() + skip, (int) rest.size());
            EXPECT_NEAR (m.rms, r.rms, 1e-5 * r.rms);
            EXPECT_EQ (m.peak, (float) r.peak);
        }
    }
}

TEST (BlockLevels, ANaNAnywhereMeasuresNaNAndInfinityMeasuresInfinity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int at : { 0, 5, 8, 510, 511 })
    {
        SCOPED_TRACE (at);
        auto x = make (512, [] (int) { return 0.5f; });
        x[(size_t) at] = nan;
        const auto measured = BlockLevels::measure (x.data(), 512);
        EXPECT_TRUE (std::isnan (measured.rms));
        EXPECT_TRUE (std::isnan (measured.peak));

        x[(size_t) at] = -inf;
        const auto infinite = BlockLevels::measure (x.data(), 512);
        EXPECT_EQ (infinite.rms, inf);
        EXPECT_EQ (infinite.peak, inf);
    }

    const float one = 1.0f;
    EXPECT_EQ (BlockLevels::measure (&one, 0).rms, 0.0f);
    EXPECT_EQ (BlockLevels::measure (nullptr, 16).peak, 0.0f);
}
