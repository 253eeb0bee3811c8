#pragma once

#include "dsp/PartitionedConvolver.h"

#include <JuceHeader.h>

namespace convolver_test
{
/** A stereo x run through the convolver in blocks of the given size (in place, on a copy). */
inline juce::AudioBuffer<float> runInBlocks (PartitionedConvolver& conv, const juce::AudioBuffer<float>& x, int block)
{
    juce::AudioBuffer<float> y (x);
    for (int pos = 0; pos < y.getNumSamples(); pos += block)
    {
        const int n = juce::jmin (block, y.getNumSamples() - pos);
        float* ptrs[2] = { y.getWritePointer (0, pos), y.getWritePointer (1, pos) };
        conv.process (ptrs, ptrs, 2, n);
    }
    return y;
}
} // namespace convolver_test
