#pragma once

#include <JuceHeader.h>

/** Four-lane registers holding a stereo sample twice (l, r, l, r), and the lane moves that the
    equalisers' crossovers use to run two stereo filters side by side: lanes 0 and 1 hold one
    left and right pair, lanes 2 and 3 another. */
namespace stereo_lanes
{
using V = juce::dsp::SIMDRegister<float>;

static_assert (V::size() == 4, "the crossovers run two stereo pairs in one four-lane register");

/** (l, r, l, r). */
inline V pairOf (float l, float r) noexcept
{
#if defined(__SSE2__)
    return V::fromNative (_mm_setr_ps (l, r, l, r));
#else
    const float32x2_t half = { l, r };
    return V::fromNative (vcombine_f32 (half, half));
#endif
}

/** (l, r, 0, 0). */
inline V lowerPairOf (float l, float r) noexcept
{
#if defined(__SSE2__)
    return V::fromNative (_mm_setr_ps (l, r, 0.0f, 0.0f));
#else
    const float32x2_t half = { l, r };
    return V::fromNative (vcombine_f32 (half, vdup_n_f32 (0.0f)));
#endif
}

/** Lanes 2 and 3 in all four: (v2, v3, v2, v3). */
inline V upperToBoth (V v) noexcept
{
#if defined(__SSE2__)
    return V::fromNative (_mm_movehl_ps (v.value, v.value));
#else
    const float32x2_t high = vget_high_f32 (v.value);
    return V::fromNative (vcombine_f32 (high, high));
#endif
}

/** Lanes 0 and 1 in all four: (v0, v1, v0, v1). */
inline V lowerToBoth (V v) noexcept
{
#if defined(__SSE2__)
    return V::fromNative (_mm_movelh_ps (v.value, v.value));
#else
    const float32x2_t low = vget_low_f32 (v.value);
    return V::fromNative (vcombine_f32 (low, low));
#endif
}

/** Lanes 0 and 1 of a, then lanes 0 and 1 of b: (a0, a1, b0, b1). */
inline V lowerOfBoth (V a, V b) noexcept
{
#if defined(__SSE2__)
    return V::fromNative (_mm_movelh_ps (a.value, b.value));
#else
    return V::fromNative (vcombine_f32 (vget_low_f32 (a.value), vget_low_f32 (b.value)));
#endif
}

/** Lanes 0 and 1 of a, then lanes 2 and 3 of b: (a0, a1, b2, b3). */
inline V lowerThenUpper (V a, V b) noexcept
{
#if defined(__SSE2__)
    return V::fromNative (_mm_shuffle_ps (a.value, b.value, _MM_SHUFFLE (3, 2, 1, 0)));
#else
    return V::fromNative (vcombine_f32 (vget_low_f32 (a.value), vget_high_f32 (b.value)));
#endif
}

/** (a, a, b, b). */
inline V halvesOf (float a, float b) noexcept
{
    alignas (16) const float raw[4] = { a, a, b, b };
    return V::fromRawArray (raw);
}
} // namespace stereo_lanes
