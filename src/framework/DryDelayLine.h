#pragma once

#include <JuceHeader.h>

#include <atomic>

/** Delays a dry signal by whole samples, so that it lines up with a processed signal that comes
    out later by the processor's latency before the two are mixed.

    The room of the line is made while preparing, or on the message thread when a latency grows:
    a new ring is built outside the line's lock and swapped in under it. The audio thread only
    tries that lock (it never waits for it): while a swap is under way, that one block passes
    undelayed. It never allocates.

    A block moves through the line in whole copies, never sample by sample: the block into the
    ring, the block itself on by the delay, the samples it takes from before the block out of
    the ring (by way of a scratch of the ring's size, as the ring may already hold the block
    where they lay). */
class DryDelayLine
{
public:
    DryDelayLine() = default;

    /** Makes room for delays up to maxDelay samples on numChannels channels, clears the line and
        keeps the delay it had (limited to the new room). Not on the audio thread. */
    void prepare (int numChannels, int maxDelay);

    /** Sets the delay, growing the room first when it is too small. Not on the audio thread. */
    void setDelay (int samples);
    int getDelay() const noexcept { return delay.load (std::memory_order_acquire); }

    /** Audio thread: delays the first numSamples samples of each channel of buffer in place by
        the delay (channels beyond the line's pass unchanged). */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

private:
    void swapIn (juce::AudioBuffer<float>& fresh, juce::AudioBuffer<float>& freshScratch, int newDelay);

    juce::AudioBuffer<float> ring { 2, 1 };
    juce::AudioBuffer<float> scratch { 2, 1 };
    int writePos = 0;
    std::atomic<int> delay { 0 };
    juce::SpinLock ringLock;

    JUCE_DECLARE_NON_COPYABLE (DryDelayLine)
};
