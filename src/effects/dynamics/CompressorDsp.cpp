#include "effects/dynamics/CompressorDsp.h"

#include "framework/BlockLevels.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMVALE_COMPRESSOR_AVX2 1
#endif

// A detector step written once for the loops that run one channel and two side by side, and
// inlined into both (as a call, the two channels' chains would not overlap).
#if defined(__GNUC__)
#define BRIMVALE_INLINE_STEP __attribute__ ((always_inline))
#else
#define BRIMVALE_INLINE_STEP
#endif

//==============================================================================
namespace
{
float gainFromDb (float db) { return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f); }

float historyDb (float v) { return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f; }

bool isFiniteValue (float v) { return std::isfinite (v); }

/** exp (z) for the release's z < 0: near 0, where the coefficient is close to 1 and only
        1 - exp (z) matters, from the series of exp (z) - 1 (to 5e-8 of it); else exp. */
double releaseCoefficient (double z)
{
    if (z < -0.01)
        return std::exp (z);
    return 1.0 + z * (1.0 + z * (0.5 + z * (1.0 / 6.0)));
}

#if defined(__SSE2__)
/** The detector of two channels without feedback, side by side: each channel's steps are
        those of the loop of one channel (peak, RMS window, automatic release, envelope), in the
        same order and precision, with the two channels in the lanes of one register. */
struct DetectorPair
{
    /** mask ? a : b, lane by lane. */
    static __m128d select (__m128d mask, __m128d a, __m128d b) { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }

    const float* x[2] {};
    float* gains[2] {}; // receives the envelope
    float* window[2] {};
    float* levels[2] {}; // receives the RMS of every sample, unless null (no history is kept)
    double envelope[2] {}, sum[2] {};
    int pos[2] {};
    float peak[2] {};

    void run (int n, int windowLen, float peakDecay, double attack, double release, int mode, bool peakMode,
              bool autoRelease, double zPerRms, double zShortest, double zLongest)
    {
        // The loop is chosen by what stays fixed through the block: the automatic release, a
        // window whose length is a power of two (dividing by it is multiplying by its exact
        // reciprocal) and both windows at the same place (as they always are after preparing).
        const bool powerOfTwo = juce::isPowerOfTwo (windowLen);
        const bool samePlace = pos[0] == pos[1];
        const Settings k { n, windowLen, peakDecay, attack, release, mode, peakMode, zPerRms, zShortest, zLongest };
        if (autoRelease)
        {
            if (powerOfTwo && samePlace)
                loop<true, true, true> (k);
            else
                loop<true, false, false> (k);
        }
        else
        {
            if (powerOfTwo && samePlace)
                loop<false, true, true> (k);
            else
                loop<false, false, false> (k);
        }
    }

private:
    struct Settings
    {
        int n, windowLen;
        float peakDecay;
        double attack, release;
        int mode;
        bool peakMode;
        double zPerRms, zShortest, zLongest;
    };

    template <bool autoRelease, bool reciprocal, bool onePlace>
    void loop (const Settings& k)
    {
        // Attack where the level is past the envelope in the mode's direction; no mode: the
        // envelope follows the level (a coefficient of 0).
        const bool rising = k.mode == 0 || k.mode == 3;
        const bool active = k.mode >= 0 && k.mode <= 3;
        const bool peakMode = k.peakMode;
        const int n = k.n, windowLen = k.windowLen;
        const __m128d vAttack = _mm_set1_pd (active ? k.attack : 0.0);
        __m128d vRelease = _mm_set1_pd (active ? k.release : 0.0);
        __m128d bLanes = _mm_set1_pd (k.release);
        const __m128d vPerRms = _mm_set1_pd (k.zPerRms), vShortest = _mm_set1_pd (k.zShortest), vLongest = _mm_set1_pd (k.zLongest);
        const __m128d one = _mm_set1_pd (1.0), half = _mm_set1_pd (0.5), sixth = _mm_set1_pd (1.0 / 6.0);
        const __m128d seriesLimit = _mm_set1_pd (-0.01);

        const __m128 decay = _mm_set1_ps (k.peakDecay);
        const __m128 windowLength = _mm_set1_ps (reciprocal ? 1.0f / (float) windowLen : (float) windowLen);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128d zero = _mm_setzero_pd();
        __m128d e = _mm_set_pd (envelope[1], envelope[0]);
        __m128d s = _mm_set_pd (sum[1], sum[0]);
        __m128 pk = _mm_set_ps (0.0f, 0.0f, peak[1], peak[0]);
        int p0 = pos[0], p1 = pos[1];
        const bool keepLevels = levels[0] != nullptr && levels[1] != nullptr;
        const float* x0 = x[0];
        const float* x1 = x[1];
        float* w0 = window[0];
        float* w1 = window[1];

        for (int i = 0; i < n; ++i)
        {
            const __m128 ax = _mm_and_ps (_mm_unpacklo_ps (_mm_load_ss (x0 + i), _mm_load_ss (x1 + i)), absMask);
            const __m128 louder = _mm_cmpgt_ps (ax, pk);
            pk = _mm_or_ps (_mm_and_ps (louder, ax), _mm_andnot_ps (louder, _mm_mul_ps (pk, decay)));

            const __m128 y2 = _mm_mul_ps (ax, ax);
            const int q1 = onePlace ? p0 : p1;
            s = _mm_sub_pd (s, _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (w0 + p0), _mm_load_ss (w1 + q1))));
            s = _mm_add_pd (s, _mm_cvtps_pd (y2));
            _mm_store_ss (w0 + p0, y2);
            _mm_store_ss (w1 + q1, _mm_shuffle_ps (y2, y2, _MM_SHUFFLE (1, 1, 1, 1)));
            if (++p0 >= windowLen)
                p0 = 0;
            if (! onePlace && ++p1 >= windowLen)
                p1 = 0;
            s = _mm_max_pd (zero, s); // a negative sum to 0; a NaN stays
            const __m128 meanSquare = _mm_cvtpd_ps (s);
            const __m128 rms = _mm_sqrt_ps (reciprocal ? _mm_mul_ps (meanSquare, windowLength) : _mm_div_ps (meanSquare, windowLength));
            if (keepLevels)
            {
                _mm_store_ss (levels[0] + i, rms);
                _mm_store_ss (levels[1] + i, _mm_shuffle_ps (rms, rms, _MM_SHUFFLE (1, 1, 1, 1)));
            }

            if (autoRelease)
            {
                // The release coefficient of both channels at once: the same steps as
                // releaseCoefficient (jlimit (zShortest, zLongest, zPerRms r / q)), a lane whose
                // RMS is 0 keeping its coefficient. (A lane that is not a number is limited
                // here where jlimit would pass it; such a block is silenced and its detector
                // reset, as the peak it came from is not a number either.)
                const __m128d r = _mm_cvtps_pd (rms);
                __m128d z = _mm_div_pd (_mm_mul_pd (vPerRms, r), _mm_cvtps_pd (pk));
                z = _mm_max_pd (_mm_min_pd (z, vLongest), vShortest);
                __m128d next = _mm_add_pd (one, _mm_mul_pd (z, _mm_add_pd (one, _mm_mul_pd (z, _mm_add_pd (half, _mm_mul_pd (z, sixth))))));
                const int far = _mm_movemask_pd (_mm_cmplt_pd (z, seriesLimit));
                if (far != 0)
                {
                    double lanes[2];
                    _mm_storeu_pd (lanes, z);
                    double coefficients[2];
                    _mm_storeu_pd (coefficients, next);
                    for (int c = 0; c < 2; ++c)
                        if ((far >> c) & 1)
                            coefficients[c] = std::exp (lanes[c]);
                    next = _mm_loadu_pd (coefficients);
                }
                const __m128d positive = _mm_cmplt_pd (zero, r);
                bLanes = select (positive, next, bLanes);
                if (active)
                    vRelease = bLanes;
            }

            // Both candidates are formed from the same difference while the comparison runs,
            // so that only the choice waits for it: the values of (e - v) c + v.
            const __m128d v = _mm_cvtps_pd (peakMode ? pk : rms);
            const __m128d attacking = rising ? _mm_cmplt_pd (e, v) : _mm_cmplt_pd (v, e);
            const __m128d difference = _mm_sub_pd (e, v);
            const __m128d attacked = _mm_add_pd (_mm_mul_pd (difference, vAttack), v);
            const __m128d released = _mm_add_pd (_mm_mul_pd (difference, vRelease), v);
            e = select (attacking, attacked, released);

            const __m128 g = _mm_cvtpd_ps (e);
            _mm_store_ss (gains[0] + i, g);
            _mm_store_ss (gains[1] + i, _mm_shuffle_ps (g, g, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        _mm_storeu_pd (envelope, e);
        _mm_storeu_pd (sum, s);
        float pkOut[4];
        _mm_storeu_ps (pkOut, pk);
        peak[0] = pkOut[0];
        peak[1] = pkOut[1];
        pos[0] = p0;
        pos[1] = onePlace ? p0 : p1;
    }
};
#endif

#if BRIMVALE_COMPRESSOR_AVX2
/** The constants of the block gain computer (see CompressorDsp::gainsFor). */
struct GainComputer
{
    float T, slope, kneeLimit, lo, inverseTwoW, P0, P1, P2;
    bool active, above, knee;
};

const bool cpuHasAvx2 = juce::SystemStats::hasAVX2();

/** gainsFor's four-lane steps eight samples at a time, the same operations in the same
        order. Stops before the first group of eight that holds a value above 3.4e38 (the
        caller's steps take those) and returns where it stopped. */
__attribute__ ((target ("avx2"))) int gainsForEight (const GainComputer& k, float* values, int n)
{
    const __m256 vT = _mm256_set1_ps (k.T), vSlope = _mm256_set1_ps (k.slope), zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
    const __m256 vKneeLimit = _mm256_set1_ps (k.kneeLimit), vLo = _mm256_set1_ps (k.lo);
    const __m256 vInverseTwoW = _mm256_set1_ps (k.inverseTwoW);
    const __m256 vP0 = _mm256_set1_ps (k.P0), vP1 = _mm256_set1_ps (k.P1), vP2 = _mm256_set1_ps (k.P2);
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 floor = _mm256_set1_ps (-200.0f);

    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (values + i);
        if (_mm256_movemask_ps (_mm256_cmp_ps (x, _mm256_set1_ps (3.4e38f), _CMP_GT_OS)) != 0)
            break;

        const __m256 valid = _mm256_cmp_ps (x, _mm256_set1_ps (1.0e-10f), _CMP_GT_OS);
        const __m256i bits = _mm256_castps_si256 (x);
        __m256i e = _mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (127));
        __m256 m = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f800000)));
        const __m256 big = _mm256_cmp_ps (m, _mm256_set1_ps (1.41421356f), _CMP_GT_OS);
        m = _mm256_sub_ps (m, _mm256_and_ps (big, _mm256_mul_ps (m, _mm256_set1_ps (0.5f))));
        e = _mm256_sub_epi32 (e, _mm256_castps_si256 (big));
        const __m256 mp = _mm256_add_ps (m, one);
        __m256 inverse = _mm256_rcp_ps (mp);
        inverse = _mm256_mul_ps (inverse, _mm256_sub_ps (_mm256_set1_ps (2.0f), _mm256_mul_ps (mp, inverse)));
        const __m256 sm = _mm256_mul_ps (_mm256_sub_ps (m, one), inverse);
        const __m256 s2 = _mm256_mul_ps (sm, sm);
        const __m256 s4 = _mm256_mul_ps (s2, s2);
        const __m256 series = _mm256_add_ps (_mm256_add_ps (one, _mm256_mul_ps (s2, _mm256_set1_ps (1.0f / 3.0f))),
                                             _mm256_mul_ps (s4, _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (1.0f / 5.0f), _mm256_mul_ps (s2, _mm256_set1_ps (1.0f / 7.0f))),
                                                                               _mm256_mul_ps (s4, _mm256_set1_ps (1.0f / 9.0f)))));
        const __m256 lnM = _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (2.0f), sm), series);
        __m256 L = _mm256_mul_ps (_mm256_set1_ps (8.68588964f), _mm256_add_ps (lnM, _mm256_mul_ps (_mm256_cvtepi32_ps (e), _mm256_set1_ps (0.693147181f))));
        L = _mm256_or_ps (_mm256_and_ps (valid, _mm256_max_ps (L, floor)), _mm256_andnot_ps (valid, floor));

        const __m256 d = _mm256_sub_ps (L, vT);
        __m256 r = zero;
        if (k.active)
        {
            const __m256 side = k.above ? _mm256_cmp_ps (d, zero, _CMP_GT_OS) : _mm256_cmp_ps (d, zero, _CMP_LT_OS);
            r = _mm256_and_ps (side, _mm256_mul_ps (vSlope, d));
        }
        if (k.knee)
        {
            const __m256 inKnee = _mm256_cmp_ps (_mm256_and_ps (d, absMask), vKneeLimit, _CMP_LT_OS);
            const __m256 t = _mm256_min_ps (one, _mm256_max_ps (zero, _mm256_mul_ps (_mm256_sub_ps (L, vLo), vInverseTwoW)));
            const __m256 u = _mm256_sub_ps (one, t);
            const __m256 B = _mm256_add_ps (_mm256_mul_ps (u, _mm256_add_ps (_mm256_mul_ps (u, vP0), _mm256_mul_ps (t, vP1))),
                                            _mm256_mul_ps (t, _mm256_add_ps (_mm256_mul_ps (u, vP1), _mm256_mul_ps (t, vP2))));
            r = _mm256_or_ps (_mm256_and_ps (inKnee, _mm256_sub_ps (B, L)), _mm256_andnot_ps (inKnee, r));
        }

        const __m256 pass = _mm256_cmp_ps (r, _mm256_set1_ps (100.0f), _CMP_LT_OS);
        const __m256 tt = _mm256_min_ps (_mm256_set1_ps (126.0f), _mm256_max_ps (_mm256_set1_ps (-126.0f), _mm256_mul_ps (r, _mm256_set1_ps (-0.166096405f))));
        const __m256i whole = _mm256_cvtps_epi32 (tt);
        const __m256 f = _mm256_mul_ps (_mm256_sub_ps (tt, _mm256_cvtepi32_ps (whole)), _mm256_set1_ps (0.693147181f));
        const __m256 f2 = _mm256_mul_ps (f, f), f4 = _mm256_mul_ps (f2, f2);
        const __m256 low = _mm256_add_ps (_mm256_add_ps (one, f), _mm256_mul_ps (f2, _mm256_add_ps (_mm256_set1_ps (0.5f), _mm256_mul_ps (f, _mm256_set1_ps (1.0f / 6.0f)))));
        const __m256 high = _mm256_add_ps (_mm256_add_ps (_mm256_set1_ps (1.0f / 24.0f), _mm256_mul_ps (f, _mm256_set1_ps (1.0f / 120.0f))), _mm256_mul_ps (f2, _mm256_set1_ps (1.0f / 720.0f)));
        const __m256 p = _mm256_add_ps (low, _mm256_mul_ps (f4, high));
        const __m256 scale = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (whole, _mm256_set1_epi32 (127)), 23));
        _mm256_storeu_ps (values + i, _mm256_and_ps (pass, _mm256_mul_ps (p, scale)));
    }
    return i;
}
#endif

// The feedback factor (previous sample's gain) is held within -60..+24 dB so that a feedback
// detector can always wake from silence and cannot feed an upward gain back into itself.
constexpr float minFeedbackGain = 0.001f;
constexpr float maxFeedbackGain = 16.0f;
}

CompressorDsp::CompressorDsp()
{
    lookaheadBuffer.setSize (2, 441);
    lookaheadBuffer.clear();

    for (int c = 0; c < 2; ++c)
    {
        for (auto* q : { &inputHistory[c], &outputHistory[c], &gainHistory[c] })
        {
            q->setTotalSize (1000);
            for (int i = 0; i < 500; ++i)
            {
                const float v = -100.0f;
                q->push (&v, 1);
            }
        }
        makeupGain[c].setCurrentAndTargetValue (0.0f);
    }
}

void CompressorDsp::prepare (double sampleRate, int blockSize)
{
    fs = sampleRate > 0.0 ? sampleRate : 44100.0;

    const double h = 0.5 * fs;
    if ((double) lookaheadBuffer.getNumSamples() != h)
    {
        if (lookaheadBuffer.getNumChannels() != 2 || lookaheadBuffer.getNumSamples() != (int) h)
            lookaheadBuffer.setSize (2, (int) h);
    }
    lookaheadBuffer.clear();
    lookaheadWritePos = 0;

    // Room for the most channels the buses carry (the main and the sidechain pair), so that the
    // block processing only ever reshapes these buffers and never allocates.
    for (auto* b : { &detectorBuffer, &midSideBuffer, &shaperBuffer })
        b->setSize (4, blockSize, false, true, true);

    if (detectorBuffer.getNumChannels() != 2 || detectorBuffer.getNumSamples() != blockSize)
        detectorBuffer.setSize (2, blockSize, true, true, true);
    if (midSideBuffer.getNumChannels() != 2 || midSideBuffer.getNumSamples() != blockSize)
        midSideBuffer.setSize (2, blockSize, true, true, true);
    shaperBuffer.setSize (2, blockSize, true, true, true);

    for (int c = 0; c < 2; ++c)
    {
        makeupGain[c].reset ((int) std::floor (0.5 * fs));
        makeupGain[c].setCurrentAndTargetValue (makeupGain[c].getTargetValue());
        rmsSum[c] = 0.0;
        peakLevel[c] = 0.0f;
        const int len = juce::jmax (1, (int) windowSize);
        if (rmsWindow[c].size() < juce::jmax (len, maxPreparedWindow))
            rmsWindow[c].resize (juce::jmax (len, maxPreparedWindow));
        juce::FloatVectorOperations::clear (rmsWindow[c].getRawDataPointer(), rmsWindow[c].size());
        rmsWindowLength[c] = len;
        rmsWindowPos[c] = 0;
        gainPerSample[c].ensureStorageAllocated (blockSize);
        if (gainPerSample[c].size() < blockSize)
            gainPerSample[c].insertMultiple (gainPerSample[c].size(), 1.0f, blockSize - gainPerSample[c].size());
        if (! isFiniteValue (detectorEnvelope[c]))
            detectorEnvelope[c] = 0.0f;
        feedbackGain[c] = 1.0f;
    }
}

int CompressorDsp::getLookaheadSamples() const
{
    const int d = (int) ((double) lookaheadMs * fs / 1000.0);
    return juce::jlimit (0, juce::jmax (0, lookaheadBuffer.getNumSamples() - 1), d);
}

//==============================================================================
forcedinline float CompressorDsp::levelDb (float x) noexcept
{
    if (! (x > 1.0e-10f)) // -200 dB and below, and NaN
        return -200.0f;
    if (! (x <= 3.4e38f))
        return 20.0f * std::log10 (x);

    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); log2 m from the series of atanh in
    // s = (m - 1) / (m + 1), |s| < 0.172, to about 1e-9.
    juce::uint32 bits;
    std::memcpy (&bits, &x, sizeof (bits));
    int e = (int) ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof (m));
    if (m > 1.41421356f)
    {
        m *= 0.5f;
        ++e;
    }
    const double s = ((double) m - 1.0) / ((double) m + 1.0), s2 = s * s;
    const double lnM = 2.0 * s * (1.0 + s2 * (1.0 / 3.0 + s2 * (1.0 / 5.0 + s2 * (1.0 / 7.0 + s2 * (1.0 / 9.0)))));
    // 20 log10 x = 20 / ln 10 (ln m + e ln 2)
    return (float) (8.6858896380650366 * (lnM + (double) e * 0.69314718055994531));
}

forcedinline float CompressorDsp::dbToGain (float db) noexcept
{
    // 2^(db log2(10) / 20) as 2^i 2^f with f in [-0.5, 0.5]: the polynomial of 2^f to about 1e-8.
    const double t = (double) db * 0.16609640474436813;
    if (! (t > -126.0 && t < 127.0))
        return std::pow (10.0f, db / 20.0f);
    const int i = (int) (t + 1000.5) - 1000; // t rounded to the nearest whole number
    const double f = (t - (double) i) * 0.69314718055994531;
    const double p = 1.0 + f * (1.0 + f * (0.5 + f * (1.0 / 6.0 + f * (1.0 / 24.0 + f * (1.0 / 120.0 + f * (1.0 / 720.0 + f * (1.0 / 5040.0)))))));
    const juce::uint32 bits = (juce::uint32) (i + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return (float) (p * (double) scale);
}

forcedinline float CompressorDsp::baseGainChange (float L) const
{
    const float T = thresholdDb, R = ratioValue;
    switch (compressorMode)
    {
        case 0: return L > T ? R * (L - T) : 0.0f;
        case 1: return L < T ? -(T - L) * R : 0.0f;
        case 2: return L < T ? R * (T - L) : 0.0f;
        case 3: return L > T ? R * (T - L) : 0.0f;
        default: return 0.0f;
    }
}

float CompressorDsp::getGainTargetFor (float x) const
{
    float L = -200.0f;
    if (x > 0.0f) // false for a NaN
        L = juce::jmax (-200.0f, 20.0f * std::log10 (x));
    return gainChangeForDb (L);
}

forcedinline float CompressorDsp::gainChangeForDb (float L) const
{
    if (kneeAmount == 0.0f)
        return baseGainChange (L);

    const float T = thresholdDb;
    const float W = 24.0f * kneeAmount;
    if (W - 0.1f > std::abs (L - T))
    {
        const float lo = T - W, hi = T + W;
        const float gl = baseGainChange (juce::jmax (lo, -200.0f));
        const float gh = baseGainChange (juce::jmax (hi, -200.0f));
        const float P0 = lo + gl, P1 = T, P2 = hi + gh;
        const float t = juce::jlimit (0.0f, 1.0f, (L - lo) / (2.0f * W));
        const float u = 1.0f - t;
        const float B = u * (u * P0 + t * P1) + t * (u * P1 + t * P2);
        return B - L;
    }
    return baseGainChange (L);
}

void CompressorDsp::gainsFor (float* values, int n) const
{
    int i = 0;
#if defined(__SSE2__)
    // Four samples at a time, in single precision: the same steps as gainFor.
    const float T = thresholdDb, R = ratioValue, W = 24.0f * kneeAmount;
    const bool knee = kneeAmount != 0.0f;
    const float lo = T - W, hi = T + W;
    const float P0 = lo + baseGainChange (juce::jmax (lo, -200.0f)), P1 = T, P2 = hi + baseGainChange (juce::jmax (hi, -200.0f));
    const int mode = compressorMode.load (std::memory_order_relaxed);
    const bool active = mode >= 0 && mode <= 3;
    const bool above = mode == 0 || mode == 3; // acts above the threshold
    const float slope = (mode == 2 || mode == 3) ? -R : R;

    const __m128 vT = _mm_set1_ps (T), vSlope = _mm_set1_ps (slope), zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    const __m128 vKneeLimit = _mm_set1_ps (W - 0.1f), vLo = _mm_set1_ps (lo);
    const __m128 vInverseTwoW = _mm_set1_ps (knee ? 1.0f / (2.0f * W) : 0.0f);
    const __m128 vP0 = _mm_set1_ps (P0), vP1 = _mm_set1_ps (P1), vP2 = _mm_set1_ps (P2);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 floor = _mm_set1_ps (-200.0f);

#if BRIMVALE_COMPRESSOR_AVX2
    // Eight at a time where the processor can: the same steps, so the same gains.
    if (cpuHasAvx2)
        i = gainsForEight ({ T, slope, W - 0.1f, lo, knee ? 1.0f / (2.0f * W) : 0.0f, P0, P1, P2, active, above, knee }, values, n);
#endif

    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (values + i);
        if (_mm_movemask_ps (_mm_cmpgt_ps (x, _mm_set1_ps (3.4e38f))) != 0)
        {
            for (int j = 0; j < 4; ++j)
                values[i + j] = gainFor (values[i + j]);
            continue;
        }

        // The level in dB: x = m 2^e, m in [sqrt(1/2), sqrt(2)), ln m from atanh's series.
        const __m128 valid = _mm_cmpgt_ps (x, _mm_set1_ps (1.0e-10f));
        const __m128i bits = _mm_castps_si128 (x);
        __m128i e = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
        __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
        const __m128 big = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
        m = _mm_sub_ps (m, _mm_and_ps (big, _mm_mul_ps (m, _mm_set1_ps (0.5f))));
        e = _mm_sub_epi32 (e, _mm_castps_si128 (big));
        // 1 / (m + 1) from the reciprocal estimate and one Newton step (to about 1e-7), instead
        // of a division.
        const __m128 mp = _mm_add_ps (m, one);
        __m128 inverse = _mm_rcp_ps (mp);
        inverse = _mm_mul_ps (inverse, _mm_sub_ps (_mm_set1_ps (2.0f), _mm_mul_ps (mp, inverse)));
        const __m128 sm = _mm_mul_ps (_mm_sub_ps (m, one), inverse);
        const __m128 s2 = _mm_mul_ps (sm, sm);
        const __m128 s4 = _mm_mul_ps (s2, s2);
        const __m128 series = _mm_add_ps (_mm_add_ps (one, _mm_mul_ps (s2, _mm_set1_ps (1.0f / 3.0f))),
                                          _mm_mul_ps (s4, _mm_add_ps (_mm_add_ps (_mm_set1_ps (1.0f / 5.0f), _mm_mul_ps (s2, _mm_set1_ps (1.0f / 7.0f))),
                                                                      _mm_mul_ps (s4, _mm_set1_ps (1.0f / 9.0f)))));
        const __m128 lnM = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f), sm), series);
        __m128 L = _mm_mul_ps (_mm_set1_ps (8.68588964f), _mm_add_ps (lnM, _mm_mul_ps (_mm_cvtepi32_ps (e), _mm_set1_ps (0.693147181f))));
        L = _mm_or_ps (_mm_and_ps (valid, _mm_max_ps (L, floor)), _mm_andnot_ps (valid, floor));

        // The gain computer.
        const __m128 d = _mm_sub_ps (L, vT);
        __m128 r = zero;
        if (active)
        {
            const __m128 side = above ? _mm_cmpgt_ps (d, zero) : _mm_cmplt_ps (d, zero);
            r = _mm_and_ps (side, _mm_mul_ps (vSlope, d));
        }
        if (knee)
        {
            const __m128 inKnee = _mm_cmplt_ps (_mm_and_ps (d, absMask), vKneeLimit);
            const __m128 t = _mm_min_ps (one, _mm_max_ps (zero, _mm_mul_ps (_mm_sub_ps (L, vLo), vInverseTwoW)));
            const __m128 u = _mm_sub_ps (one, t);
            const __m128 B = _mm_add_ps (_mm_mul_ps (u, _mm_add_ps (_mm_mul_ps (u, vP0), _mm_mul_ps (t, vP1))),
                                         _mm_mul_ps (t, _mm_add_ps (_mm_mul_ps (u, vP1), _mm_mul_ps (t, vP2))));
            r = _mm_or_ps (_mm_and_ps (inKnee, _mm_sub_ps (B, L)), _mm_andnot_ps (inKnee, r));
        }

        // 10^(-r / 20) = 2^i 2^f, f in [-0.5, 0.5], for reductions below 100 dB.
        const __m128 pass = _mm_cmplt_ps (r, _mm_set1_ps (100.0f));
        const __m128 tt = _mm_min_ps (_mm_set1_ps (126.0f), _mm_max_ps (_mm_set1_ps (-126.0f), _mm_mul_ps (r, _mm_set1_ps (-0.166096405f))));
        const __m128i whole = _mm_cvtps_epi32 (tt);
        const __m128 f = _mm_mul_ps (_mm_sub_ps (tt, _mm_cvtepi32_ps (whole)), _mm_set1_ps (0.693147181f));
        // The series to f^6 in pairs of terms (fewer steps that wait for each other).
        const __m128 f2 = _mm_mul_ps (f, f), f4 = _mm_mul_ps (f2, f2);
        const __m128 low = _mm_add_ps (_mm_add_ps (one, f), _mm_mul_ps (f2, _mm_add_ps (_mm_set1_ps (0.5f), _mm_mul_ps (f, _mm_set1_ps (1.0f / 6.0f)))));
        const __m128 high = _mm_add_ps (_mm_add_ps (_mm_set1_ps (1.0f / 24.0f), _mm_mul_ps (f, _mm_set1_ps (1.0f / 120.0f))), _mm_mul_ps (f2, _mm_set1_ps (1.0f / 720.0f)));
        const __m128 p = _mm_add_ps (low, _mm_mul_ps (f4, high));
        const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (127)), 23));
        _mm_storeu_ps (values + i, _mm_and_ps (pass, _mm_mul_ps (p, scale)));
    }
#endif
    for (; i < n; ++i)
        values[i] = gainFor (values[i]);
}

forcedinline float CompressorDsp::gainFor (float envelope) const
{
    const float r = gainChangeForDb (levelDb (envelope));
    return r < 100.0f ? dbToGain (-r) : 0.0f;
}


void CompressorDsp::rebuildGainCurve()
{
    if (! curveNeedsRebuild)
        return;

    gainCurve.clear();
    curveNeedsRebuild = false;
    gainCurve.startNewSubPath (0.0f, 0.0f);
    gainCurve.startNewSubPath (100.0f, -60.0f);

    for (int i = 0; i < 100; ++i)
    {
        const float L = (float) i * 60.0f / 99.0f - 60.0f;
        float y = L - getGainTargetFor (std::pow (10.0f, L / 20.0f));
        y = juce::jmax (-60.0f, juce::jmin (0.0f, y));
        if (i == 0)
            gainCurve.startNewSubPath ((float) i, y);
        else if (y >= 0.0f)
            break;
        else
            gainCurve.lineTo ((float) i, y);
    }
    gainCurve.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));
}

//==============================================================================
float CompressorDsp::channelRms (const juce::AudioBuffer<float>& b, int channel, int n)
{
    if (n <= 0 || channel < 0 || channel >= b.getNumChannels() || b.hasBeenCleared())
        return 0.0f;
    return (float) std::sqrt (BlockLevels::meanSquare (b.getReadPointer (channel), n));
}

float CompressorDsp::softClip (float x)
{
    if (x > 0.666f) return 1.0f;
    if (x < -0.666f) return -1.0f;
    return (x - x * x * x / 3.0f) / 0.666f;
}

float CompressorDsp::saturate (float x) { return std::tanh (x) * 1.3130352f; }
float CompressorDsp::tanhSaturate (float x) { return std::tanh (2.0f * x); }

void CompressorDsp::resetDetector()
{
    for (int c = 0; c < 2; ++c)
    {
        rmsSum[c] = 0.0;
        peakLevel[c] = 0.0f;
        detectorEnvelope[c] = 0.0f;
        feedbackGain[c] = 1.0f;
        if (! rmsWindow[c].isEmpty())
            juce::FloatVectorOperations::clear (rmsWindow[c].getRawDataPointer(), rmsWindow[c].size());
        rmsWindowPos[c] = 0;
    }
    lookaheadBuffer.clear();
}

void CompressorDsp::runLookahead (juce::AudioBuffer<float>& buffer, int numChannels, int n)
{
    const int N = lookaheadBuffer.getNumSamples();
    const int d = getLookaheadSamples();
    if (N <= 0)
        return;

    if (d == 0)
    {
        // No delay: the block passes unchanged; the line only keeps it, for a later delay.
        const int first = juce::jmin (n, N - lookaheadWritePos);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* line = lookaheadBuffer.getWritePointer (ch);
            const float* data = buffer.getReadPointer (ch);
            std::memcpy (line + lookaheadWritePos, data, sizeof (float) * (size_t) first);
            for (int done = first; done < n;)
            {
                const int part = juce::jmin (n - done, N);
                std::memcpy (line, data + done, sizeof (float) * (size_t) part);
                done += part;
            }
        }
        lookaheadWritePos = (lookaheadWritePos + n) % N;
        return;
    }

    if (d + n <= N)
    {
        // The block goes into the line, then the block delayed by d comes out of it: the samples
        // it reads were either written just now or are older than the block, never overwritten.
        const int start = (lookaheadWritePos - d + N) % N;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* line = lookaheadBuffer.getWritePointer (ch);
            float* data = buffer.getWritePointer (ch);
            const int firstIn = juce::jmin (n, N - lookaheadWritePos);
            std::memcpy (line + lookaheadWritePos, data, sizeof (float) * (size_t) firstIn);
            std::memcpy (line, data + firstIn, sizeof (float) * (size_t) (n - firstIn));
            const int firstOut = juce::jmin (n, N - start);
            std::memcpy (data, line + start, sizeof (float) * (size_t) firstOut);
            std::memcpy (data + firstOut, line, sizeof (float) * (size_t) (n - firstOut));
        }
        lookaheadWritePos = (lookaheadWritePos + n) % N;
        return;
    }

    int w = lookaheadWritePos;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* line = lookaheadBuffer.getWritePointer (ch);
        float* data = buffer.getWritePointer (ch);
        w = lookaheadWritePos;
        // Sample by sample, so that any block length works with any delay below the line's length.
        for (int i = 0; i < n; ++i)
        {
            line[w] = data[i];
            int r = w - d;
            if (r < 0)
                r += N;
            data[i] = line[r];
            if (++w == N)
                w = 0;
        }
    }
    lookaheadWritePos = (lookaheadWritePos + n) % N;
}

bool CompressorDsp::beginBlock (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    detectorWasReset = false;

    if (! enabled)
    {
        // Bypassed: the audio still passes the lookahead line so it stays aligned with the
        // latency reported to the host.
        if (n > 0 && getLookaheadSamples() > 0)
            runLookahead (buffer, juce::jmin (2, C), n);
        return false;
    }

    if (detectorBuffer.getNumChannels() != C || detectorBuffer.getNumSamples() != n)
    {
        // Rewritten in full every block: reshaped within the room preparing made.
        detectorBuffer.setSize (C, n, false, true, true);
        midSideBuffer.setSize (C, n, false, true, true);
        shaperBuffer.setSize (C, n, false, true, true);
    }

    sourceOffset = (sidechainOn && C >= 4) ? 2 : 0;
    const int sc = sourceOffset;

    // The detector's input level: shown, and the make-up's target.
    const bool measureInput = measuresLevels || autoMakeup;
    detectorInputRms[0] = measureInput ? channelRms (buffer, sc, n) : 0.0f;
    detectorInputRms[1] = measureInput ? channelRms (buffer, sc + 1, n) : 0.0f;

    const float g = gainFromDb (preGainDb);
    for (int ch = 0; ch < C; ++ch)
        buffer.applyGainRamp (ch, 0, n, lastPreGain, g);
    lastPreGain = g;

    if (C < 2 || n == 0)
        return true;

    float* d0 = detectorBuffer.getWritePointer (0);
    float* d1 = detectorBuffer.getWritePointer (1);
    const float* L = buffer.getReadPointer (sc);
    const float* R = buffer.getReadPointer (sc + 1);
    if (! useMidSideMode)
    {
        const float spread = 1.0f - juce::jlimit (0.0f, 1.0f, stereoLink);
        int i = 0;
#if defined(__SSE2__)
        // Four samples at a time, the same steps.
        const __m128 half = _mm_set1_ps (0.5f), vSpread = _mm_set1_ps (spread);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 l = _mm_loadu_ps (L + i), r = _mm_loadu_ps (R + i);
            const __m128 M = _mm_mul_ps (_mm_add_ps (r, l), half), D = _mm_mul_ps (_mm_sub_ps (r, l), half);
            const __m128 spreadD = _mm_mul_ps (vSpread, D);
            _mm_storeu_ps (d0 + i, _mm_sub_ps (M, spreadD));
            _mm_storeu_ps (d1 + i, _mm_add_ps (M, spreadD));
        }
#endif
        for (; i < n; ++i)
        {
            const float M = (R[i] + L[i]) * 0.5f, D = (R[i] - L[i]) * 0.5f;
            d0[i] = M - spread * D;
            d1[i] = M + spread * D;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            d0[i] = (R[i] + L[i]) * 0.5f;
            d1[i] = (R[i] - L[i]) * 0.5f;
        }
    }
    return true;
}

void CompressorDsp::finishBlock (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    const int sc = sourceOffset;
    const int numDetector = juce::jmin (2, detectorBuffer.getNumChannels(), C);

    {
        juce::ScopedNoDenormals noDenormals;

        const double a = std::exp (-1000.0 / ((double) juce::jmax (1.0e-6f, attackMs) * fs));
        double b = std::exp (-1000.0 / ((double) juce::jmax (1.0e-6f, releaseMs) * fs));
        const bool peakMode = usePeak;
        inputLevel = (detectorInputRms[0] + detectorInputRms[1]) * 0.5f;
        const int historyStep = juce::jmax (1, (int) (fs / juce::jmax (1.0f, historyRate)));
        const int windowLen = juce::jmax (1, (int) windowSize);
        const float peakDecay = 1.0f - 1.0f / juce::jmax (1.0f, windowSize);
        const double zPerRms = -1000.0 / (20.0 * fs), zShortest = -1000.0 / (0.005 * fs), zLongest = -1000.0 / (5000.0 * fs);

        for (int c = 0; c < numDetector; ++c)
        {
            if (gainPerSample[c].size() < n)
                gainPerSample[c].insertMultiple (gainPerSample[c].size(), 1.0f, n - gainPerSample[c].size());
            if (rmsWindowLength[c] != windowLen)
            {
                // Only a window longer than the prepared room grows the array.
                if (rmsWindow[c].size() < windowLen)
                    rmsWindow[c].resize (windowLen);
                juce::FloatVectorOperations::clear (rmsWindow[c].getRawDataPointer(), windowLen);
                rmsWindowLength[c] = windowLen;
                rmsWindowPos[c] = 0;
                rmsSum[c] = 0.0;
            }
        }

        const bool feedback = feedbackOn == 1;
        // Without feedback, both channels' detectors run side by side (the same steps, in one
        // register), so that the two chains of dependent steps overlap.
#if defined(__SSE2__)
        const bool bothChannels = numDetector == 2 && ! feedback && midSideBuffer.getNumSamples() >= n
                               && midSideBuffer.getNumChannels() >= 2;
        if (bothChannels)
        {
            DetectorPair pair;
            for (int c = 0; c < 2; ++c)
            {
                pair.x[c] = detectorBuffer.getReadPointer (c);
                pair.gains[c] = gainPerSample[c].getRawDataPointer();
                pair.window[c] = rmsWindow[c].getRawDataPointer();
                pair.levels[c] = playing ? midSideBuffer.getWritePointer (c) : nullptr;
                pair.envelope[c] = detectorEnvelope[c];
                pair.sum[c] = rmsSum[c];
                pair.pos[c] = rmsWindowPos[c];
                pair.peak[c] = peakLevel[c];
            }
            pair.run (n, windowLen, peakDecay, a, b, compressorMode, peakMode, autoRelease, zPerRms, zShortest, zLongest);
            for (int c = 0; c < 2; ++c)
            {
                detectorEnvelope[c] = (float) pair.envelope[c];
                rmsSum[c] = pair.sum[c];
                rmsWindowPos[c] = pair.pos[c];
                peakLevel[c] = pair.peak[c];
            }
        }
#else
        const bool bothChannels = false;
#endif

        // One channel's detector through the block: peak, RMS window and envelope, sample by
        // sample. Without feedback the gains do not enter it: it leaves the envelope in gains and
        // the gain computer runs over the whole block afterwards (independent samples, so they
        // overlap); with feedback each gain is needed for the next sample.
        struct ChannelRun
        {
            const float* x;
            float* gains;
            float* window;
            float* levels;
            double e, sum;
            int pos;
            float peak, fb;
            double b; // the release coefficient, changed by the automatic release
        };
        const float windowLength = (float) windowLen;
        auto step = [&] (ChannelRun& ch, int i) BRIMVALE_INLINE_STEP {
            const float* x = ch.x;
            float* gains = ch.gains;
            float* window = ch.window;
            float* levels = ch.levels;
            double& e = ch.e;
            double& sum = ch.sum;
            int& pos = ch.pos;
            float& peak = ch.peak;
            float& fb = ch.fb;
            double& b = ch.b;
            const float ax = std::abs (x[i]);
            if (ax > peak)
                peak = ax;
            else
                peak *= peakDecay;

            float y = ax;
            if (feedback)
                y *= fb;

            const float y2 = y * y;
            sum = sum - (double) window[pos] + (double) y2;
            window[pos] = y2;
            if (++pos >= windowLen)
                pos = 0;
            if (sum < 0.0)
                sum = 0.0;
            const float rms = std::sqrt ((float) sum / windowLength);
            if (levels != nullptr)
                levels[i] = rms;

            if (autoRelease && rms > 0.0f)
            {
                // The release time r = 20 peak / rms ms, limited to 0.005..5000 ms; its
                // coefficient exp (-1000 / (r fs)), with one division.
                const double z = juce::jlimit (zShortest, zLongest, zPerRms * (double) rms / (double) peak);
                b = releaseCoefficient (z);
            }

            const double v = peakMode ? peak : rms;

            // Attack or release, chosen without a branch (the choice follows the signal and
            // would be mispredicted often).
            const double coefficients[2] { b, a };
            double coefficient = 0.0;
            switch (compressorMode)
            {
                case 0:
                case 3: coefficient = coefficients[v > e ? 1 : 0]; break;
                case 1:
                case 2: coefficient = coefficients[e > v ? 1 : 0]; break;
                default: break;
            }
            e = (e - v) * coefficient + v;

            if (feedback)
            {
                const float k = gainFor ((float) e);
                gains[i] = k;
                fb = juce::jlimit (minFeedbackGain, maxFeedbackGain, k);
            }
            else
            {
                gains[i] = (float) e;
            }
        };

        auto channelRun = [&] (int c) {
            // The RMS of every sample, for the history (fed only while the host plays): the
            // mid/side buffer is free until the gains are applied.
            float* levels = playing && midSideBuffer.getNumSamples() >= n && c < midSideBuffer.getNumChannels()
                              ? midSideBuffer.getWritePointer (c)
                              : nullptr;
            return ChannelRun { detectorBuffer.getReadPointer (c), gainPerSample[c].getRawDataPointer(), rmsWindow[c].getRawDataPointer(),
                                levels, (double) detectorEnvelope[c], rmsSum[c], rmsWindowPos[c], peakLevel[c], feedbackGain[c], b };
        };

        // With feedback each sample waits for the gain of the one before, through the gain
        // computer: the two channels' chains run side by side in one loop, each with its own
        // steps, so that they overlap. The automatic release coefficient is one value that the
        // second channel takes over from the first; side by side gives the same where the second
        // channel sets it at its first sample, before using it (its first RMS is above 0).
        ChannelRun pairRuns[2] {};
        bool paired = false;
        if (feedback && numDetector == 2 && n > 0)
        {
            pairRuns[0] = channelRun (0);
            pairRuns[1] = channelRun (1);
            paired = true;
            if (autoRelease)
            {
                const ChannelRun& r = pairRuns[1];
                const float y = std::abs (r.x[0]) * r.fb;
                const float y2 = y * y;
                double firstSum = r.sum - (double) r.window[r.pos] + (double) y2;
                if (firstSum < 0.0)
                    firstSum = 0.0;
                paired = std::sqrt ((float) firstSum / windowLength) > 0.0f;
            }
            if (paired)
                for (int i = 0; i < n; ++i)
                {
                    step (pairRuns[0], i);
                    step (pairRuns[1], i);
                }
        }

        for (int c = 0; c < numDetector; ++c)
        {
            ChannelRun run = paired ? pairRuns[c] : channelRun (c);
            if (! paired)
            {
                for (int i = bothChannels ? n : 0; i < n; ++i)
                    step (run, i);
                b = run.b; // the next channel starts from it
            }
            float* gains = run.gains;
            float* levels = run.levels;
            double e = run.e;
            double sum = run.sum;
            int pos = run.pos;
            float peak = run.peak;
            float fb = run.fb;

            if (! feedback)
            {
                gainsFor (gains, n);
                if (n > 0)
                    fb = juce::jlimit (minFeedbackGain, maxFeedbackGain, gains[n - 1]);
            }

            // The history takes the samples at which the counter, counting every sample, comes
            // round to 0 (it starts again at 0 after reaching historyStep).
            int counter = historyCounter[c];
            const int first = counter + 1 >= historyStep ? 0 : historyStep - 1 - counter;
            int last = -1;
            for (int i = first; i < n; i += historyStep)
            {
                last = i;
                if (playing && levels != nullptr)
                {
                    const float rms = levels[i], k = gains[i];
                    const float values[3] { historyDb (juce::jmin (rms, 20.0f)), historyDb (juce::jmin (k, 20.0f)), historyDb (juce::jmin (rms * k, 20.0f)) };
                    inputHistory[c].push (values, 1);
                    gainHistory[c].push (values + 1, 1);
                    outputHistory[c].push (values + 2, 1);
                }
            }

            counter = last >= 0 ? n - 1 - last : counter + n;

            detectorEnvelope[c] = (float) e;
            rmsSum[c] = sum;
            rmsWindowPos[c] = pos;
            peakLevel[c] = peak;
            feedbackGain[c] = fb;
            historyCounter[c] = counter;
        }
    }

    // Lookahead on the programme (channels 0 and 1).
    if (n > 0)
        runLookahead (buffer, juce::jmin (2, C), n);

    if (numDetector == 2 && n > 0)
    {
        if (! useMidSideMode)
        {
            for (int ch = 0; ch < C; ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch),
                                                       gainPerSample[ch % 2].getRawDataPointer(), n);
        }
        else
        {
            // Mid and side of the programme, taken after the lookahead delay, so that the sidechain
            // only drives the gains and the delay matches the reported latency.
            float* mid = midSideBuffer.getWritePointer (0);
            float* side = midSideBuffer.getWritePointer (1);
            float* l = buffer.getWritePointer (0);
            float* r = buffer.getWritePointer (1);
            for (int i = 0; i < n; ++i)
            {
                mid[i] = (r[i] + l[i]) * 0.5f;
                side[i] = (r[i] - l[i]) * 0.5f;
            }
            if (midCompBy == 0 || midCompBy == 1)
                juce::FloatVectorOperations::multiply (mid, gainPerSample[midCompBy].getRawDataPointer(), n);
            if (sideCompBy == 0 || sideCompBy == 1)
                juce::FloatVectorOperations::multiply (side, gainPerSample[sideCompBy].getRawDataPointer(), n);
            for (int i = 0; i < n; ++i)
            {
                l[i] = mid[i] - side[i];
                r[i] = mid[i] + side[i];
            }
        }
    }

    const float outputRms[2] { measuresLevels ? channelRms (buffer, 0, n) : 0.0f, measuresLevels ? channelRms (buffer, 1, n) : 0.0f };
    outputLevel = (outputRms[0] + outputRms[1]) * 0.5f;
    // Whether the programme's channels are still as just measured (make-up of exactly 1, no
    // shaper, not listening to the detector), so that their levels need not be measured again.
    bool programmeAsMeasured = measuresLevels;

    // Make-up: smoother c acts on the channels of its own side, so the post gain counts once.
    if (autoMakeup)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float t = channelRms (buffer, sc + c, n);
            if (t != 0.0f)
            {
                const float target = detectorInputRms[c] / t;
                if (isFiniteValue (target) && ! juce::approximatelyEqual (target, makeupGain[c].getTargetValue()))
                    makeupGain[c].setTargetValue (target);
            }
        }
    }
    else
    {
        const float q = gainFromDb (postGainDb);
        for (int c = 0; c < 2; ++c)
            if (! juce::approximatelyEqual (q, makeupGain[c].getTargetValue()))
                makeupGain[c].setTargetValue (q);
    }

    for (int c = 0; c < 2; ++c)
    {
        const float before = makeupGain[c].getCurrentValue();
        makeupGain[c].skip (n);
        const float after = makeupGain[c].getCurrentValue();
        if (! (before == 1.0f && after == 1.0f))
            programmeAsMeasured = false;
        for (int ch = c; ch < C; ch += 2)
            buffer.applyGainRamp (ch, 0, n, before, after);
    }

    if (softClipAmount > 0.0f || saturationAmount > 0.0f || tanhAmount > 0.0f)
    {
        const float levelBeforeShapers = measuresLevels ? (channelRms (buffer, 0, n) + channelRms (buffer, 1, n)) * 0.5f : 0.0f;
        applyShaper (buffer, softClipAmount, 0);
        applyShaper (buffer, saturationAmount, 1);
        applyShaper (buffer, tanhAmount, 2);
        shaperActivity = measuresLevels ? levelBeforeShapers - (channelRms (buffer, 0, n) + channelRms (buffer, 1, n)) * 0.5f : 0.0f;
        programmeAsMeasured = false;
    }
    else
    {
        shaperActivity = 0.0f; // nothing shaped: the same level before and after
    }

    if (listenToDetector && n > 0)
    {
        for (int ch = 0; ch < juce::jmin (2, C, detectorBuffer.getNumChannels()); ++ch)
            buffer.copyFrom (ch, 0, detectorBuffer, ch, 0, n);
        programmeAsMeasured = false;
    }

    const bool sameChannels = sc == 0 && programmeAsMeasured;
    detectorOutputRms[0] = sameChannels ? outputRms[0] : channelRms (buffer, sc, n);
    detectorOutputRms[1] = sameChannels ? outputRms[1] : channelRms (buffer, sc + 1, n);
    if (n == 0)
    {
        detectorOutputRms[0] = detectorOutputRms[1] = 0.0f;
        return;
    }

    // A value that is not a finite number (in the audio or the detector) never stays: the block
    // comes out silent, the detector starts again from rest and the next normal block is
    // processed normally.
    bool invalid = ! isFiniteValue (detectorOutputRms[0]) || ! isFiniteValue (detectorOutputRms[1]);
    if (sc != 0) // with sc 0 the programme's channels were just measured
        invalid = invalid || ! isFiniteValue (channelRms (buffer, 0, n)) || ! isFiniteValue (channelRms (buffer, 1, n));
    for (int c = 0; c < 2; ++c)
        invalid = invalid || ! isFiniteValue (detectorEnvelope[c]) || ! isFiniteValue (peakLevel[c])
               || ! isFiniteValue (rmsSum[c]) || ! isFiniteValue (makeupGain[c].getCurrentValue());

    if (invalid)
    {
        buffer.clear();
        resetDetector();
        for (int c = 0; c < 2; ++c)
        {
            if (! isFiniteValue (makeupGain[c].getCurrentValue()) || ! isFiniteValue (makeupGain[c].getTargetValue()))
                makeupGain[c].setCurrentAndTargetValue (autoMakeup ? 1.0f : gainFromDb (postGainDb));
            detectorInputRms[c] = detectorOutputRms[c] = 0.0f;
        }
        inputLevel = outputLevel = shaperActivity = 0.0f;
        detectorWasReset = true;
    }
}

void CompressorDsp::applyShaper (juce::AudioBuffer<float>& buffer, float amount, int which)
{
    if (! (amount > 0.0f))
        return;
    const int n = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    const float m = juce::jmin (1.0f, amount);

    // The first two channels become x (1 - m) + shape (x) m, the others x (1 - m), in one pass
    // over each. A full amount leaves only the shape (0 + shape (x), never 0 x, so that a value
    // that is not finite does not turn the shaped sample into one that is not a number).
    const bool full = m >= 1.0f;
    const float keep = 1.0f - m;
    const int shapedChannels = juce::jmin (2, C);
    for (int ch = 0; ch < C; ++ch)
    {
        if (ch >= shapedChannels)
        {
            buffer.applyGain (ch, 0, n, keep);
            continue;
        }
        float* s = buffer.getWritePointer (ch);
        auto run = [&] (auto shape) {
            for (int i = 0; i < n; ++i)
            {
                const float x = s[i];
                s[i] = (full ? 0.0f : x * keep) + shape (x) * m;
            }
        };
        if (which == 0)
        {
            int i = 0;
#if defined(__SSE2__)
            // Four samples at a time: the steps of softClip, its two limits chosen by masks.
            const __m128 vKeep = _mm_set1_ps (keep), vM = _mm_set1_ps (m), third = _mm_set1_ps (3.0f);
            const __m128 edge = _mm_set1_ps (0.666f), negativeEdge = _mm_set1_ps (-0.666f);
            const __m128 plusOne = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
            for (; i + 4 <= n; i += 4)
            {
                const __m128 x = _mm_loadu_ps (s + i);
                const __m128 curve = _mm_div_ps (_mm_sub_ps (x, _mm_div_ps (_mm_mul_ps (_mm_mul_ps (x, x), x), third)), edge);
                const __m128 above = _mm_cmpgt_ps (x, edge), below = _mm_cmplt_ps (x, negativeEdge);
                __m128 shaped = _mm_or_ps (_mm_and_ps (above, plusOne), _mm_andnot_ps (above, curve));
                shaped = _mm_or_ps (_mm_and_ps (below, minusOne), _mm_andnot_ps (below, shaped));
                const __m128 kept = full ? _mm_setzero_ps() : _mm_mul_ps (x, vKeep);
                _mm_storeu_ps (s + i, _mm_add_ps (kept, _mm_mul_ps (shaped, vM)));
            }
#endif
            for (; i < n; ++i)
            {
                const float x = s[i];
                s[i] = (full ? 0.0f : x * keep) + softClip (x) * m;
            }
        }
        else if (which == 1)
            run ([] (float x) { return saturate (x); });
        else
            run ([] (float x) { return tanhSaturate (x); });
    }
}

void CompressorDsp::processDsp (juce::AudioBuffer<float>& buffer)
{
    if (beginBlock (buffer))
        finishBlock (buffer);
}
