#pragma once

#include <JuceHeader.h>

#include "dsp/LiveResampler.h"
#include "params/LockFreeQueue.h"

#include <atomic>

/** The delay mechanics the flanger and the vibrato share: a circular delay line read at a
    moving fractional position (an LFO's samples around a centre delay that glides over one
    block from the previous block's), a fixed feedback line of one sixteenth of a bar whose
    output returns into the input, a mid/side width on the delayed signal, and a decimated feed
    of stereo samples for a goniometer.

    Everything is sized by prepare(): the delay line holds two seconds (far more than the
    longest modulated delay), the feedback line up to two seconds; a bar whose sixteenth is
    longer is held at that length. process() takes at most maxPiece() samples, so a longer
    block is processed in pieces; nothing reallocates or locks on the audio thread. */
class ModulatedDelay
{
public:
    /** Sizes and clears the lines and the wet block; positions, depth and gains are kept. */
    void prepare (double sampleRate, int blockSize);

    /** The longest piece one call takes: the prepared block, and never more than the feedback
        line or a quarter of the delay line. */
    int maxPiece() const noexcept;

    /** The feedback line's length becomes `length` (at least 1, at most its storage): when
        `onlyGrow`, only a longer length is taken. Space that joins the line is cleared; a
        position beyond a shorter line wraps back into it. */
    void setFeedbackLength (int length, bool onlyGrow) noexcept;
    int getFeedbackLength() const noexcept { return feedbackLength; }

    /** Steps 1 to 4 of a block of n samples at buffer[offset..]: adds the feedback line's
        output to the block, writes the block into the delay line, turns the two LFO channels
        (lfo[c][0..n), already scaled to samples) into read steps in place, and reads the
        delay line into the wet block. clampStart brings the start positions fully into the
        line (the vibrato) rather than by one length (the flanger). */
    void readDelayed (juce::AudioBuffer<float>& buffer, int offset, int n, float* const* lfo, float depthSamples,
                      bool clampStart) noexcept;

    /** Writes the wet block into the feedback line with a gain ramping from the previous
        block's to g, then advances the feedback and write positions and keeps depthSamples
        as the next block's starting depth. */
    void sendFeedbackAndAdvance (int n, float g, float depthSamples) noexcept;

    /** Mid/side width on the wet block: 0 mono, 1 unchanged, 2 the side doubled; scratch
        holds n samples of working space. */
    void spread (int n, float width, float* scratch) noexcept;

    /** Pushes every tenth sample of left/right (from the decimation phase on) to the queues. */
    void feedGoniometer (const float* left, const float* right, int n) noexcept;

    LiveResampler resampler;
    juce::AudioBuffer<float> delayLine;
    juce::AudioBuffer<float> wetBuffer;
    juce::AudioBuffer<float> feedbackLine;
    std::atomic<float> writePosition { 0.0f };
    std::atomic<double> lastDepthSamples { 0.0 };
    std::atomic<double> lastLfoOffset[2] { { 0.0 }, { 0.0 } };
    std::atomic<int> feedbackPosition { 0 };
    std::atomic<double> lastFeedbackGain { 0.0 };
    LockFreeQueue leftQueue, rightQueue;
    int goniometerPhase = 0;
    /** The bar length the lines were last sized for (44100 until a bar is known). */
    int barSamples = 44100;

    static constexpr int decimation = 10;

private:
    int capacity = 512;
    int feedbackLength = 512;
};
