/*
 * Convolves blocks by summing a direct FIR over the first taps with FFT stages that add their
 * results to a ring ahead of time. process cuts each call at frame boundaries, stores the input in
 * a short history and a ring, emits what the output ring holds plus the direct taps, and calls
 * runStages at each completed frame. There slice accumulates products of older spectra, and at a
 * period's end compute transforms the newest input, adds partition 0 and writes the next N output
 * samples. The running sample count clock ties these together: it gives both ring positions, the
 * frame phase and each stage's place in its period. The constructor does all allocation and
 * planning, so the per-block path works in memory that already exists.
 */
#include "dsp/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMVALE_CONVOLVER_AVX2 1
#endif

namespace
{
using FVO = juce::FloatVectorOperations;

// Counts doublings from 1, so 256 gives 8. A value that is not a power of two is rounded up to the
// next order; the constructor passes 2N, which is a power of two for every stage.
int log2Of (int powerOfTwo)
{
    int order = 0;
    while ((1 << order) < powerOfTwo)
        ++order;
    return order;
}

/** dest += a * b for split complex arrays of n bins. */
void multiplyAdd (float* destRe, float* destIm, const float* aRe, const float* aIm, const float* bRe, const float* bIm, int n) noexcept
{
    // k is shared with the scalar loop below, which finishes the bins left over from groups of
    // four. Bin counts here are N + 1, so one bin is always left: 129 bins make 32 groups and a
    // last scalar bin.
    int k = 0;
#if defined(__SSE2__)
    // One pass over the six arrays (the arrays start at any bin, so the loads are unaligned).
    for (; k + 4 <= n; k += 4)
    {
        const __m128 ar = _mm_loadu_ps (aRe + k), ai = _mm_loadu_ps (aIm + k);
        const __m128 br = _mm_loadu_ps (bRe + k), bi = _mm_loadu_ps (bIm + k);
        const __m128 re = _mm_sub_ps (_mm_mul_ps (ar, br), _mm_mul_ps (ai, bi));
        const __m128 im = _mm_add_ps (_mm_mul_ps (ar, bi), _mm_mul_ps (ai, br));
        _mm_storeu_ps (destRe + k, _mm_add_ps (_mm_loadu_ps (destRe + k), re));
        _mm_storeu_ps (destIm + k, _mm_add_ps (_mm_loadu_ps (destIm + k), im));
    }
#endif
    for (; k < n; ++k)
    {
        destRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        destIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

/** y[i] += sum over m of taps[m] x[i - m], for i in 0 .. n-1 (x[-m] are the past samples). */
void directTaps (float* y, const float* x, const float* taps, int numTaps, int n) noexcept
{
    // The caller must provide numTaps - 1 readable samples before x, since output 0 already
    // reaches back to x[-(numTaps - 1)]. y is added to, not overwritten, so it has to hold valid
    // data on entry.
    int i = 0;
#if defined(__SSE2__)
    // Four outputs at a time, with four partial sums so that the additions do not wait on
    // each other.
    for (; i + 4 <= n; i += 4)
    {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
        const float* xi = x + i;
        int m = 0;
        for (; m + 4 <= numTaps; m += 4)
        {
            // Each tap is spread over four lanes and multiplied by four consecutive inputs, so
            // lane j collects taps[m] * x[i + j - m]. Moving on by one tap shifts the load one
            // sample further into the past.
            s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_set1_ps (taps[m]), _mm_loadu_ps (xi - m)));
            s1 = _mm_add_ps (s1, _mm_mul_ps (_mm_set1_ps (taps[m + 1]), _mm_loadu_ps (xi - m - 1)));
            s2 = _mm_add_ps (s2, _mm_mul_ps (_mm_set1_ps (taps[m + 2]), _mm_loadu_ps (xi - m - 2)));
            s3 = _mm_add_ps (s3, _mm_mul_ps (_mm_set1_ps (taps[m + 3]), _mm_loadu_ps (xi - m - 3)));
        }
        for (; m < numTaps; ++m)
            s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_set1_ps (taps[m]), _mm_loadu_ps (xi - m)));
        const __m128 sum = _mm_add_ps (_mm_add_ps (s0, s1), _mm_add_ps (s2, s3));
        _mm_storeu_ps (y + i, _mm_add_ps (_mm_loadu_ps (y + i), sum));
    }
#endif
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int m = 0; m < numTaps; ++m)
            sum += taps[m] * x[i - m];
        y[i] += sum;
    }
}
/** Interleaves n samples of left and right (null: silence) into complex points. */
void interleave (std::complex<float>* out, const float* left, const float* right, int n) noexcept
{
    auto* o = reinterpret_cast<float*> (out);
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i);
        // A null right channel gives zero imaginary parts, so a mono signal goes through the same
        // complex transform as a pair.
        const __m128 r = right != nullptr ? _mm_loadu_ps (right + i) : _mm_setzero_ps();
        _mm_storeu_ps (o + 2 * i, _mm_unpacklo_ps (l, r));
        _mm_storeu_ps (o + 2 * i + 4, _mm_unpackhi_ps (l, r));
    }
#endif
    for (; i < n; ++i)
    {
        o[2 * i] = left[i];
        o[2 * i + 1] = right != nullptr ? right[i] : 0.0f;
    }
}

/** The two real signals' half spectra (bins 0 .. size / 2) from the spectrum z of the pair
    left + i right: L = (Z[k] + conj Z[-k]) / 2, R = (Z[k] - conj Z[-k]) / 2i. */
void separatePair (const std::complex<float>* z, int size, float* lRe, float* lIm, float* rRe, float* rIm) noexcept
{
    const int bins = size / 2 + 1;
    auto one = [&] (int k) {
        const auto a = z[k];
        // The mask turns index size into 0 for k = 0, because bin 0 is its own mirror; this needs
        // size to be a power of two. For size 256, bin 1 pairs with bin 255 and bin 128 with
        // itself.
        const auto b = std::conj (z[(size - k) & (size - 1)]);
        const auto sum = a + b, diff = a - b;
        lRe[k] = 0.5f * sum.real();
        lIm[k] = 0.5f * sum.imag();
        rRe[k] = 0.5f * diff.imag();
        rIm[k] = -0.5f * diff.real();
    };
    // Bin 0 is done apart because its mirror is z[0], not z[size]. The vector loop loads mirrors
    // up to z[size - k], which stays inside the array only from k = 1 on.
    one (0);
    int k = 1;
#if defined(__SSE2__)
    const auto* f = reinterpret_cast<const float*> (z);
    const __m128 half = _mm_set1_ps (0.5f), minusHalf = _mm_set1_ps (-0.5f);
    for (; k + 4 <= bins; k += 4)
    {
        // Z[k .. k+3] and Z[-k .. -(k+3)], each split into real and imaginary lanes.
        const __m128 a0 = _mm_loadu_ps (f + 2 * k), a1 = _mm_loadu_ps (f + 2 * k + 4);
        const __m128 b0 = _mm_loadu_ps (f + 2 * (size - k - 3)), b1 = _mm_loadu_ps (f + 2 * (size - k - 1));
        const __m128 ar = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 ai = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (3, 1, 3, 1));
        // The mirrored bins lie in memory in descending order relative to k, so these shuffles
        // also reverse them: the lanes become size - k, size - k - 1, size - k - 2, size - k - 3.
        // The conjugation is not applied here; it shows as the swapped signs of bi in the sums
        // below.
        const __m128 br = _mm_shuffle_ps (b1, b0, _MM_SHUFFLE (0, 2, 0, 2));
        const __m128 bi = _mm_shuffle_ps (b1, b0, _MM_SHUFFLE (1, 3, 1, 3));
        _mm_storeu_ps (lRe + k, _mm_mul_ps (half, _mm_add_ps (ar, br)));
        _mm_storeu_ps (lIm + k, _mm_mul_ps (half, _mm_sub_ps (ai, bi)));
        _mm_storeu_ps (rRe + k, _mm_mul_ps (half, _mm_add_ps (ai, bi)));
        _mm_storeu_ps (rIm + k, _mm_mul_ps (minusHalf, _mm_sub_ps (ar, br)));
    }
#endif
    for (; k < bins; ++k)
        one (k);
}

/** The spectrum of the pair yl + i yr over the whole circle of size points, from the two
    real signals' half spectra a (left) and b (right). */
void joinPair (std::complex<float>* z, int size, const float* aRe, const float* aIm, const float* bRe, const float* bIm) noexcept
{
    const int bins = size / 2 + 1;
    auto* f = reinterpret_cast<float*> (z);
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= bins; k += 4)
    {
        // Multiplying the right spectrum by i turns (bRe + i bIm) into (-bIm + i bRe), which is
        // why the right imaginary part is subtracted from the real lane and the right real part
        // added to the imaginary one.
        const __m128 re = _mm_sub_ps (_mm_loadu_ps (aRe + k), _mm_loadu_ps (bIm + k));
        const __m128 im = _mm_add_ps (_mm_loadu_ps (aIm + k), _mm_loadu_ps (bRe + k));
        _mm_storeu_ps (f + 2 * k, _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (f + 2 * k + 4, _mm_unpackhi_ps (re, im));
    }
#endif
    for (; k < bins; ++k)
        z[k] = { aRe[k] - bIm[k], aIm[k] + bRe[k] };

    // The upper half mirrors the lower: point k takes bin m = size - k.
    k = bins;
#if defined(__SSE2__)
    for (; k + 4 <= size; k += 4)
    {
        const int m = size - k - 3; // bins m .. m+3 serve points k+3 .. k
        auto reversed = [] (__m128 v) { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); };
        const __m128 ar = reversed (_mm_loadu_ps (aRe + m)), ai = reversed (_mm_loadu_ps (aIm + m));
        const __m128 br = reversed (_mm_loadu_ps (bRe + m)), bi = reversed (_mm_loadu_ps (bIm + m));
        const __m128 re = _mm_add_ps (ar, bi), im = _mm_sub_ps (br, ai);
        _mm_storeu_ps (f + 2 * k, _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (f + 2 * k + 4, _mm_unpackhi_ps (re, im));
    }
#endif
    for (; k < size; ++k)
    {
        const int m = size - k;
        z[k] = { aRe[m] + bIm[m], bRe[m] - aIm[m] };
    }
}

/** out[i] += scale * (the real or imaginary part of z[i]), for i in 0 .. n-1. */
void addScaledPart (float* out, const std::complex<float>* z, int n, float scale, bool imaginary) noexcept
{
    // Starting one float later makes the even positions hold imaginary parts, so one shuffle
    // serves both cases. With imaginary set, the last vector load reaches one float past z[n - 1],
    // so the memory has to continue there; in compute, freqData follows timeData directly in the
    // same storage.
    const auto* f = reinterpret_cast<const float*> (z) + (imaginary ? 1 : 0);
    int i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps (scale);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 p0 = _mm_loadu_ps (f + 2 * i), p1 = _mm_loadu_ps (f + 2 * i + 4);
        const __m128 part = _mm_shuffle_ps (p0, p1, _MM_SHUFFLE (2, 0, 2, 0));
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), _mm_mul_ps (g, part)));
    }
#endif
    for (; i < n; ++i)
        out[i] += scale * f[2 * i];
}

#if BRIMVALE_CONVOLVER_AVX2
/** multiplyAdd with eight bins a step and fused multiply-adds. */
__attribute__ ((target ("avx2,fma"))) void multiplyAddWide (float* destRe, float* destIm, const float* aRe, const float* aIm, const float* bRe, const float* bIm, int n) noexcept
{
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        const __m256 ar = _mm256_loadu_ps (aRe + k), ai = _mm256_loadu_ps (aIm + k);
        const __m256 br = _mm256_loadu_ps (bRe + k), bi = _mm256_loadu_ps (bIm + k);
        // The products with ai go into the loaded destination first and those with ar are fused on
        // top, so each bin takes four fused operations. There are fewer rounding steps than in the
        // SSE2 version, so the last bits of the two can differ.
        const __m256 re = _mm256_fnmadd_ps (ai, bi, _mm256_loadu_ps (destRe + k));
        const __m256 im = _mm256_fmadd_ps (ai, br, _mm256_loadu_ps (destIm + k));
        _mm256_storeu_ps (destRe + k, _mm256_fmadd_ps (ar, br, re));
        _mm256_storeu_ps (destIm + k, _mm256_fmadd_ps (ar, bi, im));
    }
    for (; k < n; ++k)
    {
        destRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        destIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

/** directTaps with sixteen outputs a step (two registers, four taps each in its own sum). */
__attribute__ ((target ("avx2,fma"))) void directTapsWide (float* y, const float* x, const float* taps, int numTaps, int n) noexcept
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        // The a sums build outputs i to i + 7 and the b sums i + 8 to i + 15. Splitting each over
        // four accumulators keeps one fused add from having to wait for the one just before it.
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
        const float* xi = x + i;
        int m = 0;
        for (; m + 4 <= numTaps; m += 4)
        {
            const __m256 t0 = _mm256_broadcast_ss (taps + m), t1 = _mm256_broadcast_ss (taps + m + 1);
            const __m256 t2 = _mm256_broadcast_ss (taps + m + 2), t3 = _mm256_broadcast_ss (taps + m + 3);
            a0 = _mm256_fmadd_ps (t0, _mm256_loadu_ps (xi - m), a0);
            b0 = _mm256_fmadd_ps (t0, _mm256_loadu_ps (xi + 8 - m), b0);
            a1 = _mm256_fmadd_ps (t1, _mm256_loadu_ps (xi - m - 1), a1);
            b1 = _mm256_fmadd_ps (t1, _mm256_loadu_ps (xi + 8 - m - 1), b1);
            a2 = _mm256_fmadd_ps (t2, _mm256_loadu_ps (xi - m - 2), a2);
            b2 = _mm256_fmadd_ps (t2, _mm256_loadu_ps (xi + 8 - m - 2), b2);
            a3 = _mm256_fmadd_ps (t3, _mm256_loadu_ps (xi - m - 3), a3);
            b3 = _mm256_fmadd_ps (t3, _mm256_loadu_ps (xi + 8 - m - 3), b3);
        }
        for (; m < numTaps; ++m)
        {
            const __m256 t0 = _mm256_broadcast_ss (taps + m);
            a0 = _mm256_fmadd_ps (t0, _mm256_loadu_ps (xi - m), a0);
            b0 = _mm256_fmadd_ps (t0, _mm256_loadu_ps (xi + 8 - m), b0);
        }
        const __m256 a = _mm256_add_ps (_mm256_add_ps (a0, a1), _mm256_add_ps (a2, a3));
        const __m256 b = _mm256_add_ps (_mm256_add_ps (b0, b1), _mm256_add_ps (b2, b3));
        _mm256_storeu_ps (y + i, _mm256_add_ps (_mm256_loadu_ps (y + i), a));
        _mm256_storeu_ps (y + i + 8, _mm256_add_ps (_mm256_loadu_ps (y + i + 8), b));
    }
    // Up to fifteen remaining outputs go to the narrower kernel. Passing x + i keeps the earlier
    // samples reachable as its history.
    if (i < n)
        directTaps (y + i, x + i, taps, numTaps, n - i);
}

// Both features are required because the wide kernels are compiled for both; running them on a
// processor that lacks either would raise an illegal instruction. The answer is worked out once,
// at program start.
const bool cpuHasAvx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif

bool wideKernelsAvailable() noexcept
{
#if BRIMVALE_CONVOLVER_AVX2
    return cpuHasAvx2;
#else
    return false;
#endif
}

// Overload that picks the kernel at run time. The leading bool tells it apart from the plain
// version, so the call at its end goes to that one and does not recurse. A build without the wide
// kernels ignores the flag.
void multiplyAdd (bool wide, float* destRe, float* destIm, const float* aRe, const float* aIm, const float* bRe, const float* bIm, int n) noexcept
{
#if BRIMVALE_CONVOLVER_AVX2
    if (wide)
        return multiplyAddWide (destRe, destIm, aRe, aIm, bRe, bIm, n);
#endif
    juce::ignoreUnused (wide);
    multiplyAdd (destRe, destIm, aRe, aIm, bRe, bIm, n);
}

void directTaps (bool wide, float* y, const float* x, const float* taps, int numTaps, int n) noexcept
{
#if BRIMVALE_CONVOLVER_AVX2
    if (wide)
        return directTapsWide (y, x, taps, numTaps, n);
#endif
    juce::ignoreUnused (wide);
    directTaps (y, x, taps, numTaps, n);
}

/** FFTW's single-precision library, opened once when the machine has it. Its planner is not
    thread-safe: plans are made and destroyed under `planning` (never on the audio thread);
    executing a plan is. */
struct Fftw
{
    using Plan = void*;
    Plan (*planDft) (int, void*, void*, int, unsigned) = nullptr;
    void (*execute) (Plan, void*, void*) = nullptr;
    void (*destroy) (Plan) = nullptr;
    std::mutex planning;

    // The function-local static is initialised once, even when several threads arrive together,
    // and the library stays open as long as the instance lives, which keeps the function pointers
    // valid.
    static Fftw& get()
    {
        static Fftw instance;
        return instance;
    }
    // All three entry points are needed. A library that opens but lacks one of the symbols counts
    // as absent, and Transform then uses JUCE's FFT.
    bool available() const noexcept { return planDft != nullptr && execute != nullptr && destroy != nullptr; }

private:
    Fftw()
    {
        if (library.open ("libfftw3f.so.3"))
        {
            planDft = reinterpret_cast<decltype (planDft)> (library.getFunction ("fftwf_plan_dft_1d"));
            execute = reinterpret_cast<decltype (execute)> (library.getFunction ("fftwf_execute_dft"));
            destroy = reinterpret_cast<decltype (destroy)> (library.getFunction ("fftwf_destroy_plan"));
        }
    }
    juce::DynamicLibrary library;
};
} // namespace

// Holds either both FFTW plans or the JUCE fallback, never a mixture. The constructor settles
// which, and the later methods decide by testing fallback alone. The arrays belong to the caller
// and must outlive the object.
class PartitionedConvolver::Transform
{
public:
    /** A transform of size points between the two arrays given (each of size points, kept by
        the caller for the transform's life): forward from `time` into `freq`, inverse back.
        FFTW's plans are made for these very arrays, so it may use its aligned vector code. */
    Transform (int size, std::complex<float>* time, std::complex<float>* freq, bool allowFftw) : n (size)
    {
        // Fetched even when FFTW is not allowed. This also means the library is opened while a
        // convolver is being built, so a later execute on the audio thread finds the instance
        // ready.
        auto& fftw = Fftw::get();
        if (allowFftw && fftw.available())
        {
            constexpr unsigned estimate = 1u << 6;
            const std::lock_guard<std::mutex> lock (fftw.planning);
            // The sign -1 asks FFTW for the forward transform and 1 for the backward one. The
            // estimate flag chooses a plan without running trial transforms, so planning is quick
            // and leaves the arrays' contents alone.
            forward = fftw.planDft (size, time, freq, -1, estimate);
            backward = fftw.planDft (size, freq, time, 1, estimate);
            // One plan without the other is of no use: the one that was made is destroyed and both
            // pointers return to null, which makes the test below create the fallback.
            if (forward == nullptr || backward == nullptr)
                releaseLocked();
        }
        if (forward == nullptr)
            fallback = std::make_unique<juce::dsp::FFT> (log2Of (size));
    }

    ~Transform()
    {
        if (forward != nullptr || backward != nullptr)
        {
            const std::lock_guard<std::mutex> lock (Fftw::get().planning);
            releaseLocked();
        }
    }

    /** The factor the inverse leaves on its output: 1 / size for FFTW's unscaled inverse
        (applied by the caller), 1 for JUCE's, which scales it itself. */
    float inverseScale() const noexcept { return fallback != nullptr ? 1.0f : 1.0f / (float) n; }

    /** freq = the transform of time (time stays). */
    void forwardTransform (std::complex<float>* time, std::complex<float>* freq) noexcept
    {
        if (fallback != nullptr)
            fallback->perform (time, freq, false);
        else
            Fftw::get().execute (forward, time, freq);
    }

    /** time = the inverse transform of freq, times inverseScale() * size. */
    void inverseTransform (std::complex<float>* freq, std::complex<float>* time) noexcept
    {
        if (fallback != nullptr)
            fallback->perform (freq, time, true);
        else
            Fftw::get().execute (backward, freq, time);
    }

private:
    // The caller must already hold the planning mutex. Locking it here would deadlock, since
    // std::mutex is not recursive and both callers own it.
    void releaseLocked()
    {
        auto& fftw = Fftw::get();
        if (forward != nullptr)
            fftw.destroy (forward);
        if (backward != nullptr)
            fftw.destroy (backward);
        forward = backward = nullptr;
    }

    const int n;
    Fftw::Plan forward = nullptr, backward = nullptr;
    std::unique_ptr<juce::dsp::FFT> fallback;
};

PartitionedConvolver::PartitionedConvolver (const juce::AudioBuffer<float>& impulse, double rate, Paths paths)
    : sampleRate (rate), wide (paths == Paths::fastest && wideKernelsAvailable())
{
    impulseLength = juce::jmax (1, impulse.getNumSamples());
    numImpulseChannels = juce::jlimit (1, 2, impulse.getNumChannels());
    headTaps = juce::jmin (headLength, impulseLength);

    // Reads outside the impulse give zero. This pads the last partition of each stage, and makes
    // an empty buffer behave as a single silent tap, matching the minimum length of 1 set above.
    auto tap = [&impulse] (int channel, int index) {
        return index < impulse.getNumSamples() && channel < impulse.getNumChannels() ? impulse.getSample (channel, index) : 0.0f;
    };

    for (int c = 0; c < numImpulseChannels; ++c)
    {
        head[c].resize ((size_t) headTaps);
        for (int i = 0; i < headTaps; ++i)
            head[c][(size_t) i] = tap (c, i);
    }

    // The stages: each starts where the one before ends, at an offset equal to its own
    // partition size.
    int covered = headLength, N = firstPartition;
    // Sizes the stages without allocating their buffers. An impulse of 48000 taps gets 7
    // partitions of 128 at offset 128, 7 of 1024 at offset 1024, then 5 of 8192 at offset 8192,
    // since the 39808 taps left round up to 5 partitions. Coverage ends at 49152 and the excess is
    // zero.
    while (covered < impulseLength)
    {
        Stage s;
        s.N = N;
        s.offset = covered;
        const int remaining = impulseLength - covered;
        const int needed = (remaining + N - 1) / N;
        s.partitions = N >= largestPartition ? needed : juce::jmin (partitionsPerStage, needed);
        s.framesPerPeriod = N / frameLength;
        // The older partitions, all but number 0, divided over the frames of a period and rounded
        // up. With 5 partitions of 8192 there are 64 frames and 4 older partitions, giving 1 a
        // slice: slices 0 to 3 work and the rest find nothing to do. A single partition gives 0.
        s.partitionsPerSlice = (s.partitions - 1 + s.framesPerPeriod - 1) / s.framesPerPeriod;
        covered += s.partitions * N;
        stages.push_back (std::move (s));
        if (N < largestPartition)
            N *= 8;
    }

    int longest = frameLength;
    for (auto& s : stages)
    {
        longest = juce::jmax (longest, s.N);
        const int bins = s.N + 1;
        // 2N points each, both starting on a 64-byte boundary (8 points).
        s.transformStorage.assign ((size_t) (4 * s.N + 8), {});
        auto* base = s.transformStorage.data();
        // Counts how many 8-byte points the storage starts past a 64-byte boundary. An address 16
        // bytes past one gives 2, so 6 points are skipped; the 8 spare points cover the largest
        // skip. freqData is aligned too, because 2N points are a multiple of 64 bytes.
        const auto misalignment = (reinterpret_cast<std::uintptr_t> (base) / sizeof (std::complex<float>)) % 8;
        s.timeData = base + (misalignment == 0 ? 0 : 8 - misalignment);
        s.freqData = s.timeData + 2 * s.N;
        s.fft = std::make_unique<Transform> (2 * s.N, s.timeData, s.freqData, paths == Paths::fastest);
        // Kernel spectra come from JUCE's FFT on either path. Neither library scales its forward
        // transform, so they can be multiplied with input spectra made by FFTW.
        const juce::dsp::FFT kernelTransform (log2Of (2 * s.N));
        for (int c = 0; c < 2; ++c)
        {
            s.accRe[c].assign ((size_t) bins, 0.0f);
            s.accIm[c].assign ((size_t) bins, 0.0f);
        }
        std::vector<float> work ((size_t) (4 * s.N), 0.0f);

        for (int c = 0; c < numImpulseChannels; ++c)
        {
            s.kernelRe[c].assign ((size_t) (s.partitions * bins), 0.0f);
            s.kernelIm[c].assign ((size_t) (s.partitions * bins), 0.0f);
            for (int p = 0; p < s.partitions; ++p)
            {
                // The transform works in place and leaves spectrum values in the whole buffer, so
                // it is cleared for each partition. The second N samples must be zero: the
                // 2N-point circular convolution then wraps only into the first half of its output,
                // which compute discards.
                std::fill (work.begin(), work.end(), 0.0f);
                const int start = s.offset + p * s.N;
                for (int i = 0; i < s.N; ++i)
                    work[(size_t) i] = tap (c, start + i);
                kernelTransform.performRealOnlyForwardTransform (work.data(), true);
                for (int k = 0; k < bins; ++k)
                {
                    s.kernelRe[c][(size_t) (p * bins + k)] = work[(size_t) (2 * k)];
                    s.kernelIm[c][(size_t) (p * bins + k)] = work[(size_t) (2 * k + 1)];
                }
            }
        }

        for (auto& st : s.state)
        {
            st.fdlRe.assign ((size_t) (s.partitions * bins), 0.0f);
            st.fdlIm.assign ((size_t) (s.partitions * bins), 0.0f);
            st.pendingRe.assign ((size_t) bins, 0.0f);
            st.pendingIm.assign ((size_t) bins, 0.0f);
        }
    }

    // Twice the largest partition lets compute read back 2N input samples and lets a stage write N
    // samples ahead without meeting unread output. The power of two allows wrapping by mask;
    // partitions of 8192 give 16384. With no stages the ring has 256 samples.
    const int ringLength = juce::nextPowerOfTwo (2 * longest);
    inputMask = ringLength - 1;
    outputMask = ringLength - 1;
    for (int c = 0; c < 2; ++c)
    {
        history[c].assign ((size_t) (headLength - 1 + frameLength), 0.0f);
        inputRing[c].assign ((size_t) ringLength, 0.0f);
        outputRing[c].assign ((size_t) ringLength, 0.0f);
    }
}

PartitionedConvolver::~PartitionedConvolver() = default;

// Clearing pendingRe and pendingIm matters as much as clearing the spectra, since a period may be
// half summed. Setting clock to 0 restarts each stage at its first slice, in step with the empty
// sums.
void PartitionedConvolver::clearState() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (history[c].begin(), history[c].end(), 0.0f);
        std::fill (inputRing[c].begin(), inputRing[c].end(), 0.0f);
        std::fill (outputRing[c].begin(), outputRing[c].end(), 0.0f);
    }
    for (auto& s : stages)
        for (auto& st : s.state)
        {
            std::fill (st.fdlRe.begin(), st.fdlRe.end(), 0.0f);
            std::fill (st.fdlIm.begin(), st.fdlIm.end(), 0.0f);
            std::fill (st.pendingRe.begin(), st.pendingRe.end(), 0.0f);
            std::fill (st.pendingIm.begin(), st.pendingIm.end(), 0.0f);
            st.newest = 0;
        }
    clock = 0;
}

void PartitionedConvolver::process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    const int channels = juce::jmin (2, numChannels);
    int pos = 0;
    while (pos < numSamples)
    {
        // A piece never crosses a frame boundary, so it never wraps either ring.
        const int phase = (int) (clock % frameLength);
        // Shortens the piece to end at the next frame boundary. With clock at 100, a call for 300
        // samples is cut into 28, 128, 128 and 16, and the stages run after the first three.
        const int n = juce::jmin (numSamples - pos, frameLength - phase);
        const int in = (int) (clock & inputMask), out = (int) (clock & outputMask);

        for (int c = 0; c < channels; ++c)
        {
            const float* x = input[c] + pos;
            float* y = output[c] + pos;
            float* past = history[c].data();
            const int k = juce::jmin (c, numImpulseChannels - 1);

            // The input is kept before the output is written (they may be the same samples).
            FVO::copy (inputRing[c].data() + in, x, n);
            FVO::copy (past + headLength - 1, x, n);

            FVO::copy (y, outputRing[c].data() + out, n);
            // Slots are emptied once read because the stages add to them. Without this, the same
            // output would return one ring length later.
            FVO::clear (outputRing[c].data() + out, n);
            // Reads from the history copy instead of x, because with in-place processing the ring
            // copy above has already overwritten the input.
            directTaps (wide, y, past + headLength - 1, head[k].data(), headTaps, n);

            // Moves the last headLength - 1 samples to the front as the past of the next piece.
            // Source and destination can overlap, which std::copy allows here because the
            // destination begins before the source.
            std::copy (past + n, past + n + headLength - 1, past);
        }

        clock += n;
        pos += n;
        // The clock has to advance first: the stages take it as the end of the input received and
        // the time of the next output. The smallest stage writes samples due from that very
        // moment, so this cannot wait for the next call.
        if (clock % frameLength == 0)
            runStages (channels);
    }
}

void PartitionedConvolver::runStages (int channels) noexcept
{
    const juce::int64 frame = clock / frameLength;
    for (auto& s : stages)
    {
        const int k = (int) (frame % s.framesPerPeriod);
        // Slices 0 .. F-2 at the frames inside the period, the last one at its end.
        const int sliceIndex = (k == 0 ? s.framesPerPeriod : k) - 1;
        for (int c = 0; c < channels; ++c)
            slice (s, c, sliceIndex);
        if (k == 0)
            compute (s, channels);
    }
}

void PartitionedConvolver::slice (Stage& s, int channel, int sliceIndex) noexcept
{
    const int bins = s.N + 1;
    // Counting starts at 1 because partition 0 needs input that is not complete until the period
    // ends; compute adds it. Once first passes the partition count, the loop does nothing.
    const int first = 1 + sliceIndex * s.partitionsPerSlice;
    const int last = juce::jmin (s.partitions, first + s.partitionsPerSlice);
    auto& st = s.state[channel];
    const int k = juce::jmin (channel, numImpulseChannels - 1);

    // Partition j meets the spectrum taken j periods before the coming one.
    for (int j = first; j < last; ++j)
    {
        // Steps back from the latest spectrum, adding the partition count so the remainder is not
        // negative. With 7 partitions and newest at 1, partition 3 takes (1 - 2 + 7) % 7 = slot 6.
        // newest has to stay put for the whole period, and it does, since compute alone advances
        // it while processing.
        const int slot = (st.newest - (j - 1) + s.partitions) % s.partitions;
        multiplyAdd (wide, st.pendingRe.data(), st.pendingIm.data(),
                     st.fdlRe.data() + slot * bins, st.fdlIm.data() + slot * bins,
                     s.kernelRe[k].data() + j * bins, s.kernelIm[k].data() + j * bins, bins);
    }
}

void PartitionedConvolver::compute (Stage& s, int channels) noexcept
{
    const int N = s.N, bins = N + 1, size = 2 * N;
    auto* t = s.timeData;
    auto* f = s.freqData;

    // The last 2N input samples of both channels: left real, right imaginary (the ring
    // wraps at most once inside them).
    const int first = (int) ((clock - size) & inputMask);
    const int firstLength = juce::jmin (size, inputMask + 1 - first);
    const float* right = channels > 1 ? inputRing[1].data() : nullptr;
    interleave (t, inputRing[0].data() + first, right != nullptr ? right + first : nullptr, firstLength);
    if (firstLength < size)
        interleave (t + firstLength, inputRing[0].data(), right, size - firstLength);
    s.fft->forwardTransform (t, f);

    // Each channel's spectrum from the pair's; then the sum over the partitions.
    for (int c = 0; c < channels; ++c)
    {
        auto& st = s.state[c];
        // Moves to the oldest slot, which no partition needs any more, so the new spectrum can
        // replace it.
        st.newest = (st.newest + 1) % s.partitions;
    }
    separatePair (f, size,
                  s.state[0].fdlRe.data() + s.state[0].newest * bins, s.state[0].fdlIm.data() + s.state[0].newest * bins,
                  s.state[1].fdlRe.data() + s.state[1].newest * bins, s.state[1].fdlIm.data() + s.state[1].newest * bins);

    for (int c = 0; c < channels; ++c)
    {
        auto& st = s.state[c];
        const int k = juce::jmin (c, numImpulseChannels - 1);
        const float* xRe = st.fdlRe.data() + st.newest * bins;
        const float* xIm = st.fdlIm.data() + st.newest * bins;
        // The slices' sum is copied out so that the pending arrays can be cleared at once for the
        // next period. Adding partition 0 with the fresh spectrum completes the total.
        FVO::copy (s.accRe[c].data(), st.pendingRe.data(), bins);
        FVO::copy (s.accIm[c].data(), st.pendingIm.data(), bins);
        multiplyAdd (wide, s.accRe[c].data(), s.accIm[c].data(), xRe, xIm, s.kernelRe[k].data(), s.kernelIm[k].data(), bins);
        FVO::clear (st.pendingRe.data(), bins);
        FVO::clear (st.pendingIm.data(), bins);
    }
    // joinPair reads both channels' sums, so in mono the right one must be zero or it would leak
    // into the left output.
    if (channels < 2)
    {
        FVO::clear (s.accRe[1].data(), bins);
        FVO::clear (s.accIm[1].data(), bins);
    }

    // Y = YL + i YR over the whole circle (each half-spectrum extended by its symmetry).
    joinPair (f, size, s.accRe[0].data(), s.accIm[0].data(), s.accRe[1].data(), s.accIm[1].data());
    s.fft->inverseTransform (f, t);

    // The valid half is the convolution for the last N input times; it sounds `offset`
    // samples later, never before the coming sample (the ring wraps at most once in it).
    const int at = (int) ((clock - N + s.offset) & outputMask);
    const int atLength = juce::jmin (N, outputMask + 1 - at);
    const float scale = s.fft->inverseScale();
    for (int c = 0; c < channels; ++c)
    {
        float* out = outputRing[c].data();
        addScaledPart (out + at, t + N, atLength, scale, c == 1);
        if (atLength < N)
            addScaledPart (out, t + N + atLength, N - atLength, scale, c == 1);
    }
}

std::vector<PartitionedConvolver::StageLayout> PartitionedConvolver::getLayout() const
{
    std::vector<StageLayout> layout;
    for (const auto& s : stages)
        layout.push_back ({ s.N, s.offset, s.partitions });
    return layout;
}

double PartitionedConvolver::flopsPerSample() const
{
    double flops = 2.0 * headTaps;
    for (const auto& s : stages)
    {
        const double bins = s.N + 1.0;
        // A complex multiply-add counts as 8 operations: four products and four additions. The
        // first stage with 7 partitions needs 8 * 129 * 7 = 7224 for these and 5 * 256 * 8 = 10240
        // for transforms, about 136 per sample once divided by 128.
        const double mac = 8.0 * bins * s.partitions;
        // One complex transform of 2N points each way serves both channels of the pair.
        const double n = 2.0 * s.N;
        const double transforms = 5.0 * n * std::log2 (n);
        flops += (mac + transforms) / s.N;
    }
    return flops;
}

//==============================================================================
juce::AudioBuffer<float> PartitionedConvolver::trimAndNormalise (const juce::AudioBuffer<float>& impulse)
{
    const float threshold = juce::Decibels::decibelsToGain (-80.0f);
    const int channels = impulse.getNumChannels(), length = impulse.getNumSamples();
    // These starting values describe an empty range, so an impulse with no sample at the
    // threshold, or no samples at all, is caught by begin >= end below. The range is shared by all
    // channels, which keeps their relative timing. The threshold is an absolute 0.0001, not
    // relative to the peak.
    int begin = length, end = 0;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = impulse.getReadPointer (c);
        for (int i = 0; i < length; ++i)
            if (std::abs (x[i]) >= threshold)
            {
                begin = juce::jmin (begin, i);
                break;
            }
        for (int i = length; --i >= 0;)
            if (std::abs (x[i]) >= threshold)
            {
                end = juce::jmax (end, i + 1);
                break;
            }
    }

    if (begin >= end)
    {
        // Silence throughout: a single silent tap.
        juce::AudioBuffer<float> silent (juce::jmax (1, channels), 1);
        silent.clear();
        return silent;
    }

    juce::AudioBuffer<float> out (channels, end - begin);
    for (int c = 0; c < channels; ++c)
        out.copyFrom (c, 0, impulse, c, begin, end - begin);
    normalise (out);
    return out;
}

void PartitionedConvolver::normalise (juce::AudioBuffer<float>& impulse)
{
    double loudest = 0.0;
    for (int c = 0; c < impulse.getNumChannels(); ++c)
    {
        const float* x = impulse.getReadPointer (c);
        double energy = 0.0;
        for (int i = 0; i < impulse.getNumSamples(); ++i)
            energy += (double) x[i] * x[i];
        loudest = juce::jmax (loudest, energy);
    }
    // One gain for all channels keeps their balance. An energy of 4 gives 0.125 / 2 = 0.0625, and
    // 4 * 0.0625 squared is 1/64. The lower limit avoids dividing by zero and blowing up
    // near-silence.
    if (loudest >= 1.0e-8)
        impulse.applyGain ((float) (0.125 / std::sqrt (loudest)));
}

juce::AudioBuffer<float> PartitionedConvolver::resample (const juce::AudioBuffer<float>& impulse, double from, double to)
{
    if (from <= 0.0 || to <= 0.0 || from == to || impulse.getNumSamples() == 0)
        return impulse;

    // Input samples consumed per output sample. Going from 96000 to 48000 gives 2, so 1001 samples
    // become 501, rounded up so the tail keeps its last fraction. No gain is applied, so a level
    // set earlier by normalise may no longer hold.
    const double ratio = from / to;
    const int length = juce::jmax (1, (int) std::ceil (impulse.getNumSamples() / ratio));
    // MemoryAudioSource takes a non-const buffer and is told not to copy it, so this local copy
    // must live until the block has been rendered.
    juce::AudioBuffer<float> source (impulse);
    juce::MemoryAudioSource memory (source, false, false);
    juce::ResamplingAudioSource resampler (&memory, false, impulse.getNumChannels());
    // The ratio is set before prepareToPlay, which uses it to size the resampler's internal
    // buffer.
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (length, to);

    juce::AudioBuffer<float> out (impulse.getNumChannels(), length);
    juce::AudioSourceChannelInfo info (&out, 0, length);
    resampler.getNextAudioBlock (info);
    return out;
}
