#include "dsp/HalfBandOversampler.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMVALE_HALFBAND_AVX2 1
#endif

namespace
{
#if BRIMVALE_HALFBAND_AVX2
const bool cpuCanRunWide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");

/** out[i] = gain * sum over k of taps[k] src[i + k], for i below count, each sum one chain of
    fused multiply-adds in the order of k: thirty-two outputs a turn in four registers (so that
    four chains run side by side), then eight, then one, all rounded alike. */
__attribute__ ((target ("avx2,fma"))) void convolveWide (const float* taps, int length, const float* src, float* out, int count,
                                                         float gain) noexcept
{
    const __m256 g = _mm256_set1_ps (gain);
    int i = 0;
    for (; i + 32 <= count; i += 32)
    {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        const float* x = src + i;
        for (int k = 0; k < length; ++k)
        {
            const __m256 t = _mm256_broadcast_ss (taps + k);
            a0 = _mm256_fmadd_ps (t, _mm256_loadu_ps (x + k), a0);
            a1 = _mm256_fmadd_ps (t, _mm256_loadu_ps (x + k + 8), a1);
            a2 = _mm256_fmadd_ps (t, _mm256_loadu_ps (x + k + 16), a2);
            a3 = _mm256_fmadd_ps (t, _mm256_loadu_ps (x + k + 24), a3);
        }
        _mm256_storeu_ps (out + i, _mm256_mul_ps (g, a0));
        _mm256_storeu_ps (out + i + 8, _mm256_mul_ps (g, a1));
        _mm256_storeu_ps (out + i + 16, _mm256_mul_ps (g, a2));
        _mm256_storeu_ps (out + i + 24, _mm256_mul_ps (g, a3));
    }
    for (; i + 8 <= count; i += 8)
    {
        __m256 a = _mm256_setzero_ps();
        for (int k = 0; k < length; ++k)
            a = _mm256_fmadd_ps (_mm256_broadcast_ss (taps + k), _mm256_loadu_ps (src + i + k), a);
        _mm256_storeu_ps (out + i, _mm256_mul_ps (g, a));
    }
    for (; i < count; ++i)
    {
        __m128 a = _mm_setzero_ps();
        for (int k = 0; k < length; ++k)
            a = _mm_fmadd_ss (_mm_load_ss (taps + k), _mm_load_ss (src + i + k), a);
        _mm_store_ss (out + i, _mm_mul_ss (_mm_set_ss (gain), a));
    }
}

/** out[i] = gain * src[i], for i below n. */
__attribute__ ((target ("avx2"))) void scaleWide (const float* src, float gain, float* out, int n) noexcept
{
    const __m256 g = _mm256_set1_ps (gain);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, _mm256_mul_ps (g, _mm256_loadu_ps (src + i)));
    for (; i < n; ++i)
        out[i] = gain * src[i];
}

/** out[i] += more[i], for i below n. */
__attribute__ ((target ("avx2"))) void addWide (const float* more, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, _mm256_add_ps (_mm256_loadu_ps (out + i), _mm256_loadu_ps (more + i)));
    for (; i < n; ++i)
        out[i] += more[i];
}

/** even[i] = in[2i], odd[i] = in[2i + 1], for i below n. */
__attribute__ ((target ("avx2"))) void deinterleaveWide (const float* in, float* even, float* odd, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_loadu_ps (in + 2 * i), b = _mm256_loadu_ps (in + 2 * i + 8);
        // (a0 a2 b0 b2 | a4 a6 b4 b6), then its quarters in the order 0 2 1 3.
        const __m256 e = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), o = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        _mm256_storeu_ps (even + i, _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (e), _MM_SHUFFLE (3, 1, 2, 0))));
        _mm256_storeu_ps (odd + i, _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (o), _MM_SHUFFLE (3, 1, 2, 0))));
    }
    for (; i < n; ++i)
    {
        even[i] = in[2 * i];
        odd[i] = in[2 * i + 1];
    }
}

/** out[2i] = even[i], out[2i + 1] = odd[i], for i below n. */
__attribute__ ((target ("avx2"))) void interleaveWide (const float* even, const float* odd, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 e = _mm256_loadu_ps (even + i), o = _mm256_loadu_ps (odd + i);
        const __m256 low = _mm256_unpacklo_ps (e, o), high = _mm256_unpackhi_ps (e, o);
        _mm256_storeu_ps (out + 2 * i, _mm256_permute2f128_ps (low, high, 0x20));
        _mm256_storeu_ps (out + 2 * i + 8, _mm256_permute2f128_ps (low, high, 0x31));
    }
    for (; i < n; ++i)
    {
        out[2 * i] = even[i];
        out[2 * i + 1] = odd[i];
    }
}
#endif

/** out[i * stride] = gain * sum over k of taps[k] src[i + k], for i below count: four outputs
    at a time, each with its own sum, so the compiler can keep them side by side. */
void convolve (const float* taps, int length, const float* src, float* out, int stride, int count, float gain, bool add = false) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // Four neighbouring outputs in the lanes of one register.
    const __m128 g = _mm_set1_ps (gain);
    for (; i + 4 <= count; i += 4)
    {
        __m128 a = _mm_setzero_ps();
        const float* x = src + i;
        for (int k = 0; k < length; ++k)
            a = _mm_add_ps (a, _mm_mul_ps (_mm_set1_ps (taps[k]), _mm_loadu_ps (x + k)));
        a = _mm_mul_ps (a, g);
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, a);
        for (int j = 0; j < 4; ++j)
            out[(i + j) * stride] = (add ? out[(i + j) * stride] : 0.0f) + lanes[j];
    }
#endif
    for (; i + 4 <= count; i += 4)
    {
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        const float* x = src + i;
        for (int k = 0; k < length; ++k)
        {
            const float t = taps[k];
            a0 += t * x[k];
            a1 += t * x[k + 1];
            a2 += t * x[k + 2];
            a3 += t * x[k + 3];
        }
        float* y = out + i * stride;
        y[0] = (add ? y[0] : 0.0f) + gain * a0;
        y[stride] = (add ? y[stride] : 0.0f) + gain * a1;
        y[2 * stride] = (add ? y[2 * stride] : 0.0f) + gain * a2;
        y[3 * stride] = (add ? y[3 * stride] : 0.0f) + gain * a3;
    }
    for (; i < count; ++i)
    {
        float a = 0.0f;
        for (int k = 0; k < length; ++k)
            a += taps[k] * src[i + k];
        out[i * stride] = (add ? out[i * stride] : 0.0f) + gain * a;
    }
}
} // namespace

HalfBandOversampler::HalfBandOversampler() = default;

void HalfBandOversampler::Stage::design (float transitionWidth, float stopbandDb, int extraDelay)
{
    auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    std::vector<float> h ((size_t) extraDelay, 0.0f);
    const float* raw = coefficients->getRawCoefficients();
    h.insert (h.end(), raw, raw + coefficients->getFilterOrder() + 1);
    // The filter's delay: its centre (an odd-length symmetric filter), plus the padding.
    delay = (int) (coefficients->getFilterOrder() / 2) + extraDelay;
    if (h.size() % 2 != 0)
        h.push_back (0.0f);
    length = (int) h.size() / 2;
    evenTaps.assign ((size_t) length, 0.0f);
    oddTaps.assign ((size_t) length, 0.0f);
    for (int j = 0; j < length; ++j)
    {
        evenTaps[(size_t) (length - 1 - j)] = h[(size_t) (2 * j)];
        oddTaps[(size_t) (length - 1 - j)] = h[(size_t) (2 * j + 1)];
    }
    // In a half-band filter every other tap is 0 but the centre: that phase is a plain delay.
    const auto single = [this] (const std::vector<float>& taps, Tap& tap) {
        int nonZero = 0;
        for (int k = 0; k < length; ++k)
            if (taps[(size_t) k] != 0.0f)
                tap = { k, taps[(size_t) k] }, ++nonZero;
        return nonZero == 1;
    };
    evenIsDelay = single (evenTaps, evenDelay);
    oddIsDelay = single (oddTaps, oddDelay);
}

void HalfBandOversampler::Stage::allocate (int maxInput)
{
    for (auto& c : channels)
    {
        c.upHistory.assign ((size_t) (length + maxInput), 0.0f);
        c.downEven.assign ((size_t) (length + maxInput + 1), 0.0f);
        c.downOdd.assign ((size_t) (length + maxInput + 1), 0.0f);
    }
    for (auto& p : phaseOut)
        p.assign ((size_t) (wide ? maxInput : 0), 0.0f);
}

void HalfBandOversampler::Stage::reset() noexcept
{
    for (auto& c : channels)
        for (auto* v : { &c.upHistory, &c.downEven, &c.downOdd })
            std::fill (v->begin(), v->end(), 0.0f);
}

void HalfBandOversampler::Stage::run (bool isDelay, Tap tap, const std::vector<float>& taps, const float* src, float* out, int stride, int n,
                                      float gain, bool add) const noexcept
{
    if (! isDelay)
    {
        convolve (taps.data(), length, src, out, stride, n, gain, add);
        return;
    }
    const float g = gain * tap.value;
    for (int i = 0; i < n; ++i)
        out[i * stride] = (add ? out[i * stride] : 0.0f) + g * src[i + tap.index];
}

void HalfBandOversampler::Stage::runPhase (bool isDelay, Tap tap, const std::vector<float>& taps, const float* src, float* out, int n,
                                           float gain) const noexcept
{
#if BRIMVALE_HALFBAND_AVX2
    if (isDelay)
        scaleWide (src + tap.index, gain * tap.value, out, n);
    else
        convolveWide (taps.data(), length, src, out, n, gain);
#else
    if (isDelay)
    {
        const float g = gain * tap.value;
        for (int i = 0; i < n; ++i)
            out[i] = g * src[i + tap.index];
        return;
    }
    convolve (taps.data(), length, src, out, 1, n, gain);
#endif
}

void HalfBandOversampler::Stage::up (int channel, const float* in, float* out, int n) noexcept
{
    // X = [length history, input]: output 2i + p = 2 sum_j h[2j + p] x[i - j], and x[i - j]
    // is X[i + 1 + k] for the reversed tap k = length - 1 - j.
    auto& X = channels[channel].upHistory;
    std::copy (in, in + n, X.begin() + length);
#if BRIMVALE_HALFBAND_AVX2
    if (wide)
    {
        // Each phase side by side, then woven into the output.
        runPhase (evenIsDelay, evenDelay, evenTaps, X.data() + 1, phaseOut[0].data(), n, 2.0f);
        runPhase (oddIsDelay, oddDelay, oddTaps, X.data() + 1, phaseOut[1].data(), n, 2.0f);
        interleaveWide (phaseOut[0].data(), phaseOut[1].data(), out, n);
    }
    else
#endif
    {
        run (evenIsDelay, evenDelay, evenTaps, X.data() + 1, out, 2, n, 2.0f, false);
        run (oddIsDelay, oddDelay, oddTaps, X.data() + 1, out + 1, 2, n, 2.0f, false);
    }
    std::copy (X.begin() + n, X.begin() + n + length, X.begin());
}

void HalfBandOversampler::Stage::down (int channel, const float* in, float* out, int n) noexcept
{
    // Output i = sum_j h[2j] v[2i - 2j] + h[2j + 1] v[2i - 2j - 1]: the even inputs with one
    // more step of history than the odd ones.
    auto& E = channels[channel].downEven;
    auto& O = channels[channel].downOdd;
#if BRIMVALE_HALFBAND_AVX2
    if (wide)
    {
        deinterleaveWide (in, E.data() + length, O.data() + length, n);
        runPhase (evenIsDelay, evenDelay, evenTaps, E.data() + 1, out, n, 1.0f);
        float* odd = phaseOut[0].data();
        runPhase (oddIsDelay, oddDelay, oddTaps, O.data(), odd, n, 1.0f);
        addWide (odd, out, n);
    }
    else
#endif
    {
        for (int i = 0; i < n; ++i)
        {
            E[(size_t) (length + i)] = in[2 * i];
            O[(size_t) (length + i)] = in[2 * i + 1];
        }
        run (evenIsDelay, evenDelay, evenTaps, E.data() + 1, out, 1, n, 1.0f, false);
        run (oddIsDelay, oddDelay, oddTaps, O.data(), out, 1, n, 1.0f, true);
    }
    std::copy (E.begin() + n, E.begin() + n + length, E.begin());
    std::copy (O.begin() + n, O.begin() + n + length, O.begin());
}

bool HalfBandOversampler::wideIsAvailable() noexcept
{
#if BRIMVALE_HALFBAND_AVX2
    return cpuCanRunWide;
#else
    return false;
#endif
}

void HalfBandOversampler::prepare (int newMaxBlock, bool allowWide)
{
    maxBlock = juce::jmax (1, newMaxBlock);
    wide = allowWide && wideIsAvailable();
    first.wide = second.wide = wide;
    first.design (0.07f, -80.0f, 0);
    // The second stage's delay, twice over at four times the rate, must be a whole number of
    // input samples: padded by one tap when its centre is odd.
    second.design (0.3f, -80.0f, 0);
    if ((2 * second.delay) % factor != 0)
        second.design (0.3f, -80.0f, 1);
    first.allocate (maxBlock);
    second.allocate (2 * maxBlock);
    for (int c = 0; c < 2; ++c)
    {
        middle[c].assign ((size_t) (2 * maxBlock), 0.0f);
        oversampled[c].assign ((size_t) (4 * maxBlock), 0.0f);
    }
    latency = (2 * first.delay) / 2 + (2 * second.delay) / factor;
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    first.reset();
    second.reset();
}

void HalfBandOversampler::up (const float* left, const float* right, int n) noexcept
{
    const float* in[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        first.up (c, in[c], middle[c].data(), n);
        second.up (c, middle[c].data(), oversampled[c].data(), 2 * n);
    }
}

void HalfBandOversampler::down (float* left, float* right, int n) noexcept
{
    float* out[2] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        second.down (c, oversampled[c].data(), middle[c].data(), 2 * n);
        first.down (c, middle[c].data(), out[c], n);
    }
}
