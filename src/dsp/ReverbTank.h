#pragma once

#include <JuceHeader.h>

#include <array>
#include <vector>

/** A stereo reverb of eight parallel comb filters and four allpass filters in series per
    channel: juce::Reverb's tunings, settings, smoothing and arithmetic, step for step, so that
    its output is that of juce::Reverb. It runs the lines a piece of samples at a time instead
    of sample by sample: every line keeps a copy of its first samples after its end, so that a
    piece reads and writes each line as one run of consecutive samples, the combs of a channel
    side by side in the lanes of a register and the allpasses sample after sample in them.

    setSampleRate allocates (the lines); setParameters, reset and processStereo do not. One
    thread at a time. */
class ReverbTank
{
public:
    using Parameters = juce::Reverb::Parameters;

    ReverbTank();

    /** As juce::Reverb::setParameters: the gains, damping and room size glide to the new
        values over 10 ms. */
    void setParameters (const Parameters& newParameters) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    /** Sizes the lines for a sample rate (as juce::Reverb does) and clears them. */
    void setSampleRate (double sampleRate);
    /** Clears the lines. */
    void reset() noexcept;

    /** Adds the reverb of left and right to them in place (with the dry level's share of the
        input kept), as juce::Reverb::processStereo does. */
    void processStereo (float* left, float* right, int numSamples) noexcept;

    static constexpr int numCombs = 8, numAllPasses = 4;
    /** The longest piece run at once. */
    static constexpr int maxPiece = 256;

private:
    /** A delay line of size samples, followed by maxPiece more that stand for its first ones
        while a piece runs across its end. */
    struct Line
    {
        std::vector<float> buffer;
        int size = 0, index = 0;

        void setSize (int newSize);
        void clear() noexcept;
        float* here() noexcept { return buffer.data() + index; }
        /** Before a piece of n samples: the samples it will read past the end are the first ones. */
        void beginPiece (int n) noexcept;
        /** After it: what it wrote past the end goes to the start, and the line moves on. */
        void endPiece (int n) noexcept;
    };

    void updateDamping() noexcept;
    void processPiece (float* left, float* right, int n) noexcept;
    void runCombs (int channel, float* sum, int n) noexcept;
    void runAllPasses (int channel, float* signal, int n) noexcept;

    Parameters parameters;
    float gain = 0.015f;

    Line comb[2][numCombs], allPass[2][numAllPasses];
    /** The combs' filter memories, channel after channel. */
    alignas (16) float last[2][numCombs] {};

    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    /** The shortest line: no piece is longer (a line's sample is read and written once). */
    int shortestLine = 1;

    // One piece's values, sample by sample; the settings the combs take four times over, one
    // for each lane.
    struct alignas (16) Four
    {
        float lanes[4];
    };
    std::array<Four, maxPiece> inputs {}, damps {}, undamps {}, feedbacks {};
    /** 1 while the damping or room size glides (one setting per sample), else 0 (one for all). */
    int settingsStride = 0;
    alignas (16) std::array<float, maxPiece> sumLeft {}, sumRight {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbTank)
};
