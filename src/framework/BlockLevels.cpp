#include "framework/BlockLevels.h"

#include <JuceHeader.h>

#include <cmath>

BlockLevels BlockLevels::measure (const float* data, int n) noexcept
{
    if (data == nullptr || n <= 0)
        return {};

    using Vec = juce::dsp::SIMDRegister<float>;
    constexpr int width = (int) Vec::SIMDNumElements;

    // The samples before the first aligned one and after the last whole pair of registers go
    // through one scalar lane.
    float headSum = 0.0f, headLargest = 0.0f;
    const auto scalar = [&headSum, &headLargest] (float x) noexcept {
        headSum += x * x;
        const float a = std::abs (x);
        headLargest = a > headLargest ? a : headLargest;
    };

    int i = 0;
    const float* aligned = Vec::getNextSIMDAlignedPtr (const_cast<float*> (data));
    for (; i < n && data + i < aligned; ++i)
        scalar (data[i]);

    // Two registers, so that two additions are in flight at once (eight lanes with SSE or NEON).
    const auto zero = Vec::expand (0.0f);
    auto sumA = zero, sumB = zero, maxA = zero, maxB = zero;
    for (; i + 2 * width <= n; i += 2 * width)
    {
        const auto a = Vec::fromRawArray (data + i);
        const auto b = Vec::fromRawArray (data + i + width);
        sumA += a * a;
        sumB += b * b;
        // |x| as max (x, -x): Vec::abs turns an infinity into a NaN.
        maxA = Vec::max (maxA, Vec::max (a, zero - a));
        maxB = Vec::max (maxB, Vec::max (b, zero - b));
    }
    for (; i < n; ++i)
        scalar (data[i]);

    const float sum = (sumA + sumB).sum() + headSum;
    const auto largestLanes = Vec::max (maxA, maxB);
    float peak = headLargest;
    for (size_t k = 0; k < Vec::SIMDNumElements; ++k)
        peak = largestLanes.get (k) > peak ? largestLanes.get (k) : peak;

    BlockLevels levels;
    levels.rms = (float) std::sqrt ((double) sum / (double) n);
    // Comparisons pass a NaN over; the sum does not.
    levels.peak = std::isnan (sum) ? sum : peak;
    return levels;
}
