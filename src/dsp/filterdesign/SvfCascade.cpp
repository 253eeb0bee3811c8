#include "dsp/filterdesign/SvfCascade.h"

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

template <int... Ns>
bool dispatch (int count, const WideStep* w, __m256d* state, float* left, float* right, int n, std::integer_sequence<int, Ns...>)
{
    bool ran = false;
    ((count == Ns + 1 ? (runSections<Ns + 1> (w, state, left, right, n), ran = true) : false), ...);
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

bool SvfCascade::runStereo (const SvfSection* sections, int count, float* left, float* right, int n) noexcept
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

    auto flushed = [] (double v) { return v > -1e-30 && v < 1e-30 ? 0.0 : v; };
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
