#include "framework/BlockLevels.h"

#include <JuceHeader.h>

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

double BlockLevels::meanSquare (const float* d, int n) noexcept
{
    if (d == nullptr || n <= 0)
        return 0.0;
    // Four independent partial sums, so that the additions do not wait for each other.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
#if defined(__SSE2__)
    // The same four sums, two to a register.
    __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (d + i);
        const __m128d lo = _mm_cvtps_pd (x), hi = _mm_cvtps_pd (_mm_movehl_ps (x, x));
        s01 = _mm_add_pd (s01, _mm_mul_pd (lo, lo));
        s23 = _mm_add_pd (s23, _mm_mul_pd (hi, hi));
    }
    double sums[4];
    _mm_storeu_pd (sums, s01);
    _mm_storeu_pd (sums + 2, s23);
    s0 = sums[0];
    s1 = sums[1];
    s2 = sums[2];
    s3 = sums[3];
#endif
    for (; i + 4 <= n; i += 4)
    {
        s0 += (double) d[i] * (double) d[i];
        s1 += (double) d[i + 1] * (double) d[i + 1];
        s2 += (double) d[i + 2] * (double) d[i + 2];
        s3 += (double) d[i + 3] * (double) d[i + 3];
    }
    for (; i < n; ++i)
        s0 += (double) d[i] * (double) d[i];
    return ((s0 + s1) + (s2 + s3)) / n;
}
