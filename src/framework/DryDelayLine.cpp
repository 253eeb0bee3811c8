#include "framework/DryDelayLine.h"

void DryDelayLine::prepare (int numChannels, int maxDelay)
{
    juce::AudioBuffer<float> fresh (juce::jmax (1, numChannels), juce::jmax (0, maxDelay) + 1);
    fresh.clear();
    swapIn (fresh, juce::jlimit (0, juce::jmax (0, maxDelay), getDelay()));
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
    swapIn (fresh, samples);
}

void DryDelayLine::swapIn (juce::AudioBuffer<float>& fresh, int newDelay)
{
    {
        const juce::SpinLock::ScopedLockType sl (ringLock);
        std::swap (ring, fresh);
        writePos = 0;
        delay.store (newDelay, std::memory_order_release);
    }
    // The old ring (now in fresh) is freed here, outside the lock.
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

    const int channels = juce::jmin (buffer.getNumChannels(), ring.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        float* line = ring.getWritePointer (c);
        float* data = buffer.getWritePointer (c);
        int w = writePos;
        for (int i = 0; i < numSamples; ++i)
        {
            line[w] = data[i];
            int r = w - d;
            if (r < 0)
                r += size;
            data[i] = line[r];
            if (++w == size)
                w = 0;
        }
    }

    writePos = (writePos + numSamples) % size;
}
