#pragma once

#include <JuceHeader.h>

/** A single-producer, single-consumer queue of float samples from the audio thread to a view.

    Exactly one thread pushes and exactly one thread reads. Pushing and reading take no lock
    and allocate nothing; a full queue drops the newest samples instead of waiting. A queue of
    capacity N holds at most N - 1 samples. */
class LockFreeQueue
{
public:
    LockFreeQueue();
    ~LockFreeQueue() = default;

    /** Empties the queue and sets its capacity. Never call while the other thread uses it. */
    void setTotalSize (int n);

    /** Producer: copies up to k samples in; what does not fit is dropped. Returns how many went in. */
    int push (const float* samples, int k);

    /** Consumer: copies min(n, ready) samples into destination, oldest first. Returns how many. */
    int readFrom (float* destination, int n);

    /** Consumer: drains every ready sample into the circular array starting at position; when
        more are ready than the array holds, the oldest are skipped. Returns how many were
        written; the caller advances its own position by that, modulo the array's size. */
    int writeToArray (juce::Array<float>* array, int position);

    int getCapacity() const noexcept { return fifo->getTotalSize(); }
    int getNumReady() const noexcept { return fifo->getNumReady(); }
    int getFreeSpace() const noexcept { return fifo->getFreeSpace(); }
    int getReadPosition() const noexcept { return readPosition; }
    const juce::Array<float>& getBuffer() const { return buffer; }

private:
    std::unique_ptr<juce::AbstractFifo> fifo;
    juce::Array<float> buffer;
    int readPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
