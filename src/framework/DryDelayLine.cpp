#include "framework/DryDelayLine.h"

#include <cstring>

void DryDelayLine::prepare (int numChannels, int maxDelay)
{
    juce::AudioBuffer<float> fresh (juce::jmax (1, numChannels), juce::jmax (0, maxDelay) + 1);
    fresh.clear();
    juce::AudioBuffer<float> freshScratch (fresh.getNumChannels(), fresh.getNumSamples());
    swapIn (fresh, freshScratch, juce::jlimit (0, juce::jmax (0, maxDelay), getDelay()));
}

void DryDelayLine::setDelay (int samples)
{
    samples = juce::jmax (0, samples);

    int room = 0, channels = 0;
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        room = ring.getNumSamples() - 1;
        channels = ring.getNumChannels();
    }

    if (samples <= room)
    {
        delay.store (samples, std::memory_order_release);
        return;
    }

    juce::AudioBuffer<float> fresh (channels, samples + 1);
    fresh.clear();
    juce::AudioBuffer<float> freshScratch (channels, samples + 1);
    swapIn (fresh, freshScratch, samples);
}

void DryDelayLine::swapIn (juce::AudioBuffer<float>& fresh, juce::AudioBuffer<float>& freshScratch, int newDelay)
{
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        std::swap (ring, fresh);
        std::swap (scratch, freshScratch);
        writePos = 0;
        delay.store (newDelay, std::memory_order_release);
    }
    // The old ring and scratch (now in fresh and freshScratch) are freed here, outside the lock.
}

void DryDelayLine::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (ringLock);
    if (! sl.isLocked())
        return;

    const int size = ring.getNumSamples();
    const int d = juce::jlimit (0, size - 1, delay.load (std::memory_order_acquire));
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples <= 0)
        return;

    // Copies count from ring position `from` on, wrapping, into out (and the other way).
    const auto fromRing = [size] (const float* line, int from, float* out, int count) noexcept {
        const int first = juce::jmin (count, size - from);
        std::memcpy (out, line + from, sizeof (float) * (size_t) first);
        std::memcpy (out + first, line, sizeof (float) * (size_t) (count - first));
    };
    const auto intoRing = [size] (float* line, int to, const float* in, int count) noexcept {
        const int first = juce::jmin (count, size - to);
        std::memcpy (line + to, in, sizeof (float) * (size_t) first);
        std::memcpy (line, in + first, sizeof (float) * (size_t) (count - first));
    };

    // Sample i of the block comes out as sample i - d: from the block itself from i = d on,
    // from the ring before that. The ring keeps the last `size` samples it was given, so that a
    // longer delay within the room finds its history.
    const int fromBefore = juce::jmin (d, numSamples);
    const int kept = juce::jmin (numSamples, size);
    const int readPos = (writePos - d + size) % size;
    const int keptPos = (writePos + numSamples - kept) % size;
    const int channels = juce::jmin (buffer.getNumChannels(), ring.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        float* line = ring.getWritePointer (c);
        float* data = buffer.getWritePointer (c);
        float* before = scratch.getWritePointer (c);
        if (fromBefore > 0)
            fromRing (line, readPos, before, fromBefore);
        intoRing (line, keptPos, data + numSamples - kept, kept);
        if (fromBefore > 0)
        {
            std::memmove (data + fromBefore, data, sizeof (float) * (size_t) (numSamples - fromBefore));
            std::memcpy (data, before, sizeof (float) * (size_t) fromBefore);
        }
    }

    writePos = (writePos + numSamples) % size;
}
