#pragma once

#include "dsp/filterdesign/Cascade.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Dsp
{

/** One direct form I section run two samples a turn.

    The first sample of a pair is the plain step. The second is written out in the memories the
    pair starts from, y[n+1] = (u[n+1] - a1' u[n]) + (a1' a1 - a2') y[n-1] + a1' a2 y[n-2]
    (u the feed-forward sum, primes the second sample's coefficients), so that both outputs wait
    on the memories only, not on each other: the feedback chain is three operations a pair
    instead of two a sample. The results differ from the plain step by rounding only.

    The coefficients either stay fixed or glide by a step a sample: gliding, the first sample of
    a run takes the start plus one step, the first of each pair moves by two steps a turn and the
    second of a pair takes the first's plus one step (kept out of the turn's memories, so that
    the two-channel run keeps all it carries in registers). The scalar and the two-channel runs do the same
    operations in the same order, so they give the same results. */
namespace BiquadPairs
{

BRIMVALE_DSP_INLINE BiquadStage plus (BiquadStage s, const BiquadStage& d)
{
    s.b0 += d.b0;
    s.b1 += d.b1;
    s.b2 += d.b2;
    s.a1 += d.a1;
    s.a2 += d.a2;
    return s;
}

BRIMVALE_DSP_INLINE BiquadStage twice (const BiquadStage& d)
{
    return plus (d, d);
}

/** Filters count samples of one channel in place. */
template <bool gliding>
inline void run (DirectFormI& m, float* data, int count, const BiquadStage& start, const BiquadStage& step)
{
    // The first sample's coefficients; the second's are these plus one step.
    BiquadStage e = gliding ? plus (start, step) : start;
    const BiquadStage step2 = twice (step);
    double fromY1 = e.a1 * e.a1 - e.a2, fromY2 = e.a1 * e.a2;
    double x1 = m.x1, x2 = m.x2, y1 = m.y1, y2 = m.y2;

    int n = 0;
    for (; n + 1 < count; n += 2)
    {
        const BiquadStage o = gliding ? plus (e, step) : e;
        if (gliding)
        {
            fromY1 = o.a1 * e.a1 - o.a2;
            fromY2 = o.a1 * e.a2;
        }
        const double xa = (double) data[n], xb = (double) data[n + 1];
        const double ua = (e.b0 * xa + e.b1 * x1) + e.b2 * x2;
        const double ya = (ua - e.a2 * y2) - e.a1 * y1;
        const double ub = ((o.b0 * xb + o.b1 * xa) + o.b2 * x1) - o.a1 * ua;
        const double yb = (ub + fromY2 * y2) + fromY1 * y1;
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
        data[n] = (float) ya;
        data[n + 1] = (float) yb;
        if (gliding)
            e = plus (e, step2);
    }
    if (n < count)
    {
        const double x = (double) data[n];
        const double y = (((e.b0 * x + e.b1 * x1) + e.b2 * x2) - e.a2 * y2) - e.a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        data[n] = (float) y;
    }
    m.x1 = x1;
    m.x2 = x2;
    m.y1 = y1;
    m.y2 = y2;
}

#if defined(__SSE2__)
/** Two channels' memories in the lanes of four registers: the left in the low half, the right
    in the high. */
struct LaneMemories
{
    __m128d x1, x2, y1, y2;

    static BRIMVALE_DSP_INLINE LaneMemories of (const DirectFormI& l, const DirectFormI& r)
    {
        return { _mm_set_pd (r.x1, l.x1), _mm_set_pd (r.x2, l.x2), _mm_set_pd (r.y1, l.y1), _mm_set_pd (r.y2, l.y2) };
    }

    BRIMVALE_DSP_INLINE void storeTo (DirectFormI& l, DirectFormI& r) const
    {
        const auto high = [] (__m128d v) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };
        l.x1 = _mm_cvtsd_f64 (x1);
        r.x1 = high (x1);
        l.x2 = _mm_cvtsd_f64 (x2);
        r.x2 = high (x2);
        l.y1 = _mm_cvtsd_f64 (y1);
        r.y1 = high (y1);
        l.y2 = _mm_cvtsd_f64 (y2);
        r.y2 = high (y2);
    }
};

/** The same for two channels at once, one in each half of a register. */
template <bool gliding>
BRIMVALE_DSP_INLINE void runStereoSteps (DirectFormI& l, DirectFormI& r, float* left, float* right, int count, const BiquadStage& start, const BiquadStage& step)
{
    struct Wide
    {
        __m128d b0, b1, b2, a1, a2;

        BRIMVALE_DSP_INLINE void set (const BiquadStage& s)
        {
            b0 = _mm_set1_pd (s.b0);
            b1 = _mm_set1_pd (s.b1);
            b2 = _mm_set1_pd (s.b2);
            a1 = _mm_set1_pd (s.a1);
            a2 = _mm_set1_pd (s.a2);
        }
        BRIMVALE_DSP_INLINE void add (const Wide& d)
        {
            b0 = _mm_add_pd (b0, d.b0);
            b1 = _mm_add_pd (b1, d.b1);
            b2 = _mm_add_pd (b2, d.b2);
            a1 = _mm_add_pd (a1, d.a1);
            a2 = _mm_add_pd (a2, d.a2);
        }
    };

    Wide e, d, d2;
    e.set (gliding ? plus (start, step) : start);
    d.set (step);
    d2.set (twice (step));
    __m128d fromY1 = _mm_sub_pd (_mm_mul_pd (e.a1, e.a1), e.a2), fromY2 = _mm_mul_pd (e.a1, e.a2);

    const auto memories = LaneMemories::of (l, r);
    __m128d x1 = memories.x1, x2 = memories.x2, y1 = memories.y1, y2 = memories.y2;

    int n = 0;
    for (; n + 1 < count; n += 2)
    {
        Wide o = e;
        if (gliding)
        {
            o.add (d);
            fromY1 = _mm_sub_pd (_mm_mul_pd (o.a1, e.a1), o.a2);
            fromY2 = _mm_mul_pd (o.a1, e.a2);
        }
        // [left n, left n+1] and [right n, right n+1] become [left, right] of n and of n+1.
        const __m128d ls = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (left + n))));
        const __m128d rs = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (right + n))));
        const __m128d xa = _mm_unpacklo_pd (ls, rs);
        const __m128d xb = _mm_unpackhi_pd (ls, rs);

        const __m128d ua = _mm_add_pd (_mm_add_pd (_mm_mul_pd (e.b0, xa), _mm_mul_pd (e.b1, x1)), _mm_mul_pd (e.b2, x2));
        const __m128d ya = _mm_sub_pd (_mm_sub_pd (ua, _mm_mul_pd (e.a2, y2)), _mm_mul_pd (e.a1, y1));
        const __m128d ub = _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (o.b0, xb), _mm_mul_pd (o.b1, xa)), _mm_mul_pd (o.b2, x1)), _mm_mul_pd (o.a1, ua));
        const __m128d yb = _mm_add_pd (_mm_add_pd (ub, _mm_mul_pd (fromY2, y2)), _mm_mul_pd (fromY1, y1));
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;

        const __m128 outL = _mm_cvtpd_ps (_mm_unpacklo_pd (ya, yb));
        const __m128 outR = _mm_cvtpd_ps (_mm_unpackhi_pd (ya, yb));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (left + n), _mm_castps_si128 (outL));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (right + n), _mm_castps_si128 (outR));

        if (gliding)
            e.add (d2);
    }
    if (n < count)
    {
        const __m128d x = _mm_set_pd ((double) right[n], (double) left[n]);
        const __m128d u = _mm_add_pd (_mm_add_pd (_mm_mul_pd (e.b0, x), _mm_mul_pd (e.b1, x1)), _mm_mul_pd (e.b2, x2));
        const __m128d y = _mm_sub_pd (_mm_sub_pd (u, _mm_mul_pd (e.a2, y2)), _mm_mul_pd (e.a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        left[n] = (float) _mm_cvtsd_f64 (y);
        right[n] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
    }

    LaneMemories { x1, x2, y1, y2 }.storeTo (l, r);
}

/** The two-channel run in the plain instruction set. */
template <bool gliding>
inline void runStereoPlain (DirectFormI& l, DirectFormI& r, float* left, float* right, int count, const BiquadStage& start, const BiquadStage& step)
{
    runStereoSteps<gliding> (l, r, left, right, count, start, step);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define BRIMVALE_BIQUAD_PAIRS_WIDE 1
/** The same operations in three-operand instructions, which spare the copies of registers that
    the plain ones need: the same results (no fused operations). */
template <bool gliding>
__attribute__ ((target ("avx"))) void runStereoWide (DirectFormI& l, DirectFormI& r, float* left, float* right, int count, const BiquadStage& start, const BiquadStage& step)
{
    runStereoSteps<gliding> (l, r, left, right, count, start, step);
}
#endif

/** True where the three-operand run can be used (checked once, when the program starts). */
bool hasWideRun() noexcept;

/** The two-channel run, in three-operand instructions where the processor has them. */
template <bool gliding>
inline void runStereo (DirectFormI& l, DirectFormI& r, float* left, float* right, int count, const BiquadStage& start, const BiquadStage& step)
{
#if BRIMVALE_BIQUAD_PAIRS_WIDE
    if (hasWideRun())
    {
        runStereoWide<gliding> (l, r, left, right, count, start, step);
        return;
    }
#endif
    runStereoPlain<gliding> (l, r, left, right, count, start, step);
}
#endif

} // namespace BiquadPairs
} // namespace Dsp
