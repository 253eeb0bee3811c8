/*
 * Copies one block out of a ring of samples, whole when it fits before the ring's end and
 * otherwise piece by piece, splitting the gain ramp so the pieces join without a step.
 */
#include "dsp/CircularBuffer.h"

void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, const juce::AudioBuffer<float>* source,
                             int readPosition, float startGain, float endGain)
{
    if (destination == nullptr || source == nullptr)
        return;

    const int L = source->getNumSamples();
    const int D = destination->getNumSamples();
    const int channels = juce::jmin (destination->getNumChannels(), source->getNumChannels());
    // A readPosition equal to L is refused too, so first below is at least 1.
    if (readPosition < 0 || readPosition >= L || channels <= 0 || D <= 0)
        return;

    for (int c = 0; c < channels; ++c)
    {
        if (readPosition + D <= L)
        {
            if (startGain == 1.0f && endGain == 1.0f)
                destination->copyFrom (c, 0, *source, c, readPosition, D);
            else
                destination->copyFromWithRamp (c, 0, source->getReadPointer (c, readPosition), D, startGain, endGain);
            continue;
        }

        // The read wraps: the piece up to the end, then pieces from the start (several only
        // when the destination is longer than the whole source).
        const int first = L - readPosition;
        // The ramp's value at the seam: with L = 100, D = 80, readPosition = 60 and gains 0 to 1,
        // first is 40 and mid is 0.5.
        const float mid = startGain + (endGain - startGain) * (float) first / (float) D;
        if (mid == 1.0f && startGain == 1.0f)
            destination->copyFrom (c, 0, *source, c, readPosition, first);
        else
            destination->copyFromWithRamp (c, 0, source->getReadPointer (c, readPosition), first, startGain, mid);

        int written = first;
        float gain = mid;
        while (written < D)
        {
            const int piece = juce::jmin (L, D - written);
            // Measured from the block's start, not from the previous gain, so the fraction reaches
            // 1 on the last piece however many there are.
            const float next = startGain + (endGain - startGain) * (float) (written + piece) / (float) D;
            if (gain == next && gain == 1.0f)
                destination->copyFrom (c, written, *source, c, 0, piece);
            else
                destination->copyFromWithRamp (c, written, source->getReadPointer (c, 0), piece, gain, next);
            written += piece;
            gain = next;
        }
    }
}
