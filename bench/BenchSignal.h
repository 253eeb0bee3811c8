#pragma once

#include <JuceHeader.h>

#include <cmath>

/** A test signal computed once, before the timed loop: the loop only copies each block in, as
    a host hands over its input, so a figure holds the work under test and not the making of
    the signal (a sine per sample costs about as much as an empty effect wrapper). */
struct BenchSignal
{
    /** 0.5 sin (0.03 t + channel): the tone the wrapper and effect benchmarks use. */
    static BenchSignal sine (int channels, int length)
    {
        BenchSignal s;
        s.samples.setSize (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                s.samples.setSample (c, i, 0.5f * std::sin (0.03f * (float) i + (float) c));
        return s;
    }

    /** Uniform white noise in -amplitude .. amplitude, a different stream per channel. */
    static BenchSignal noise (int channels, int length, float amplitude = 0.25f, juce::int64 seed = 42)
    {
        BenchSignal s;
        s.samples.setSize (channels, length);
        juce::Random random (seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                s.samples.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        return s;
    }

    /** Copies the signal from position on (wrapping at its end) into every channel of block
        that the signal has. */
    void copyBlock (juce::AudioBuffer<float>& block, int position) const
    {
        const int length = samples.getNumSamples();
        const int n = block.getNumSamples();
        const int channels = juce::jmin (block.getNumChannels(), samples.getNumChannels());
        for (int c = 0; c < channels; ++c)
        {
            int done = 0, from = position % length;
            while (done < n)
            {
                const int run = juce::jmin (n - done, length - from);
                block.copyFrom (c, done, samples, c, from, run);
                done += run;
                from = 0;
            }
        }
    }

    juce::AudioBuffer<float> samples;
};
