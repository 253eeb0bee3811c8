#include "dsp/ChebyshevWaveShaper.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BRIMVALE_CHEBYSHEV_AVX2 1
#endif

namespace
{
#if BRIMVALE_CHEBYSHEV_AVX2
const bool cpuCanRunWide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");

__attribute__ ((target ("avx2,fma"))) void weightedSumEight (const float* weights, int highestOrder, float* x, int n) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f), minusOne = _mm256_set1_ps (-1.0f);
    const __m256 w0 = _mm256_broadcast_ss (weights), w1 = _mm256_set1_ps (highestOrder >= 1 ? weights[1] : 0.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = _mm256_max_ps (minusOne, _mm256_min_ps (one, _mm256_loadu_ps (x + i)));
        const __m256 twoV = _mm256_add_ps (v, v);
        __m256 previous = one, current = v;
        __m256 sum = _mm256_fmadd_ps (w1, v, w0);
        for (int k = 2; k <= highestOrder; ++k)
        {
            const __m256 next = _mm256_fmsub_ps (twoV, current, previous);
            previous = current;
            current = next;
            sum = _mm256_fmadd_ps (_mm256_broadcast_ss (weights + k), current, sum);
        }
        _mm256_storeu_ps (x + i, sum);
    }
    // The rest one at a time, rounded as the lanes are.
    const __m128 one1 = _mm_set_ss (1.0f), minusOne1 = _mm_set_ss (-1.0f);
    for (; i < n; ++i)
    {
        const __m128 v = _mm_max_ss (minusOne1, _mm_min_ss (one1, _mm_load_ss (x + i)));
        const __m128 twoV = _mm_add_ss (v, v);
        __m128 previous = one1, current = v;
        __m128 sum = _mm_fmadd_ss (_mm256_castps256_ps128 (w1), v, _mm256_castps256_ps128 (w0));
        for (int k = 2; k <= highestOrder; ++k)
        {
            const __m128 next = _mm_fmsub_ss (twoV, current, previous);
            previous = current;
            current = next;
            sum = _mm_fmadd_ss (_mm_load_ss (weights + k), current, sum);
        }
        _mm_store_ss (x + i, sum);
    }
}
#endif
} // namespace

bool ChebyshevWaveShaper::wideIsAvailable() noexcept
{
#if BRIMVALE_CHEBYSHEV_AVX2
    return cpuCanRunWide;
#else
    return false;
#endif
}

bool ChebyshevWaveShaper::weightedSumWide (const float* weights, int highestOrder, float* x, int n) noexcept
{
#if BRIMVALE_CHEBYSHEV_AVX2
    if (! cpuCanRunWide)
        return false;
    weightedSumEight (weights, highestOrder, x, n);
    return true;
#else
    juce::ignoreUnused (weights, highestOrder, x, n);
    return false;
#endif
}

ChebyshevWaveShaper::ChebyshevWaveShaper()
{
    state.assign ((size_t) channelCount * 4, 0.0);
}

ChebyshevWaveShaper::~ChebyshevWaveShaper() = default;

float ChebyshevWaveShaper::chebyshev (int k, float x) noexcept
{
    if (k <= 0)
        return 1.0f;
    float previous = 1.0f, current = x;
    for (int n = 1; n < k; ++n)
    {
        const float next = 2.0f * x * current - previous;
        previous = current;
        current = next;
    }
    return current;
}

void ChebyshevWaveShaper::setOrder (int k)
{
    const juce::ScopedLock sl (shaperLock);
    order = k;
    b0 = b1 = b2 = a1 = a2 = 0.0;
    a0 = 1.0;
    state.assign ((size_t) channelCount * 4, 0.0);
    // What the return reads before the piece was shaped at the old order's rate.
    shapedHistory.clear();
    resetInterpolators (false);
    if (k <= 0)
        return;

    const float r = 1.0f / (2.0f * (float) k);
    double fc = r > 1.0f ? 0.5 / r : r / 2.0;
    fc = juce::jmax (0.001, fc);
    const double K = 1.0 / std::tan (juce::MathConstants<double>::pi * fc);
    const double root2 = std::sqrt (2.0);
    const double D = 1.0 + root2 * K + K * K;
    b0 = 1.0 / D;
    b1 = 2.0 / D;
    b2 = 1.0 / D;
    a1 = 2.0 * (1.0 - K * K) / D;
    a2 = (1.0 - root2 * K + K * K) / D;
}

ChebyshevWaveShaper::Coefficients ChebyshevWaveShaper::getCoefficients() const noexcept
{
    return { b0.load(), b1.load(), b2.load(), a0.load(), a1.load(), a2.load() };
}

void ChebyshevWaveShaper::prepare (int maxBlock, int maxOrder)
{
    const juce::ScopedLock sl (shaperLock);
    preparedBlock = juce::jmax (1, maxBlock);
    const int factor = 2 * juce::jmax (1, maxOrder, order.load());
    // Room for the resamplers' lead-in before the oversampled piece.
    const int oversampled = (preparedBlock + resamplerLeadIn) * factor + 8;
    workBuffer.setSize (2, oversampled, false, true, false);
    shapedHistory.setSize (2, oversampled, false, true, false);
    inputWithHistory.setSize (2, preparedBlock + resamplerLeadIn + 1, false, true, false);
    returned.setSize (2, preparedBlock + resamplerLeadIn - 1, false, true, false);
    resetInterpolators (true);
    // The low-passes depend on the speed alone, not on the rate they are designed for.
    for (auto& r : resamplers)
        r.prepareToPlay (48000);
    clearResamplerHistory();
    state.assign ((size_t) channelCount * 4, 0.0);
}

void ChebyshevWaveShaper::resetInterpolators (bool upToo) noexcept
{
    if (upToo)
        for (int c = 0; c < 2; ++c)
            interpolators[c].reset();
    // Reset, a return interpolator reads one oversampled sample for its first output and 2k for
    // each after it: primed with one silent output, it reads 2k for every output of a piece.
    const double factor = 2.0 * juce::jmax (1, order.load());
    const float silence = 0.0f;
    float unused = 0.0f;
    for (int c = 2; c < 4; ++c)
    {
        interpolators[c].reset();
        interpolators[c].process (factor, &silence, &unused, 1);
    }
}

void ChebyshevWaveShaper::clearResamplerHistory() noexcept
{
    inputWithHistory.clear();
    shapedHistory.clear();
}

void ChebyshevWaveShaper::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedTryLock sl (shaperLock);
    if (! sl.isLocked())
        return;

    const int k = order.load();
    const bool interpolate = useInterpolators.load();
    const int channels = juce::jmin (2, buffer.getNumChannels(), channelCount);
    const int n = buffer.getNumSamples();
    if (k <= 0 || channels <= 0 || n <= 0 || preparedBlock <= 0)
        return;
    // The oversampled block (after the resamplers' lead-in) must fit the buffer as prepared.
    const int room = (workBuffer.getNumSamples() - 8) / (2 * k);
    const int piece = juce::jmin (preparedBlock, interpolate ? room : room - resamplerLeadIn);
    if (piece <= 0)
        return;

    // A conversion taken up again starts from silence, not from where it was left.
    if (interpolate != lastPassInterpolated)
    {
        if (interpolate)
            resetInterpolators (true);
        else
            clearResamplerHistory();
        lastPassInterpolated = interpolate;
    }

    float* channelPointers[2] = {};
    for (int offset = 0; offset < n; offset += piece)
    {
        for (int c = 0; c < channels; ++c)
            channelPointers[c] = buffer.getWritePointer (c, offset);
        shapePiece (channelPointers, channels, juce::jmin (piece, n - offset), k, interpolate);
    }
}

void ChebyshevWaveShaper::shapePiece (float* const* channels, int numChannels, int n, int k, bool interpolate) noexcept
{
    if (! interpolate)
    {
        resamplePiece (channels, numChannels, n, k);
        return;
    }

    const int factor = 2 * k;
    const int up = n * factor;
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];
        float* w = workBuffer.getWritePointer (c);
        interpolators[c].process (1.0 / factor, x, w, up);
        shapeOversampled (w, up, c, k);
        interpolators[2 + c].process ((double) factor, w, x, n);
    }
}

void ChebyshevWaveShaper::resamplePiece (float* const* channels, int numChannels, int n, int k) noexcept
{
    // Up: the last lead-in + 1 input samples and the piece, stretched to factor samples per
    // interval (speed exactly 1 / factor). From the interval after the last sample before the
    // piece on, that is the oversampled piece, one input sample late and continuous with the
    // piece before it; what comes before is the lead-in.
    const int factor = 2 * k;
    const int up = n * factor;
    const int history = resamplerLeadIn + 1;
    const int lead = resamplerLeadIn * factor;
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::copy (inputWithHistory.getWritePointer (c, history), channels[c], n);
    {
        juce::AudioBuffer<float> in (inputWithHistory.getArrayOfWritePointers(), numChannels, history + n);
        juce::AudioBuffer<float> out (workBuffer.getArrayOfWritePointers(), numChannels, lead + up);
        resamplers[0].resampleToNewPlaySpeed (in, out);
    }
    for (int c = 0; c < numChannels; ++c)
    {
        float* h = inputWithHistory.getWritePointer (c);
        std::memmove (h, h + n, sizeof (float) * (size_t) history);
        shapeOversampled (workBuffer.getWritePointer (c, lead), up, c, k);
    }

    // Down: the shaped piece after the last shapedBefore samples shaped before it, read at every
    // factor-th sample (speed exactly factor); the first lead-in - 1 samples returned are dropped.
    const int shapedBefore = lead - factor + 1;
    const int start = lead - shapedBefore;
    for (int c = 0; c < numChannels; ++c)
    {
        float* w = workBuffer.getWritePointer (c);
        juce::FloatVectorOperations::copy (w + start, shapedHistory.getReadPointer (c), shapedBefore);
        // Kept before the return low-passes it in place.
        juce::FloatVectorOperations::copy (shapedHistory.getWritePointer (c), w + lead + up - shapedBefore, shapedBefore);
    }
    {
        juce::AudioBuffer<float> in (workBuffer.getArrayOfWritePointers(), numChannels, start, shapedBefore + up);
        juce::AudioBuffer<float> out (returned.getArrayOfWritePointers(), numChannels, resamplerLeadIn - 1 + n);
        resamplers[1].resampleToNewPlaySpeed (in, out);
    }
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::copy (channels[c], returned.getReadPointer (c, resamplerLeadIn - 1), n);
}

void ChebyshevWaveShaper::shapeOversampled (float* w, int n, int c, int k) noexcept
{
    const double B0 = b0.load(), B1 = b1.load(), B2 = b2.load(), A1 = a1.load(), A2 = a2.load();
    double* s = state.data() + 4 * c;
    double x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    for (int i = 0; i < n; ++i)
    {
        const double v = chebyshev (k, juce::jlimit (-1.0f, 1.0f, w[i]));
        const double y = B0 * v + B1 * x1 + B2 * x2 - A1 * y1 - A2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = std::abs (y) < 1e-15 ? 0.0 : y;
        w[i] = (float) y;
    }
    s[0] = x1;
    s[1] = x2;
    s[2] = y1;
    s[3] = y2;
}
