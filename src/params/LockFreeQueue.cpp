/*
 * Passes float samples through a ring buffer: juce::AbstractFifo hands out index ranges, the code
 * copies, and only then finishes the write or read, which publishes the samples or frees their
 * space. A range that crosses the end comes as two blocks.
 */
#include "params/LockFreeQueue.h"

LockFreeQueue::LockFreeQueue()
    : fifo (std::make_unique<juce::AbstractFifo> (512))
{
    buffer.ensureStorageAllocated (776);
    // Must match the fifo's capacity, since its indices go straight into the raw data.
    buffer.insertMultiple (0, 0.0f, 512);
}

void LockFreeQueue::setTotalSize (int n)
{
    n = juce::jmax (1, n);
    fifo->setTotalSize (n); // resets both positions
    readPosition = 0;

    // Reserves about half as much again: n = 1000 gives 1500, masked to 1496, plus 8 = 1504. The
    // buffer never shrinks.
    if (buffer.size() < n)
        buffer.ensureStorageAllocated (((n + n / 2) & ~7) + 8);

    const int clearUpTo = juce::jmin (n, buffer.size());
    for (int i = 0; i < clearUpTo; ++i)
        buffer.setUnchecked (i, 0.0f);
    while (buffer.size() < n)
        buffer.add (0.0f);
}

int LockFreeQueue::push (const float* samples, int k)
{
    if (samples == nullptr || k <= 0)
        return 0;

    int start1, size1, start2, size2;
    // The sizes are cut to the free space: with 4 free, a push of 10 stores the first 4.
    fifo->prepareToWrite (k, start1, size1, start2, size2);

    auto* data = buffer.getRawDataPointer();
    if (size1 > 0)
        std::copy (samples, samples + size1, data + start1);
    if (size2 > 0)
        std::copy (samples + size1, samples + size1 + size2, data + start2);

    fifo->finishedWrite (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::readFrom (float* destination, int n)
{
    if (destination == nullptr || n <= 0)
        return 0;

    const int k = juce::jmin (n, fifo->getNumReady());
    if (k <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo->prepareToRead (k, start1, size1, start2, size2);

    const auto* data = buffer.getRawDataPointer();
    if (size1 > 0)
        std::copy (data + start1, data + start1 + size1, destination);
    if (size2 > 0)
        std::copy (data + start2, data + start2 + size2, destination + size1);

    // Not wrapped: a read that ends exactly at the buffer's end leaves the capacity here, not 0.
    readPosition = size2 > 0 ? start2 + size2 : start1 + size1;
    fifo->finishedRead (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::writeToArray (juce::Array<float>* array, int position)
{
    if (array == nullptr || position < 0)
        return 0;

    const int len = array->size();
    if (len <= 0 || position >= len)
        return 0;

    // Keep only the newest len samples: the producer may push meanwhile, so look again.
    for (int ready = fifo->getNumReady(); ready > len; ready = fifo->getNumReady())
        fifo->finishedRead (ready - len);

    const int count = fifo->getNumReady();
    auto* data = array->getRawDataPointer();

    if (position + count < len)
        return readFrom (data + position, count);

    // Wraps round the array: with len 8, position 6 and count 5, two samples go to 6 and 7, three
    // to 0 to 2.
    int written = readFrom (data + position, len - position);
    written += readFrom (data, position + count - len);
    return written;
}
