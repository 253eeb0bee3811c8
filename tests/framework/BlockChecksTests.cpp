// The block measure's bits, and the checks of a block's samples that read it.
#include "framework/BlockLevels.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

/** The measure as the portable register form computes it (lanes of juce::dsp::SIMDRegister,
    the magnitude as max (x, -x)): the sums in the same lanes and order, so the same bits. */
BlockLevels registerForm (const float* data, int n)
{
    if (data == nullptr || n <= 0)
        return {};
    using Vec = juce::dsp::SIMDRegister<float>;
    constexpr int width = (int) Vec::SIMDNumElements;
    float headSum = 0.0f, headLargest = 0.0f;
    const auto scalar = [&] (float x) {
        headSum += x * x;
        const float a = std::abs (x);
        headLargest = a > headLargest ? a : headLargest;
    };
    int i = 0;
    const float* aligned = Vec::getNextSIMDAlignedPtr (const_cast<float*> (data));
    for (; i < n && data + i < aligned; ++i)
        scalar (data[i]);
    const auto zero = Vec::expand (0.0f);
    auto sumA = zero, sumB = zero, maxA = zero, maxB = zero;
    for (; i + 2 * width <= n; i += 2 * width)
    {
        const auto a = Vec::fromRawArray (data + i);
        const auto b = Vec::fromRawArray (data + i + width);
        sumA += a * a;
        sumB += b * b;
        maxA = Vec::max (maxA, Vec::max (a, zero - a));
        maxB = Vec::max (maxB, Vec::max (b, zero - b));
    }
    for (; i < n; ++i)
        scalar (data[i]);
    const float sum = (sumA + sumB).sum() + headSum;
    const auto largest = Vec::max (maxA, maxB);
    float peak = headLargest;
    for (size_t k = 0; k < Vec::SIMDNumElements; ++k)
        peak = largest.get (k) > peak ? largest.get (k) : peak;
    BlockLevels levels;
    levels.rms = (float) std::sqrt ((double) sum / (double) n);
    levels.peak = std::isnan (sum) ? sum : peak;
    return levels;
}

bool sameBits (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);
    return std::memcmp (&a, &b, sizeof a) == 0;
}

/** A buffer aligned for the vector lanes, so that `skip` sets the start's alignment exactly. */
struct Samples
{
    explicit Samples (int n) : storage ((size_t) n + 8, 0.0f)
    {
        auto* p = storage.data();
        while (((size_t) p & 15) != 0)
            ++p;
        base = p;
    }
    float* base = nullptr;
    std::vector<float> storage;
};

const std::vector<int>& lengths()
{
    static const std::vector<int> table { 1, 3, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 80, 129, 512, 1023, 4096 };
    return table;
}
} // namespace

// The measure keeps the register form's bits, for every length, every start alignment and the
// signals whose sums round differently in other orders (noise over a wide range of levels, a
// loud sample over a quiet floor), and for the values that stress the magnitude: negative zero,
// subnormals, the largest float (whose square is infinite), infinities and NaNs.
TEST (BlockChecks, TheMeasureKeepsTheRegisterFormsBits)
{
    juce::Random random (11);
    struct Signal
    {
        const char* what;
        std::function<float (int)> sample;
    };
    const std::vector<Signal> signals {
        { "noise", [&] (int) { return 2.0f * random.nextFloat() - 1.0f; } },
        { "noise over 120 dB", [&] (int) { return (2.0f * random.nextFloat() - 1.0f) * std::pow (10.0f, -6.0f * random.nextFloat()); } },
        { "impulse over a floor", [] (int i) { return i == 37 ? -9.0f : 1.0e-4f; } },
        { "negative zeros and subnormals", [] (int i) { return i % 3 == 0 ? -0.0f : (i % 3 == 1 ? std::numeric_limits<float>::denorm_min() : -1.0e-40f); } },
        { "largest floats", [] (int i) { return i % 2 ? std::numeric_limits<float>::max() : -0.5f; } },
        { "an infinity", [] (int i) { return i == 5 ? -inf : 0.25f; } },
        { "a NaN", [] (int i) { return i == 2 ? notANumber : 0.25f; } },
        { "a NaN, then an infinity in the same lane", [] (int i) { return i == 0 ? notANumber : (i == 8 ? inf : 0.1f); } },
    };

    for (const auto& s : signals)
        for (int n : lengths())
            for (int skip = 0; skip < 4; ++skip)
            {
                SCOPED_TRACE (testing::Message() << s.what << ", " << n << " samples from offset " << skip);
                Samples x (n + skip);
                for (int i = 0; i < n; ++i)
                    x.base[skip + i] = s.sample (i);
                const auto expected = registerForm (x.base + skip, n);
                const auto measured = BlockLevels::measure (x.base + skip, n);
                EXPECT_TRUE (sameBits (measured.rms, expected.rms)) << measured.rms << " against " << expected.rms;
                EXPECT_TRUE (sameBits (measured.peak, expected.peak)) << measured.peak << " against " << expected.peak;
            }
}

// What the checks of a block read from its measure: the peak is finite exactly when every sample
// is, and at most a limit exactly when every magnitude is; allWithin, which passes over a block
// the meters did not measure, says the same. Each bad value is tried at every position of the
// short lengths and around the lane and early-stop edges of the long ones, from every start
// alignment.
TEST (BlockChecks, APeakAndAllWithinFindEveryBadSampleAnywhere)
{
    constexpr float limit = 20.0f;
    const float justOver = std::nextafter (limit, inf);
    struct Value
    {
        float v;
        bool finite, within;
    };
    const Value values[] = {
        { notANumber, false, false },
        { -notANumber, false, false },
        { inf, false, false },
        { -inf, false, false },
        { justOver, true, false },
        { -justOver, true, false },
        { std::numeric_limits<float>::max(), true, false },
        { limit, true, true },
        { -limit, true, true },
        { -0.0f, true, true },
        { std::numeric_limits<float>::denorm_min(), true, true },
    };

    const auto positions = [] (int n) {
        std::vector<int> at;
        for (int i = 0; i < n; ++i)
            if (n <= 80 || i < 20 || i > n - 20 || i % 64 < 2 || i % 64 > 61)
                at.push_back (i);
        return at;
    };

    for (int n : lengths())
        for (int skip = 0; skip < 4; ++skip)
        {
            Samples x (n + skip);
            float* block = x.base + skip;
            for (int i = 0; i < n; ++i)
                block[i] = 0.5f * std::sin (0.1f * (float) i);
            ASSERT_TRUE (std::isfinite (BlockLevels::measure (block, n).peak));
            ASSERT_TRUE (BlockLevels::allWithin (block, n, limit));

            for (int at : positions (n))
                for (const auto& value : values)
                {
                    const float kept = block[at];
                    block[at] = value.v;
                    const float peak = BlockLevels::measure (block, n).peak;
                    EXPECT_EQ ((bool) std::isfinite (peak), value.finite) << value.v << " at " << at << " of " << n << " from " << skip;
                    EXPECT_EQ (peak <= limit, value.within) << value.v << " at " << at << " of " << n << " from " << skip;
                    EXPECT_EQ (BlockLevels::allWithin (block, n, limit), value.within) << value.v << " at " << at << " of " << n << " from " << skip;
                    block[at] = kept;
                }
        }

    EXPECT_TRUE (BlockLevels::allWithin (nullptr, 16, limit));
    const float one = notANumber;
    EXPECT_TRUE (BlockLevels::allWithin (&one, 0, limit));
}
