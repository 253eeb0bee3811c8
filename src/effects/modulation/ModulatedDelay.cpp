/*
 * Implements the delay core of a modulated effect: a circular line read at a moving position, and
 * a feedback line whose length can change. For each piece readDelayed has to run first, as it adds
 * the feedback to the input, stores the sum and fills wetBuffer; sendFeedbackAndAdvance then
 * writes wetBuffer to the feedback line and moves both positions. Delay, LFO offset and gain are
 * remembered between pieces, so that changes are ramped.
 */
#include "effects/modulation/ModulatedDelay.h"

#include <cmath>

void ModulatedDelay::prepare (double sampleRate, int blockSize)
{
    capacity = juce::jmax (512, blockSize);
    wetBuffer.setSize (2, capacity, false, false, false);
    wetBuffer.clear();
    const int seconds2 = juce::jmax (2048, (int) (2.0 * sampleRate));
    delayLine.setSize (2, seconds2, false, false, false);
    delayLine.clear();
    feedbackLine.setSize (2, seconds2, false, false, false);
    feedbackLine.clear();
    feedbackLength = juce::jmin (blockSize > 0 ? blockSize : 512, seconds2);
    resampler.prepareToPlay ((int) sampleRate);
}

int ModulatedDelay::maxPiece() const noexcept
{
    // The feedback line sets a limit too: a longer piece would need samples that it has yet to
    // produce itself. With 512 prepared and two-second lines at 48 kHz the result is 512, until a
    // shorter feedback line lowers it.
    return juce::jmax (1, juce::jmin (capacity, feedbackLength, delayLine.getNumSamples() / 4));
}

void ModulatedDelay::setFeedbackLength (int length, bool onlyGrow) noexcept
{
    length = juce::jlimit (1, feedbackLine.getNumSamples(), length);
    if (length == feedbackLength || (onlyGrow && length < feedbackLength))
        return;
    // The part gained by growing may still hold old samples, which would otherwise be heard.
    if (length > feedbackLength)
        for (int c = 0; c < feedbackLine.getNumChannels(); ++c)
            feedbackLine.clear (c, feedbackLength, length - feedbackLength);
    feedbackLength = length;
    // Shrinking from 6000 to 4000 samples moves position 5000 to 1000.
    feedbackPosition = feedbackPosition.load() % feedbackLength;
}

// n must be from 1 to maxPiece(). Both LFO channels are overwritten with read steps, and buffer
// keeps the added feedback.
void ModulatedDelay::readDelayed (juce::AudioBuffer<float>& buffer, int offset, int n, float* const* lfo,
                                  float depthSamples, bool clampStart) noexcept
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int F = feedbackLength;
    const int L = delayLine.getNumSamples();

    if (wetBuffer.getNumSamples() != n)
        wetBuffer.setSize (2, n, false, false, true);
    if (! wetBuffer.hasBeenCleared())
        wetBuffer.clear();

    // The feedback line's output returns into the input (n never exceeds F).
    const int fp = feedbackPosition.load();
    if (fp < F)
    {
        const int first = juce::jmin (n, F - fp);
        for (int c = 0; c < channels; ++c)
        {
            buffer.addFrom (c, offset, feedbackLine, c, fp, first);
            if (first < n)
                buffer.addFrom (c, offset + first, feedbackLine, c, 0, n - first);
        }
    }

    // The block into the delay line (n never exceeds L / 4).
    const int w = (int) writePosition.load();
    if (w < L)
    {
        const int first = juce::jmin (n, L - w);
        for (int c = 0; c < channels; ++c)
        {
            delayLine.copyFrom (c, w, buffer, c, offset, first);
            if (first < n)
                delayLine.copyFrom (c, 0, buffer, c, offset + first, n - first);
        }
    }

    const double last = lastDepthSamples.load();
    // A delay going from 384 to 480 samples over n = 512 takes 0.1875 off each step, so the read
    // falls back gradually.
    const float glide = (float) ((last - depthSamples) / n);
    float start[2];
    float* steps[2];
    for (int c = 0; c < 2; ++c)
    {
        float* x = lfo[c];
        juce::FloatVectorOperations::multiply (x, depthSamples, n);

        double s = (double) w - last + lastLfoOffset[c].load();
        // fmod brings back a position from any distance, while the branches below correct by one
        // line length at most.
        if (clampStart)
        {
            s = std::fmod (s, (double) L);
            if (s < 0.0)
                s += L;
            s = juce::jlimit (0.0, (double) L, s);
        }
        else if (s >= L)
            s -= L;
        else if (s < 0.0)
            s += L;
        start[c] = (float) s;

        float previous = (float) lastLfoOffset[c].load();
        lastLfoOffset[c] = x[n - 1];
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            // Only the change of the offset enters the step, so the n steps end where the next
            // piece's start is computed.
            x[i] = 1.0f + (v - previous) + glide;
            previous = v;
        }
        steps[c] = x;
    }

    resampler.resampleFromCircularBuffer (delayLine, wetBuffer, steps, start, n);
}

void ModulatedDelay::sendFeedbackAndAdvance (int n, float g, float depthSamples) noexcept
{
    const int F = feedbackLength;
    const int fp = feedbackPosition.load();
    const double g0 = lastFeedbackGain.load();
    if (fp < F)
    {
        // The gain ramps from the previous block's to g over the n samples, across the wrap at
        // the line's end.
        const int first = juce::jmin (n, F - fp);
        // The gain at the wrap: going from 0.2 to 0.5 with n = 512 and first = 128 it is 0.275,
        // where one ramp ends and the other begins.
        const float gm = (float) (g0 + (g - g0) * first / n);
        for (int c = 0; c < 2; ++c)
        {
            feedbackLine.copyFromWithRamp (c, fp, wetBuffer.getReadPointer (c), first, (float) g0, gm);
            if (first < n)
                feedbackLine.copyFromWithRamp (c, 0, wetBuffer.getReadPointer (c, first), n - first, gm, g);
        }
    }
    lastFeedbackGain = g;
    feedbackPosition = (fp + n) % F;

    // Updated only now, since readDelayed needs the previous value for its start and glide.
    lastDepthSamples = depthSamples;
    const int L = delayLine.getNumSamples();
    float w = writePosition.load() + (float) n;
    if (w >= (float) L)
        w -= (float) L;
    writePosition = w;
}

void ModulatedDelay::spread (int n, float width, float* scratch) noexcept
{
    // mid - w side and mid + w side, as gains of the two channels: l' = a l + b r, r' = b l + a r.
    float* l = wetBuffer.getWritePointer (0);
    float* r = wetBuffer.getWritePointer (1);
    const float a = 0.5f + 0.5f * width, b = 0.5f - 0.5f * width;
    // The left channel is overwritten next but still needed for the right. Width 1 gives a = 1 and
    // b = 0, no change; width 0 gives 0.5 and 0.5, both channels alike.
    juce::FloatVectorOperations::copy (scratch, l, n);
    juce::FloatVectorOperations::multiply (l, a, n);
    juce::FloatVectorOperations::addWithMultiply (l, r, b, n);
    juce::FloatVectorOperations::multiply (r, a, n);
    juce::FloatVectorOperations::addWithMultiply (r, scratch, b, n);
}

// right may be null: the zeros gathered in its place are then not pushed, and only the left queue
// is fed.
void ModulatedDelay::feedGoniometer (const float* left, const float* right, int n) noexcept
{
    // Gathered a few dozen at a time, so that the queues are touched once per batch.
    constexpr int batch = 64;
    float l[batch], r[batch];
    int count = 0;
    int i = goniometerPhase;
    if (n - goniometerPhase >= decimation)
    {
        const int last = goniometerPhase + ((n - goniometerPhase) / decimation) * decimation;
        for (; i < last; i += decimation)
        {
            l[count] = left[i];
            r[count] = right != nullptr ? right[i] : 0.0f;
            if (++count == batch)
            {
                leftQueue.push (l, count);
                if (right != nullptr)
                    rightQueue.push (r, count);
                count = 0;
            }
        }
    }
    if (count > 0)
    {
        leftQueue.push (l, count);
        if (right != nullptr)
            rightQueue.push (r, count);
    }
    goniometerPhase = (goniometerPhase + n) % decimation;
}
