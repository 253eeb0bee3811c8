/*
 * Keeps a measure of stereo audio in a ring indexed by position within the measure, with the mean
 * square of each chunk beside it. A position becomes a length through lengthFor, and a write index
 * through phaseFor and then indexAt. write copies samples there and refreshes the chunk powers
 * they touch, while rmsOver reads only those atomic powers, never the samples.
 */
#include "effects/distortion/MeasureRing.h"

#include "effects/modulation/ModulationParams.h"

#include <cmath>

MeasureRing::MeasureRing (int capacity, int initialLength)
    : buffer (2, juce::jmax (1, capacity))
{
    buffer.clear();
    length.store (juce::jlimit (1, buffer.getNumSamples(), initialLength));

    // Rounded up so that a partial tail gets its own chunk: 100 samples give (100 + 63) / 64 = 2
    // chunks, the second covering 36.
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
    // A chunk touched even partly is measured again in full, since its old sum can't be adjusted:
    // from 60 with count 10 redoes chunks 0 and 1.
    for (int k = from / chunkSize, last = (from + count - 1) / chunkSize; k <= last && k < numChunks; ++k)
    {
        const int s = k * chunkSize, e = juce::jmin (s + chunkSize, total);
        // Eight partial sums, so that the additions need not wait for each other (the
        // compiler keeps them in vector lanes); the editors draw the result.
        float part[8] = {};
        int i = s;
        for (; i + 8 <= e; i += 8)
            for (int j = 0; j < 8; ++j)
                part[j] += x[i + j] * x[i + j];
        float sum = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
        for (; i < e; ++i)
            sum += x[i] * x[i];
        chunkPower[(size_t) (channel * numChunks + k)].store (sum / (float) juce::jmax (1, e - s), std::memory_order_relaxed);
    }
}

float MeasureRing::rmsOver (int channel, int from, int count) const noexcept
{
    if (channel < 0 || channel > 1 || numChunks == 0)
        return 0.0f;
    const int k0 = juce::jlimit (0, numChunks - 1, from / chunkSize);
    // k1 is never below k0, so at least one chunk is read and the divisor below can't be zero.
    const int k1 = juce::jlimit (k0, numChunks - 1, (from + juce::jmax (1, count) - 1) / chunkSize);
    double sum = 0.0;
    for (int k = k0; k <= k1; ++k)
        sum += (double) chunkPower[(size_t) (channel * numChunks + k)].load (std::memory_order_relaxed);
    return (float) std::sqrt (sum / (double) (k1 - k0 + 1));
}

int MeasureRing::capacityFor (double sr) noexcept
{
    const double samples = std::ceil (juce::jmax (1.0, sr) * maxSeconds);
    // Capped while still a double, so that the conversion to int can't overflow.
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
    // At 7.5 quarters in a measure of 3, the remainder 1.5 gives 0.5. A negative position leaves a
    // negative remainder, which the clamp turns into 0.
    const double p = juce::jlimit (0.0, 1.0, std::fmod (ppq, quarters) / quarters);
    return p >= 1.0 ? 0.0 : p;
}

int MeasureRing::indexAt (double phase, int m) noexcept
{
    if (m <= 0)
        return 0;
    // Rounding can reach m itself, which the modulo wraps to the measure's first sample.
    return (int) ((juce::int64) std::floor (phase * m + 0.5) % m);
}

void MeasureRing::write (const juce::AudioBuffer<float>& source, int sourceOffset, int n, int at) noexcept
{
    const int m = juce::jlimit (1, buffer.getNumSamples(), length.load (std::memory_order_relaxed));
    const int channels = juce::jmin (source.getNumChannels(), buffer.getNumChannels());
    // The second modulo brings a negative index into range: -1 with m = 100 becomes 99.
    at = ((at % m) + m) % m;
    for (int c = 0; c < channels; ++c)
    {
        int w = at;
        for (int done = 0; done < n;)
        {
            // With m = 100, at = 90 and n = 30, 10 samples go to 90 and the other 20 to 0.
            const int run = juce::jmin (n - done, m - w);
            buffer.copyFrom (c, w, source, c, sourceOffset + done, run);
            // Must follow the copy, because the powers are computed from the ring's contents.
            storeChunkPowers (c, w, run);
            done += run;
            w = (w + run) % m;
        }
    }
}
