#pragma once

#include <JuceHeader.h>

/** Fills the first destination->getNumSamples() samples of each channel that destination and
    source have in common with consecutive source samples from readPosition on, wrapping to the
    source's start. With gains other than 1 the copy ramps from startGain to endGain across the
    block. A readPosition outside the source, or no common channel, changes nothing; a
    destination longer than the source wraps as often as it needs. Audio thread; no allocation. */
void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, const juce::AudioBuffer<float>* source,
                             int readPosition, float startGain, float endGain);
