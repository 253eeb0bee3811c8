#include "dsp/filterdesign/SvfCascade.h"

#include <cmath>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMVALE_SVF_CASCADE_AVX2 1
#endif

namespace Dsp
{
namespace
{
#if BRIMVALE_SVF_CASCADE_AVX2
/** A section's coefficients laid out for the register [s1 left, s2 left, s1 right, s2 right]
    (each channel in one half, so that no step crosses the halves). */
struct alignas (32) WideStep
{
    double c[4]; // c1 c2 c1 c2: the output's share of the memories
    double a[4]; // a11 a22 a11 a22: each memory's share of itself
    double x[4]; // a12 a21 a12 a21: each memory's share of the other
    double b[4]; // b1 b2 b1 b2: each memory's share of the input
    double d[4]; // d d d d: the input's share of the output
};

/** One step of a section: y becomes the section's output and s its memories after it. */
__attribute__ ((target ("avx2,fma"), always_inline)) inline void step (__m256d& y, __m256d& s, __m256d c, __m256d a, __m256d x, __m256d b, __m256d d)
{
    const __m256d in = y;
    const __m256d swapped = _mm256_permute_pd (s, 0x5);
    const __m256d outputShare = _mm256_mul_pd (c, s);
    const __m256d memories = _mm256_add_pd (outputShare, _mm256_permute_pd (outputShare, 0x5));
    y = _mm256_fmadd_pd (d, in, memories);
    s = _mm256_fmadd_pd (x, swapped, _mm256_fmadd_pd (a, s, _mm256_mul_pd (b, in)));
}

/** The signal of sample i as [left, left, right, right], the layout of every section's output. */
__attribute__ ((target ("avx2,fma"), always_inline)) inline __m256d load (const float* left, const float* right, int i)
{
    const __m128 in = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
    return _mm256_cvtps_pd (_mm_unpacklo_ps (in, in));
}

__attribute__ ((target ("avx2,fma"), always_inline)) inline void store (float* left, float* right, int i, __m256d y)
{
    const __m128 out = _mm256_cvtpd_ps (y);
    _mm_store_ss (left + i, out);
    _mm_store_ss (right + i, _mm_movehl_ps (out, out));
}

template <int N>
__attribute__ ((target ("avx2,fma"))) void runSections (const WideStep* w, __m256d* state, float* left, float* right, int n)
{
    __m256d s[(size_t) N];
    for (int k = 0; k < N; ++k)
        s[k] = state[k];

    // Two samples a turn, so that each section's coefficients are loaded once for both.
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        __m256d y0 = load (left, right, i), y1 = load (left, right, i + 1);
        for (int k = 0; k < N; ++k)
        {
            const __m256d c = _mm256_load_pd (w[k].c), a = _mm256_load_pd (w[k].a), x = _mm256_load_pd (w[k].x);
            const __m256d b = _mm256_load_pd (w[k].b), d = _mm256_load_pd (w[k].d);
            step (y0, s[k], c, a, x, b, d);
            step (y1, s[k], c, a, x, b, d);
        }
        store (left, right, i, y0);
        store (left, right, i + 1, y1);
    }
    for (; i < n; ++i)
    {
        __m256d y = load (left, right, i);
        for (int k = 0; k < N; ++k)
            step (y, s[k], _mm256_load_pd (w[k].c), _mm256_load_pd (w[k].a), _mm256_load_pd (w[k].x), _mm256_load_pd (w[k].b), _mm256_load_pd (w[k].d));
        store (left, right, i, y);
    }

    for (int k = 0; k < N; ++k)
        state[k] = s[k];
}

/** A section in its output's own coordinates, laid out for [z1 left, z2 left, z1 right,
    z2 right]: with z1 = c s and z2 = (c A - t c) s (t the trace of A), the section reads
    y = d x + z1, z1' = t z1 + z2 + e1 x, z2' = -det(A) z1 + e2 x. Each channel keeps its half. */
struct alignas (32) OutputStep
{
    double d[4]; // d d d d
    double p[4]; // t -det t -det: each memory's share of z1
    double e[4]; // e1 e2 e1 e2: each memory's share of the input
};

/** The change of memories between the two forms of a section: z = T s, s = T^-1 z. */
struct Basis
{
    double t11, t12, t21, t22; // T
    double i11, i12, i21, i22; // T^-1
};

/** The output form of a section, or false when the section's output does not see both of its
    memories well enough (a memory that the output hardly shows could not be brought back to
    full precision from it: for instance a section whose output ignores its memories, c = 0).
    The round trip through the basis then keeps the memories to about 1e-10 of their size at
    worst. */
bool toOutputForm (const SvfStep& s, OutputStep& out, Basis& basis)
{
    const double trace = s.a11 + s.a22, det = s.a11 * s.a22 - s.a12 * s.a21;
    const double r1 = s.c1 * s.a11 + s.c2 * s.a21 - trace * s.c1;
    const double r2 = s.c1 * s.a12 + s.c2 * s.a22 - trace * s.c2;
    const double tDet = s.c1 * r2 - s.c2 * r1;
    const double size = s.c1 * s.c1 + s.c2 * s.c2 + r1 * r1 + r2 * r2;
    // size / |tDet| is the basis's condition number (Frobenius): at most 1e6.
    if (! (std::abs (tDet) * 1.0e6 >= size) || ! std::isfinite (size) || tDet == 0.0)
        return false;
    const double e1 = s.c1 * s.b1 + s.c2 * s.b2, e2 = r1 * s.b1 + r2 * s.b2;
    const double p[4] { trace, -det, trace, -det }, e[4] { e1, e2, e1, e2 };
    for (int j = 0; j < 4; ++j)
    {
        out.d[j] = s.d;
        out.p[j] = p[j];
        out.e[j] = e[j];
    }
    const double inv = 1.0 / tDet;
    basis = { s.c1, s.c2, r1, r2, r2 * inv, -s.c2 * inv, -r1 * inv, s.c1 * inv };
    return true;
}

/** One step of a section in its output form: y becomes the section's output and z its
    memories after it. */
__attribute__ ((target ("avx2,fma"), always_inline)) inline void outputStep (__m256d& y, __m256d& z, __m256d d, __m256d p, __m256d e)
{
    const __m256d in = y;
    const __m256d first = _mm256_movedup_pd (z);                            // z1 z1 | z1 z1
    const __m256d second = _mm256_shuffle_pd (z, _mm256_setzero_pd(), 0x5); // z2 0 | z2 0
    y = _mm256_fmadd_pd (d, in, first);
    z = _mm256_fmadd_pd (p, first, _mm256_fmadd_pd (e, in, second));
}

template <int N>
__attribute__ ((target ("avx2,fma"))) void runOutputSections (const OutputStep* w, __m256d* state, float* left, float* right, int n)
{
    __m256d z[(size_t) N];
    for (int k = 0; k < N; ++k)
        z[k] = state[k];

    // Unrolled over the sections, so that every section's memories stay in a register.
    int i = 0;
    // The skewed loop needs its start and end stretches within the block.
    constexpr int skewStart = N / 2; // the first whole turn of the skewed loop
    if (n >= 2 * skewStart + 2)
    {
        // Each section runs one sample behind the one before it: in turn t, section k takes
        // samples 2t - k and 2t - k + 1, the first handed on from the turn before
        // (carry[k - 1]) and the second from section k - 1 in this turn. The sections of one
        // turn then hardly wait on each other, and the processor runs them side by side.
        __m256d carry[(size_t) (N > 1 ? N - 1 : 1)];
        __m256d line[(size_t) N + 2];

        // Start: section k takes samples 0 .. 2 skewStart - k - 1, section by section; the
        // sample after them, left by section k - 1, is what it takes next.
        for (int s = 0; s < 2 * skewStart; ++s)
            line[s] = load (left, right, s);
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
        {
            if (k > 0)
                carry[k - 1] = line[2 * skewStart - k];
            const __m256d d = _mm256_load_pd (w[k].d), p = _mm256_load_pd (w[k].p), e = _mm256_load_pd (w[k].e);
            for (int s = 0; s < 2 * skewStart - k; ++s)
                outputStep (line[s], z[k], d, p, e);
        }
        for (int s = 0; s < 2 * skewStart - N + 1; ++s)
            store (left, right, s, line[s]);

        const int turns = n / 2;
        for (int t = skewStart; t < turns; ++t)
        {
            __m256d in0 = load (left, right, 2 * t), in1 = load (left, right, 2 * t + 1);
#pragma GCC unroll 16
            for (int k = 0; k < N; ++k)
            {
                const __m256d d = _mm256_load_pd (w[k].d), p = _mm256_load_pd (w[k].p), e = _mm256_load_pd (w[k].e);
                outputStep (in0, z[k], d, p, e);
                outputStep (in1, z[k], d, p, e);
                if (k + 1 < N)
                {
                    const __m256d next = carry[k];
                    carry[k] = in1;
                    in1 = in0;
                    in0 = next;
                }
                else
                {
                    store (left, right, 2 * t - k, in0);
                    store (left, right, 2 * t - k + 1, in1);
                }
            }
        }

        // End: section k takes its samples from 2 turns - k on, section by section.
        const int base = 2 * turns - N + 1;
        for (int s = 2 * turns; s < n; ++s)
            line[s - base] = load (left, right, s);
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
        {
            if (k > 0)
                line[2 * turns - k - base] = carry[k - 1];
            const __m256d d = _mm256_load_pd (w[k].d), p = _mm256_load_pd (w[k].p), e = _mm256_load_pd (w[k].e);
            for (int s = 2 * turns - k; s < n; ++s)
                outputStep (line[s - base], z[k], d, p, e);
        }
        for (int s = base; s < n; ++s)
            store (left, right, s, line[s - base]);
        i = n;
    }
    for (; i + 2 <= n; i += 2)
    {
        __m256d y0 = load (left, right, i), y1 = load (left, right, i + 1);
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
        {
            const __m256d d = _mm256_load_pd (w[k].d), p = _mm256_load_pd (w[k].p), e = _mm256_load_pd (w[k].e);
            outputStep (y0, z[k], d, p, e);
            outputStep (y1, z[k], d, p, e);
        }
        store (left, right, i, y0);
        store (left, right, i + 1, y1);
    }
    for (; i < n; ++i)
    {
        __m256d y = load (left, right, i);
#pragma GCC unroll 16
        for (int k = 0; k < N; ++k)
            outputStep (y, z[k], _mm256_load_pd (w[k].d), _mm256_load_pd (w[k].p), _mm256_load_pd (w[k].e));
        store (left, right, i, y);
    }

    for (int k = 0; k < N; ++k)
        state[k] = z[k];
}

template <int... Ns>
bool dispatch (int count, const WideStep* w, __m256d* state, float* left, float* right, int n, std::integer_sequence<int, Ns...>)
{
    bool ran = false;
    ((count == Ns + 1 ? (runSections<Ns + 1> (w, state, left, right, n), ran = true) : false), ...);
    return ran;
}

template <int... Ns>
bool dispatch (int count, const OutputStep* w, __m256d* state, float* left, float* right, int n, std::integer_sequence<int, Ns...>)
{
    bool ran = false;
    ((count == Ns + 1 ? (runOutputSections<Ns + 1> (w, state, left, right, n), ran = true) : false), ...);
    return ran;
}

const bool cpuCanRun = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
} // namespace

bool SvfCascade::isAvailable() noexcept
{
#if BRIMVALE_SVF_CASCADE_AVX2
    return cpuCanRun;
#else
    return false;
#endif
}

namespace
{
#if BRIMVALE_SVF_CASCADE_AVX2
double flushed (double v) noexcept
{
    return v > -1e-30 && v < 1e-30 ? 0.0 : v;
}
#endif
} // namespace

bool SvfCascade::runStereo (const SvfSection* sections, int count, float* left, float* right, int n) noexcept
{
#if BRIMVALE_SVF_CASCADE_AVX2
    if (! cpuCanRun || count < 0 || count > maxSections)
        return false;
    if (count == 0 || n <= 0)
        return true;

    // Each section in its output's own coordinates takes five operations a sample instead of
    // eight; a section whose output hides one of its memories runs the state equations, and
    // then so do all of them.
    OutputStep w[maxSections];
    Basis basis[maxSections];
    for (int k = 0; k < count; ++k)
        if (! toOutputForm (*sections[k].step, w[k], basis[k]))
            return runStereoStateEquations (sections, count, left, right, n);

    alignas (32) double state[maxSections][4];
    for (int k = 0; k < count; ++k)
    {
        const auto& b = basis[k];
        const SvfState* channel[2] { sections[k].left, sections[k].right };
        for (int c = 0; c < 2; ++c)
        {
            state[k][2 * c] = b.t11 * channel[c]->s1 + b.t12 * channel[c]->s2;
            state[k][2 * c + 1] = b.t21 * channel[c]->s1 + b.t22 * channel[c]->s2;
        }
    }

    dispatch (count, w, reinterpret_cast<__m256d*> (state), left, right, n, std::make_integer_sequence<int, maxSections>());

    for (int k = 0; k < count; ++k)
    {
        const auto& b = basis[k];
        SvfState* channel[2] { sections[k].left, sections[k].right };
        for (int c = 0; c < 2; ++c)
        {
            const double z1 = state[k][2 * c], z2 = state[k][2 * c + 1];
            channel[c]->s1 = flushed (b.i11 * z1 + b.i12 * z2);
            channel[c]->s2 = flushed (b.i21 * z1 + b.i22 * z2);
        }
    }
    return true;
#else
    (void) sections;
    (void) count;
    (void) left;
    (void) right;
    (void) n;
    return false;
#endif
}

bool SvfCascade::runStereoStateEquations (const SvfSection* sections, int count, float* left, float* right, int n) noexcept
{
#if BRIMVALE_SVF_CASCADE_AVX2
    if (! cpuCanRun || count < 0 || count > maxSections)
        return false;
    if (count == 0 || n <= 0)
        return true;

    WideStep w[maxSections];
    alignas (32) double state[maxSections][4];
    for (int k = 0; k < count; ++k)
    {
        const auto& t = *sections[k].step;
        const double c[4] { t.c1, t.c2, t.c1, t.c2 }, a[4] { t.a11, t.a22, t.a11, t.a22 };
        const double x[4] { t.a12, t.a21, t.a12, t.a21 }, b[4] { t.b1, t.b2, t.b1, t.b2 };
        for (int j = 0; j < 4; ++j)
        {
            w[k].c[j] = c[j];
            w[k].a[j] = a[j];
            w[k].x[j] = x[j];
            w[k].b[j] = b[j];
            w[k].d[j] = t.d;
        }
        state[k][0] = sections[k].left->s1;
        state[k][1] = sections[k].left->s2;
        state[k][2] = sections[k].right->s1;
        state[k][3] = sections[k].right->s2;
    }

    dispatch (count, w, reinterpret_cast<__m256d*> (state), left, right, n, std::make_integer_sequence<int, maxSections>());

    for (int k = 0; k < count; ++k)
    {
        sections[k].left->s1 = flushed (state[k][0]);
        sections[k].left->s2 = flushed (state[k][1]);
        sections[k].right->s1 = flushed (state[k][2]);
        sections[k].right->s2 = flushed (state[k][3]);
    }
    return true;
#else
    (void) sections;
    (void) count;
    (void) left;
    (void) right;
    (void) n;
    return false;
#endif
}

} // namespace Dsp
