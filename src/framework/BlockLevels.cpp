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

    float sum = 0.0f, peak = 0.0f;
#if defined(__SSE2__)
    // Two registers, so that two additions are in flight at once (eight lanes). The magnitude
    // is the sign bit cleared: exact for every number and infinity, one operation where a
    // negation and a comparison were two. The lane sums are added as the register sum of the
    // portable form below adds them, so both give the same bits.
    static_assert (width == 4, "the SSE lanes are four floats");
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 sumA = _mm_setzero_ps(), sumB = _mm_setzero_ps(), maxA = _mm_setzero_ps(), maxB = _mm_setzero_ps();
    for (; i + 2 * width <= n; i += 2 * width)
    {
        const __m128 a = _mm_load_ps (data + i);
        const __m128 b = _mm_load_ps (data + i + width);
        sumA = _mm_add_ps (sumA, _mm_mul_ps (a, a));
        sumB = _mm_add_ps (sumB, _mm_mul_ps (b, b));
        maxA = _mm_max_ps (maxA, _mm_and_ps (a, magnitude));
        maxB = _mm_max_ps (maxB, _mm_and_ps (b, magnitude));
    }
    for (; i < n; ++i)
        scalar (data[i]);

    const __m128 s = _mm_add_ps (sumA, sumB);
    const __m128 halves = _mm_add_ps (_mm_shuffle_ps (s, s, 0x4e), s);
    sum = _mm_cvtss_f32 (_mm_add_ps (halves, _mm_shuffle_ps (halves, halves, 0xb1))) + headSum;

    alignas (16) float largest[width];
    _mm_store_ps (largest, _mm_max_ps (maxA, maxB));
    peak = headLargest;
    for (float x : largest)
        peak = x > peak ? x : peak;
#else
    // Two registers, so that two additions are in flight at once (eight lanes with NEON).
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

    sum = (sumA + sumB).sum() + headSum;
    const auto largestLanes = Vec::max (maxA, maxB);
    peak = headLargest;
    for (size_t k = 0; k < Vec::SIMDNumElements; ++k)
        peak = largestLanes.get (k) > peak ? largestLanes.get (k) : peak;
#endif

    BlockLevels levels;
    levels.rms = (float) std::sqrt ((double) sum / (double) n);
    // Comparisons pass a NaN over; the sum does not.
    levels.peak = std::isnan (sum) ? sum : peak;
    return levels;
}

bool BlockLevels::allWithin (const float* data, int n, float limit) noexcept
{
    if (data == nullptr || n <= 0)
        return true;

    int i = 0;
#if defined(__SSE2__)
    // A comparison with a NaN is false, so a NaN fails as a sample beyond the limit does; the
    // lanes are checked every 64 samples, so that a bad block stops early.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 bound = _mm_set1_ps (limit);
    while (i + 16 <= n)
    {
        __m128 ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        const int stop = juce::jmin (n - 15, i + 64);
        for (; i < stop; i += 16)
        {
            const __m128 a = _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (data + i), magnitude), bound);
            const __m128 b = _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (data + i + 4), magnitude), bound);
            const __m128 c = _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (data + i + 8), magnitude), bound);
            const __m128 d = _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (data + i + 12), magnitude), bound);
            ok = _mm_and_ps (ok, _mm_and_ps (_mm_and_ps (a, b), _mm_and_ps (c, d)));
        }
        if (_mm_movemask_ps (ok) != 0xf)
            return false;
    }
#endif
    for (; i < n; ++i)
        if (! (std::abs (data[i]) <= limit))
            return false;
    return true;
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
