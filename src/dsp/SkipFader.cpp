/*
 * Holds short stretches of sound in a two-channel ring and mixes them into the blocks that follow.
 * writeTail puts samples in from the read position on; processFades adds them to the block, wipes
 * them and moves the position along. prepare has to run first, because both do nothing while the
 * ring is empty.
 */
#include "dsp/SkipFader.h"

void SkipFader::prepare (double sampleRate)
{
    // A twentieth of a second: 2400 samples at 48000 Hz, which makes the ring 24000 long.
    fadeLength = juce::jmax (1, (int) (sampleRate / 20.0));
    const int length = 10 * fadeLength;
    if (ring.getNumSamples() != length || ring.getNumChannels() != 2)
        ring.setSize (2, length, false, true, false);
    ring.clear();

    // A shorter ring must not leave the read position outside it.
    if (readPosition >= ring.getNumSamples())
        readPosition = 0;
}

void SkipFader::processFades (juce::AudioBuffer<float>& block)
{
    const int L = ring.getNumSamples();
    if (L <= 0)
        return;

    // A block longer than the ring is handled as consecutive pieces of at most the ring length.
    int offset = 0;
    const int total = block.getNumSamples();
    while (offset < total)
    {
        const int B = juce::jmin (L, total - offset);
        const int p = readPosition;

        if (p >= 0 && p < L)
        {
            const int channels = juce::jmin (block.getNumChannels(), ring.getNumChannels());
            for (int c = 0; c < channels; ++c)
            {
                if (p + B <= L)
                {
                    block.addFrom (c, offset, ring, c, p, B);
                }
                else
                {
                    // With L 24000, p 23000 and B 2400, the first 1000 samples come from the
                    // ring's end and 1400 from its start.
                    const int first = L - p;
                    block.addFrom (c, offset, ring, c, p, first);
                    block.addFrom (c, offset + first, ring, c, 0, B - first);
                }
            }
        }
        else
        {
            readPosition = 0;
            offset += B;
            continue;
        }

        if (p + B < L)
        {
            // Wiped once added, or the same samples would sound again when the position comes
            // round.
            ring.clear (p, B);
        }
        else
        {
            ring.clear (p, L - p);
            ring.clear (0, p + B - L);
        }

        readPosition = (B + p) % L;
        offset += B;
    }
}

void SkipFader::writeTail (const float* left, const float* right, int n)
{
    const int L = ring.getNumSamples();
    if (L <= 0 || ring.getNumChannels() < 2 || readPosition < 0 || readPosition >= L)
        return;
    // Cuts the tail to fadeLength samples. They replace what the ring held there and are not added
    // to it.
    n = juce::jlimit (0, juce::jmin (fadeLength, L), n);
    const float* sources[] = { left, right };
    for (int c = 0; c < 2; ++c)
    {
        if (sources[c] == nullptr)
            continue;
        auto* dest = ring.getWritePointer (c); // marks the ring not cleared
        for (int i = 0; i < n; ++i)
            dest[(readPosition + i) % L] = sources[c][i];
    }
}
