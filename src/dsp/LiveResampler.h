#pragma once

#include <JuceHeader.h>

/** A variable-speed reader of audio with a first-order anti-aliasing low-pass per channel.

    resampleToNewPlaySpeed stretches or squeezes a whole block into a buffer of another length
    (the low-pass runs before the resampling when the audio is sped up and after it when it is
    slowed down); resampleFromCircularBuffer reads a circular delay line at a moving,
    fractional position with its own step for every output sample (the modulated delays).
    Speed is the ratio of input samples consumed per output sample.

    One or two channels; channel c uses filter c. Audio thread only, one caller at a time;
    nothing here allocates or locks (the low-pass coefficients are plain numbers) but the
    lookup of resampleToNewPlaySpeed's exit check, once per thread. The members
    are public: effects that resample sample by sample use them directly. */
class LiveResampler
{
public:
    LiveResampler();

    /** Forgets the read fraction and, for a rate other than 0, takes the rate, builds the
        filters for speed 1 and clears them. */
    void prepareToPlay (int newSampleRate);

    /** Stores the speed; when it differs from the speed the filters were built for, rebuilds
        them: cutoff 0.5 x speed x rate when slowing down (speed 1 or less), 0.5 x rate / speed
        when speeding up (the bilinear first-order low-pass; at speed 1 it passes everything). */
    void refreshCoefficients (float newSpeed) noexcept;

    /** Clears the filters' states, the read fraction and the history. */
    void resetFilters() noexcept;

    /** Fills the whole of output from the whole of input by linear interpolation at speed
        (input length - 1) / output length; the input is low-pass filtered in place first when
        that speed is above 1.0001, the output afterwards otherwise. An output of no samples is
        left alone. A framework thread asked to exit abandons the call (a thread's first call
        looks the thread up, which may allocate once). */
    void resampleToNewPlaySpeed (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output);

    /** Reads numSamples samples of each output channel c (at most two, and no more than the
        line has) from the circular line, starting at startPositions[c] (fractional) and moving
        by steps[c][k] after sample k (negative steps read backwards), with linear
        interpolation between the two samples around the position. A position more than one
        line length outside the line ends the call. speed becomes the mean step magnitude of
        channel 0; with no samples to read it keeps its value. */
    void resampleFromCircularBuffer (const juce::AudioBuffer<float>& delayBuffer, juce::AudioBuffer<float>& output,
                                     float* const* steps, const float* startPositions, int numSamples) noexcept;

    /** One first-order section: y = b0 x + b1 x[-1] - a1 y[-1], transposed direct form II. */
    struct FirstOrderLowPass
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
        float state = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + state;
            state = b1 * x - a1 * y;
            return y;
        }
        void processInPlace (float* x, int n) noexcept;
    };

    float sampleRate = 0.0f;
    float speed = 1.0f;
    float filterSpeed = 0.0f;
    bool filteringEnabled = true;
    float readFraction = 0.0f;
    float history[2][2] = { { 0.0f, 0.0f }, { 0.0f, 0.0f } };
    FirstOrderLowPass antiAliasFilters[2];

private:
    static bool askedToExit() noexcept;
};
