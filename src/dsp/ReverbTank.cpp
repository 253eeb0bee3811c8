/*
 * Runs a stereo reverb in pieces no longer than the shortest delay line. For each piece
 * processStereo lets every line copy its first samples past its end, calls processPiece, then lets
 * the lines carry the overrun back and move on. processPiece mixes the input to mono, lays out the
 * comb settings, runs each channel's combs into a sum and its allpasses over that sum, and blends
 * both sums with the dry input. The SSE loops and the plain loops share one index, so the plain
 * ones finish what is left over, and both keep the same order of arithmetic because float rounding
 * depends on it.
 */
#include "dsp/ReverbTank.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define BRIMVALE_TANK_INLINE __attribute__ ((always_inline)) inline
#else
#define BRIMVALE_TANK_INLINE inline
#endif

namespace
{
/** juce::Reverb's undenormalising step (on processors where it has one). */
BRIMVALE_TANK_INLINE float undenormalised (float x) noexcept
{
    // Adding and taking away 0.1 turns a tiny value into exactly 0, so a fading tail does not
    // linger in slow denormal numbers. It also rounds larger values slightly, so moving or
    // dropping a call changes the output.
    JUCE_UNDENORMALISE (x);
    return x;
}

#if defined(__SSE2__)
/** The same step in every lane (the SSE path runs only on processors where it has one). */
BRIMVALE_TANK_INLINE __m128 undenormalised (__m128 x) noexcept
{
    const auto tenth = _mm_set1_ps (0.1f);
    return _mm_sub_ps (_mm_add_ps (x, tenth), tenth);
}

/** One sample of four combs (one lane each): the filter's memory takes the comb's output and
    the comb's new sample replaces it. */
BRIMVALE_TANK_INLINE void combStep (__m128& sample, __m128& memory, const float* undamp, const float* damp, const float* input,
                                     const float* feedback) noexcept
{
    // The memory must be updated first, since it needs the comb's old sample, which the next
    // statement overwrites. The loads need addresses aligned to 16 bytes, which alignas on Four
    // and on last provides.
    memory = undenormalised (_mm_add_ps (_mm_mul_ps (sample, _mm_load_ps (undamp)), _mm_mul_ps (memory, _mm_load_ps (damp))));
    sample = undenormalised (_mm_add_ps (_mm_load_ps (input), _mm_mul_ps (memory, _mm_load_ps (feedback))));
}

/** Four samples of four combs (one row per comb; the input four times over per sample, and
    the settings too, every step floats apart): adds the rows to sum in comb order, then runs
    the combs through the four samples, one after the other with the combs in the lanes, and
    writes the new samples back into the rows. */
BRIMVALE_TANK_INLINE void combsFour (float* const* rows, int at, __m128& memory, __m128& sum, const float* input,
                                      const float* undamp, const float* damp, const float* feedback, int step) noexcept
{
    __m128 r0 = _mm_loadu_ps (rows[0] + at), r1 = _mm_loadu_ps (rows[1] + at), r2 = _mm_loadu_ps (rows[2] + at),
           r3 = _mm_loadu_ps (rows[3] + at);
    // Sums the old samples, before combStep replaces them: a comb's output is what it stored one
    // line length ago.
    sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, r0), r1), r2), r3);

    // A comb's memory depends on its previous sample, so one comb cannot run four samples at once;
    // four separate combs can share a register.
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3); // now one register per sample, one lane per comb
    combStep (r0, memory, undamp, damp, input, feedback);
    // A step of 0 reads the same settings for all four samples, and a step of 4 moves on to the
    // next Four. The input always moves on by one Four.
    combStep (r1, memory, undamp + step, damp + step, input + 4, feedback + step);
    combStep (r2, memory, undamp + 2 * step, damp + 2 * step, input + 8, feedback + 2 * step);
    combStep (r3, memory, undamp + 3 * step, damp + 3 * step, input + 12, feedback + 3 * step);
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);

    _mm_storeu_ps (rows[0] + at, r0);
    _mm_storeu_ps (rows[1] + at, r1);
    _mm_storeu_ps (rows[2] + at, r2);
    _mm_storeu_ps (rows[3] + at, r3);
}
#endif
} // namespace

//==============================================================================
void ReverbTank::Line::setSize (int newSize)
{
    // A line of at least one sample keeps shortestLine above 0; a piece of length 0 would keep
    // processStereo looping forever.
    newSize = juce::jmax (1, newSize);
    // An unchanged size keeps its storage and its index; where the index stands does not matter
    // once all samples are 0.
    if (newSize != size)
    {
        index = 0;
        buffer.assign ((size_t) (newSize + maxPiece), 0.0f);
        size = newSize;
    }
    clear();
}

void ReverbTank::Line::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

void ReverbTank::Line::beginPiece (int n) noexcept
{
    // With size 1000, index 900 and n 256, the piece ends 156 samples past the end, so samples 0
    // to 155 are copied to 1000 to 1155. As index is below size, the overrun is less than n and
    // fits in the maxPiece extra samples.
    if (const int past = index + n - size; past > 0)
        std::copy (buffer.begin(), buffer.begin() + past, buffer.begin() + size);
}

void ReverbTank::Line::endPiece (int n) noexcept
{
    index += n;
    if (index >= size)
    {
        // One subtraction is enough because n is at most size. In the same example index goes from
        // 1156 to 156, and the 156 samples written past the end replace the first ones.
        index -= size;
        std::copy (buffer.begin() + size, buffer.begin() + size + index, buffer.begin());
    }
}

//==============================================================================
ReverbTank::ReverbTank()
{
    // The parameters come first because reset in setSampleRate jumps each smoothed value to its
    // target, so a new reverb starts without a glide.
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void ReverbTank::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    // Width shares the wet level between a channel's own sum and the other's. A wetLevel of 0.5
    // gives wet 1.5: width 1 makes the gains 1.5 and 0, width 0 makes both 0.75, so the two sides
    // get the same reverb.
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    // While frozen no new input enters the combs. This gain switches at once, unlike the smoothed
    // ones.
    gain = newParameters.freezeMode >= 0.5f ? 0.0f : 0.015f;
    parameters = newParameters;
    // Has to follow the assignment above, since it reads the stored parameters.
    updateDamping();
}

void ReverbTank::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    if (parameters.freezeMode >= 0.5f)
    {
        // Without damping and with a feedback of 1 each comb writes back what it read, so the
        // sound goes round without fading.
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        // A room size from 0 to 1 gives a feedback from 0.7 to 0.98; staying below 1 is what lets
        // the tail die away.
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void ReverbTank::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);

    static const short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
    static const short allPassTunings[] = { 556, 441, 341, 225 };
    const int stereoSpread = 23;
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        // The division cuts to whole samples: at 48000 Hz the first comb gets 48000 x 1116 /
        // 44100, which is 1214. The right channel's lines are longer by the spread, so the two
        // sides differ although they share one input.
        comb[0][i].setSize ((intSampleRate * combTunings[i]) / 44100);
        comb[1][i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
    }
    for (int i = 0; i < numAllPasses; ++i)
    {
        allPass[0][i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
        allPass[1][i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
    }
    for (auto& channel : last)
        std::fill (std::begin (channel), std::end (channel), 0.0f);

    // A piece no longer than any line touches each stored sample once. At 44100 Hz the 225 sample
    // allpass sets the limit, so a block of 512 runs as 225, 225 and 62; at 96000 Hz maxPiece
    // does.
    shortestLine = maxPiece;
    for (int c = 0; c < 2; ++c)
    {
        for (const auto& line : comb[c])
            shortestLine = juce::jmin (shortestLine, line.size);
        for (const auto& line : allPass[c])
            shortestLine = juce::jmin (shortestLine, line.size);
    }

    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);
}

void ReverbTank::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        for (auto& line : comb[c])
            line.clear();
        for (auto& line : allPass[c])
            line.clear();
        std::fill (std::begin (last[c]), std::end (last[c]), 0.0f);
    }
}

//==============================================================================
void ReverbTank::processStereo (float* left, float* right, int numSamples) noexcept
{
    jassert (left != nullptr && right != nullptr);

    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (numSamples - done, shortestLine);
        for (int c = 0; c < 2; ++c)
        {
            for (auto& line : comb[c])
                line.beginPiece (n);
            for (auto& line : allPass[c])
                line.beginPiece (n);
        }

        processPiece (left + done, right + done, n);

        for (int c = 0; c < 2; ++c)
        {
            for (auto& line : comb[c])
                line.endPiece (n);
            for (auto& line : allPass[c])
                line.endPiece (n);
        }
        done += n;
    }
}

void ReverbTank::processPiece (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // The mix is taken for the whole piece before left and right are overwritten, and both
        // channels' combs read it.
        const float x = (left[i] + right[i]) * gain;
        for (auto& lane : inputs[(size_t) i].lanes)
            lane = x;
    }

    // The damping and room size sample by sample while they glide; else once.
    settingsStride = damping.isSmoothing() || feedback.isSmoothing() ? 1 : 0;
    // The stride is settled before getNextValue moves the glides on. When it is 0 only entry 0 is
    // filled, and runCombs reads only that one; a glide ending inside the piece goes on giving its
    // target.
    for (int i = 0; i < (settingsStride == 0 ? 1 : n); ++i)
    {
        const float d = damping.getNextValue();
        const float f = feedback.getNextValue();
        const float u = 1.0f - d;
        for (int k = 0; k < 4; ++k)
        {
            damps[(size_t) i].lanes[k] = d;
            undamps[(size_t) i].lanes[k] = u;
            feedbacks[(size_t) i].lanes[k] = f;
        }
    }

    runCombs (0, sumLeft.data(), n);
    runCombs (1, sumRight.data(), n);
    runAllPasses (0, sumLeft.data(), n);
    runAllPasses (1, sumRight.data(), n);

    int i = 0;
    // Constant gains allow four samples at once. One gain still gliding sends the whole piece to
    // the loop at the end, which takes new gains for each sample.
    if (! dryGain.isSmoothing() && ! wetGain1.isSmoothing() && ! wetGain2.isSmoothing())
    {
        const float dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();
#if defined(__SSE2__)
        const auto d = _mm_set1_ps (dry), w1 = _mm_set1_ps (wet1), w2 = _mm_set1_ps (wet2);
        for (; i + 4 <= n; i += 4)
        {
            const auto outL = _mm_load_ps (sumLeft.data() + i), outR = _mm_load_ps (sumRight.data() + i);
            const auto l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
            _mm_storeu_ps (left + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (outL, w1), _mm_mul_ps (outR, w2)), _mm_mul_ps (l, d)));
            _mm_storeu_ps (right + i, _mm_add_ps (_mm_add_ps (_mm_mul_ps (outR, w1), _mm_mul_ps (outL, w2)), _mm_mul_ps (r, d)));
        }
#endif
        for (; i < n; ++i)
        {
            const float outL = sumLeft[(size_t) i], outR = sumRight[(size_t) i];
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
        return;
    }

    for (; i < n; ++i)
    {
        const float dry = dryGain.getNextValue();
        const float wet1 = wetGain1.getNextValue();
        const float wet2 = wetGain2.getNextValue();
        const float outL = sumLeft[(size_t) i], outR = sumRight[(size_t) i];

        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}

void ReverbTank::runCombs (int channel, float* sum, int n) noexcept
{
    float* rows[numCombs];
    for (int j = 0; j < numCombs; ++j)
        rows[j] = comb[channel][j].here();
    auto* memory = last[channel];
    const int stride = settingsStride;
    int i = 0;

#if defined(__SSE2__)
    __m128 low = _mm_load_ps (memory), high = _mm_load_ps (memory + 4);
    for (; i + 4 <= n; i += 4)
    {
        const auto at = (size_t) (i * stride);
        const auto* x = inputs[(size_t) i].lanes;
        const auto *u = undamps[at].lanes, *d = damps[at].lanes, *f = feedbacks[at].lanes;
        __m128 total = _mm_setzero_ps();
        combsFour (rows, i, low, total, x, u, d, f, 4 * stride);
        // Carries on with the same total, so combs 4 to 7 are added after 0 to 3, as in the plain
        // loop.
        combsFour (rows + 4, i, high, total, x, u, d, f, 4 * stride);
        _mm_storeu_ps (sum + i, total);
    }
    // Stored back so that the plain loop and the next piece go on from the current filter
    // memories.
    _mm_store_ps (memory, low);
    _mm_store_ps (memory + 4, high);
#endif

    // What is left (everything without SSE): one sample at a time, comb after comb.
    for (; i < n; ++i)
    {
        const auto at = (size_t) (i * stride);
        const float x = inputs[(size_t) i].lanes[0];
        const float u = undamps[at].lanes[0], d = damps[at].lanes[0], f = feedbacks[at].lanes[0];
        float total = 0.0f;
        for (int j = 0; j < numCombs; ++j)
        {
            float& sample = rows[j][i];
            const float output = sample;
            memory[j] = undenormalised ((output * u) + (memory[j] * d));
            sample = undenormalised (x + (memory[j] * f));
            total += output;
        }
        sum[i] = total;
    }
}

void ReverbTank::runAllPasses (int channel, float* signal, int n) noexcept
{
    // In series: the whole piece through each filter in turn.
    for (auto& line : allPass[channel])
    {
        float* buffered = line.here();
        int i = 0;
#if defined(__SSE2__)
        const auto half = _mm_set1_ps (0.5f);
        for (; i + 4 <= n; i += 4)
        {
            // Four samples in a row can share a register here, since what is written now is read
            // again only a line length later, in a later piece. Both values are loaded before
            // either store, as the signal is changed in place and feeds the next filter.
            const __m128 b = _mm_loadu_ps (buffered + i), x = _mm_loadu_ps (signal + i);
            _mm_storeu_ps (buffered + i, undenormalised (_mm_add_ps (x, _mm_mul_ps (b, half))));
            _mm_storeu_ps (signal + i, _mm_sub_ps (b, x));
        }
#endif
        for (; i < n; ++i)
        {
            const float b = buffered[i], x = signal[i];
            buffered[i] = undenormalised (x + (b * 0.5f));
            signal[i] = b - x;
        }
    }
}
