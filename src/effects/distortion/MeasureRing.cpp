#include "effects/distortion/MeasureRing.h"

#include "effects/modulation/ModulationParams.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
/** The mean square of a chunk of count samples of x: eight partial sums (lane j adding the
    squares of samples j, j + 8, ...), summed pairwise, then the samples past the last eight.
    Writes the samples to copy (when not null) as it reads them. */
float meanSquareOfChunk (const float* x, float* copy, int count) noexcept
{
    int i = 0;
    float sum = 0.0f;
#if defined(__SSE2__)
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8)
    {
        const __m128 lo = _mm_loadu_ps (x + i), hi = _mm_loadu_ps (x + i + 4);
        if (copy != nullptr)
        {
            _mm_storeu_ps (copy + i, lo);
            _mm_storeu_ps (copy + i + 4, hi);
        }
        a = _mm_add_ps (a, _mm_mul_ps (lo, lo));
        b = _mm_add_ps (b, _mm_mul_ps (hi, hi));
    }
    float part[8];
    _mm_storeu_ps (part, a);
    _mm_storeu_ps (part + 4, b);
#else
    float part[8] = {};
    for (; i + 8 <= count; i += 8)
        for (int j = 0; j < 8; ++j)
        {
            if (copy != nullptr)
                copy[i + j] = x[i + j];
            part[j] += x[i + j] * x[i + j];
        }
#endif
    sum = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
    for (; i < count; ++i)
    {
        if (copy != nullptr)
            copy[i] = x[i];
        sum += x[i] * x[i];
    }
    return sum / (float) juce::jmax (1, count);
}
} // namespace

MeasureRing::MeasureRing (int capacity, int initialLength)
    : buffer (2, juce::jmax (1, capacity))
{
    buffer.clear();
    length.store (juce::jlimit (1, buffer.getNumSamples(), initialLength));

    numChunks = (buffer.getNumSamples() + chunkSize - 1) / chunkSize;
    chunkPower.reset (new std::atomic<float>[(size_t) (2 * numChunks)]);
    for (int i = 0; i < 2 * numChunks; ++i)
        chunkPower[(size_t) i].store (0.0f, std::memory_order_relaxed);
}

void MeasureRing::storeChunkPowers (int channel, int from, int count) noexcept
{
    if (count <= 0)
        return;
    const int total = buffer.getNumSamples();
    const float* x = buffer.getReadPointer (channel);
    for (int k = from / chunkSize, last = (from + count - 1) / chunkSize; k <= last && k < numChunks; ++k)
    {
        const int s = k * chunkSize, e = juce::jmin (s + chunkSize, total);
        chunkPower[(size_t) (channel * numChunks + k)].store (meanSquareOfChunk (x + s, nullptr, e - s), std::memory_order_relaxed);
    }
}

void MeasureRing::copyIn (int channel, int at, const float* source, int count) noexcept
{
    // The chunks the samples fill whole are measured as they are copied; the partial chunks at
    // either end are measured from the ring once the samples are in.
    const int total = buffer.getNumSamples();
    float* x = buffer.getWritePointer (channel);
    const int end = at + count;
    const int firstWhole = (at + chunkSize - 1) / chunkSize;
    int done = juce::jmin (end, firstWhole * chunkSize);
    juce::FloatVectorOperations::copy (x + at, source, done - at);
    storeChunkPowers (channel, at, done - at);
    for (int k = firstWhole; k < numChunks; ++k)
    {
        const int s = k * chunkSize, e = juce::jmin (s + chunkSize, total);
        if (e > end)
            break;
        chunkPower[(size_t) (channel * numChunks + k)].store (meanSquareOfChunk (source + (s - at), x + s, e - s), std::memory_order_relaxed);
        done = e;
    }
    if (done < end)
    {
        juce::FloatVectorOperations::copy (x + done, source + (done - at), end - done);
        storeChunkPowers (channel, done, end - done);
    }
}

float MeasureRing::rmsOver (int channel, int from, int count) const noexcept
{
    if (channel < 0 || channel > 1 || numChunks == 0)
        return 0.0f;
    const int k0 = juce::jlimit (0, numChunks - 1, from / chunkSize);
    const int k1 = juce::jlimit (k0, numChunks - 1, (from + juce::jmax (1, count) - 1) / chunkSize);
    double sum = 0.0;
    for (int k = k0; k <= k1; ++k)
        sum += (double) chunkPower[(size_t) (channel * numChunks + k)].load (std::memory_order_relaxed);
    return (float) std::sqrt (sum / (double) (k1 - k0 + 1));
}

int MeasureRing::capacityFor (double sr) noexcept
{
    const double samples = std::ceil (juce::jmax (1.0, sr) * maxSeconds);
    return juce::jmax (44100, (int) juce::jmin (samples, 1.0e8));
}

int MeasureRing::lengthFor (const juce::AudioPlayHead::PositionInfo& position, double sr, int previous) noexcept
{
    return juce::jlimit (1, capacityFor (sr), modulation::barLength (position, sr, previous));
}

double MeasureRing::phaseFor (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto bpm = position.getBpm();
    if (bpm.hasValue() && *bpm == 0.0)
        return 0.0;
    const auto signature = position.getTimeSignature();
    const double quarters = signature.hasValue() ? (signature->numerator < 3 ? 2.0 : juce::jmin (20, signature->numerator)) : 2.0;
    const double ppq = position.getPpqPosition().orFallback (0.0);
    if (! std::isfinite (ppq))
        return 0.0;
    const double p = juce::jlimit (0.0, 1.0, std::fmod (ppq, quarters) / quarters);
    return p >= 1.0 ? 0.0 : p;
}

int MeasureRing::indexAt (double phase, int m) noexcept
{
    if (m <= 0)
        return 0;
    return (int) ((juce::int64) std::floor (phase * m + 0.5) % m);
}

void MeasureRing::write (const juce::AudioBuffer<float>& source, int sourceOffset, int n, int at) noexcept
{
    const int m = juce::jlimit (1, buffer.getNumSamples(), length.load (std::memory_order_relaxed));
    const int channels = juce::jmin (source.getNumChannels(), buffer.getNumChannels());
    at = ((at % m) + m) % m;
    for (int c = 0; c < channels; ++c)
    {
        int w = at;
        for (int done = 0; done < n;)
        {
            const int run = juce::jmin (n - done, m - w);
            if (source.hasBeenCleared())
            {
                buffer.copyFrom (c, w, source, c, sourceOffset + done, run);
                storeChunkPowers (c, w, run);
            }
            else
            {
                copyIn (c, w, source.getReadPointer (c, sourceOffset + done), run);
            }
            done += run;
            w = (w + run) % m;
        }
    }
}
