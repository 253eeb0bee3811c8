#pragma once

#include <JuceHeader.h>

/** The fade-out tail store of effects that jump to a new playback position: at a jump the
    effect writes the faded continuation of the old audio into the ring at readPosition, and
    processFades, once per output block, mixes the tail into the block, erases what it mixed
    and advances, so the tail plays out over as many blocks as it needs. */
class SkipFader
{
public:
    /** Sizes the ring for a sample rate: fadeLength = sr / 20 samples (50 ms), the ring 2 x
        10 x fadeLength samples, cleared. Message thread or preparation only (allocates). */
    void prepare (double sampleRate);

    /** Adds the ring's next block-length samples into block, clears them in the ring and
        advances readPosition. Audio thread; no allocation. */
    void processFades (juce::AudioBuffer<float>& block);

    /** The writers' side: stores n (at most fadeLength) tail samples of each of the two
        channels at the ring from readPosition on, overwriting, and marks the ring not
        cleared. Sample i is heard i samples after the start of the next processFades. */
    void writeTail (const float* left, const float* right, int n);

    juce::AudioBuffer<float> ring;
    int readPosition = 0;
    int fadeLength = 2000;
};
