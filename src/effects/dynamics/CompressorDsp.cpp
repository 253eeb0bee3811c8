#include "effects/dynamics/CompressorDsp.h"

#include <cmath>

//==============================================================================
namespace
{
    float gainFromDb (float db) { return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f); }

    float historyDb (float v) { return v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f; }

    bool isFiniteValue (float v) { return std::isfinite (v); }

    // The feedback factor (previous sample's gain) is held within -60..+24 dB so that a feedback
    // detector can always wake from silence and cannot feed an upward gain back into itself.
    constexpr float minFeedbackGain = 0.001f;
    constexpr float maxFeedbackGain = 16.0f;
}

CompressorDsp::CompressorDsp()
{
    lookaheadBuffer.setSize (2, 441);
    lookaheadBuffer.clear();

    for (int c = 0; c < 2; ++c)
    {
        for (auto* q : { &inputHistory[c], &outputHistory[c], &gainHistory[c] })
        {
            q->setTotalSize (1000);
            for (int i = 0; i < 500; ++i)
                { const float v = -100.0f; q->push (&v, 1); }
        }
        makeupGain[c].setCurrentAndTargetValue (0.0f);
    }
}

void CompressorDsp::prepare (double sampleRate, int blockSize)
{
    fs = sampleRate > 0.0 ? sampleRate : 44100.0;

    const double h = 0.5 * fs;
    if ((double) lookaheadBuffer.getNumSamples() != h)
    {
        if (lookaheadBuffer.getNumChannels() != 2 || lookaheadBuffer.getNumSamples() != (int) h)
            lookaheadBuffer.setSize (2, (int) h);
    }
    lookaheadBuffer.clear();
    lookaheadWritePos = 0;

    // Room for the most channels the buses carry (the main and the sidechain pair), so that the
    // block processing only ever reshapes these buffers and never allocates.
    for (auto* b : { &detectorBuffer, &midSideBuffer, &shaperBuffer })
        b->setSize (4, blockSize, false, true, true);

    if (detectorBuffer.getNumChannels() != 2 || detectorBuffer.getNumSamples() != blockSize)
        detectorBuffer.setSize (2, blockSize, true, true, true);
    if (midSideBuffer.getNumChannels() != 2 || midSideBuffer.getNumSamples() != blockSize)
        midSideBuffer.setSize (2, blockSize, true, true, true);
    shaperBuffer.setSize (2, blockSize, true, true, true);

    for (int c = 0; c < 2; ++c)
    {
        makeupGain[c].reset ((int) std::floor (0.5 * fs));
        makeupGain[c].setCurrentAndTargetValue (makeupGain[c].getTargetValue());
        rmsSum[c] = 0.0f;
        peakLevel[c] = 0.0f;
        const int len = juce::jmax (1, (int) windowSize);
        if (rmsWindow[c].size() < juce::jmax (len, maxPreparedWindow))
            rmsWindow[c].resize (juce::jmax (len, maxPreparedWindow));
        juce::FloatVectorOperations::clear (rmsWindow[c].getRawDataPointer(), rmsWindow[c].size());
        rmsWindowLength[c] = len;
        rmsWindowPos[c] = 0;
        gainPerSample[c].ensureStorageAllocated (blockSize);
        if (gainPerSample[c].size() < blockSize)
            gainPerSample[c].insertMultiple (gainPerSample[c].size(), 1.0f, blockSize - gainPerSample[c].size());
        if (! isFiniteValue (detectorEnvelope[c]))
            detectorEnvelope[c] = 0.0f;
        feedbackGain[c] = 1.0f;
    }
}

int CompressorDsp::getLookaheadSamples() const
{
    const int d = (int) ((double) lookaheadMs * fs / 1000.0);
    return juce::jlimit (0, juce::jmax (0, lookaheadBuffer.getNumSamples() - 1), d);
}

//==============================================================================
float CompressorDsp::baseGainChange (float L) const
{
    const float T = thresholdDb, R = ratioValue;
    switch (compressorMode)
    {
        case 0:  return L > T ? R * (L - T) : 0.0f;
        case 1:  return L < T ? -(T - L) * R : 0.0f;
        case 2:  return L < T ? R * (T - L) : 0.0f;
        case 3:  return L > T ? R * (T - L) : 0.0f;
        default: return 0.0f;
    }
}

float CompressorDsp::getGainTargetFor (float x) const
{
    float L = -200.0f;
    if (x > 0.0f)   // false for a NaN
        L = juce::jmax (-200.0f, 20.0f * std::log10 (x));

    if (kneeAmount == 0.0f)
        return baseGainChange (L);

    const float T = thresholdDb;
    const float W = 24.0f * kneeAmount;
    if (W - 0.1f > std::abs (L - T))
    {
        const float lo = T - W, hi = T + W;
        const float gl = baseGainChange (juce::jmax (lo, -200.0f));
        const float gh = baseGainChange (juce::jmax (hi, -200.0f));
        const float P0 = lo + gl, P1 = T, P2 = hi + gh;
        const float t = juce::jlimit (0.0f, 1.0f, (L - lo) / (2.0f * W));
        const float u = 1.0f - t;
        const float B = u * (u * P0 + t * P1) + t * (u * P1 + t * P2);
        return B - L;
    }
    return baseGainChange (L);
}

void CompressorDsp::rebuildGainCurve()
{
    if (! curveNeedsRebuild)
        return;

    gainCurve.clear();
    curveNeedsRebuild = false;
    gainCurve.startNewSubPath (0.0f, 0.0f);
    gainCurve.startNewSubPath (100.0f, -60.0f);

    for (int i = 0; i < 100; ++i)
    {
        const float L = (float) i * 60.0f / 99.0f - 60.0f;
        float y = L - getGainTargetFor (std::pow (10.0f, L / 20.0f));
        y = juce::jmax (-60.0f, juce::jmin (0.0f, y));
        if (i == 0)
            gainCurve.startNewSubPath ((float) i, y);
        else if (y >= 0.0f)
            break;
        else
            gainCurve.lineTo ((float) i, y);
    }
    gainCurve.applyTransform (juce::AffineTransform::scale (1.0f, -1.0f));
}

//==============================================================================
float CompressorDsp::channelRms (const juce::AudioBuffer<float>& b, int channel, int n)
{
    if (n <= 0 || channel < 0 || channel >= b.getNumChannels() || b.hasBeenCleared())
        return 0.0f;
    const float* d = b.getReadPointer (channel);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) d[i] * (double) d[i];
    return (float) std::sqrt (sum / n);
}

float CompressorDsp::softClip (float x)
{
    if (x > 0.666f) return 1.0f;
    if (x < -0.666f) return -1.0f;
    return (x - x * x * x / 3.0f) / 0.666f;
}

float CompressorDsp::saturate (float x) { return std::tanh (x) * 1.3130352f; }
float CompressorDsp::tanhSaturate (float x) { return std::tanh (2.0f * x); }

void CompressorDsp::resetDetector()
{
    for (int c = 0; c < 2; ++c)
    {
        rmsSum[c] = 0.0f;
        peakLevel[c] = 0.0f;
        detectorEnvelope[c] = 0.0f;
        feedbackGain[c] = 1.0f;
        if (! rmsWindow[c].isEmpty())
            juce::FloatVectorOperations::clear (rmsWindow[c].getRawDataPointer(), rmsWindow[c].size());
        rmsWindowPos[c] = 0;
    }
    lookaheadBuffer.clear();
}

void CompressorDsp::runLookahead (juce::AudioBuffer<float>& buffer, int numChannels, int n)
{
    const int N = lookaheadBuffer.getNumSamples();
    const int d = getLookaheadSamples();
    if (N <= 0)
        return;

    int w = lookaheadWritePos;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* line = lookaheadBuffer.getWritePointer (ch);
        float* data = buffer.getWritePointer (ch);
        w = lookaheadWritePos;
        // Sample by sample, so that any block length works with any delay below the line's length.
        for (int i = 0; i < n; ++i)
        {
            line[w] = data[i];
            int r = w - d;
            if (r < 0)
                r += N;
            data[i] = line[r];
            if (++w == N)
                w = 0;
        }
    }
    lookaheadWritePos = (lookaheadWritePos + n) % N;
}

bool CompressorDsp::beginBlock (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    detectorWasReset = false;

    if (! enabled)
    {
        // Bypassed: the audio still passes the lookahead line so it stays aligned with the
        // latency reported to the host.
        if (n > 0 && getLookaheadSamples() > 0)
            runLookahead (buffer, juce::jmin (2, C), n);
        return false;
    }

    if (detectorBuffer.getNumChannels() != C || detectorBuffer.getNumSamples() != n)
    {
        // Rewritten in full every block: reshaped within the room preparing made.
        detectorBuffer.setSize (C, n, false, true, true);
        midSideBuffer.setSize (C, n, false, true, true);
        shaperBuffer.setSize (C, n, false, true, true);
    }

    sourceOffset = (sidechainOn && C >= 4) ? 2 : 0;
    const int sc = sourceOffset;

    detectorInputRms[0] = channelRms (buffer, sc, n);
    detectorInputRms[1] = channelRms (buffer, sc + 1, n);

    const float g = gainFromDb (preGainDb);
    for (int ch = 0; ch < C; ++ch)
        buffer.applyGainRamp (ch, 0, n, lastPreGain, g);
    lastPreGain = g;

    if (C < 2 || n == 0)
        return true;

    float* d0 = detectorBuffer.getWritePointer (0);
    float* d1 = detectorBuffer.getWritePointer (1);
    const float* L = buffer.getReadPointer (sc);
    const float* R = buffer.getReadPointer (sc + 1);
    if (! useMidSideMode)
    {
        const float spread = 1.0f - juce::jlimit (0.0f, 1.0f, stereoLink);
        for (int i = 0; i < n; ++i)
        {
            const float M = (R[i] + L[i]) * 0.5f, D = (R[i] - L[i]) * 0.5f;
            d0[i] = M - spread * D;
            d1[i] = M + spread * D;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            d0[i] = (R[i] + L[i]) * 0.5f;
            d1[i] = (R[i] - L[i]) * 0.5f;
        }
    }
    return true;
}

void CompressorDsp::finishBlock (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    const int sc = sourceOffset;
    const int numDetector = juce::jmin (2, detectorBuffer.getNumChannels(), C);

    {
        juce::ScopedNoDenormals noDenormals;

        const double a = std::exp (-1000.0 / ((double) juce::jmax (1.0e-6f, attackMs) * fs));
        double b = std::exp (-1000.0 / ((double) juce::jmax (1.0e-6f, releaseMs) * fs));
        const bool peakMode = usePeak;
        inputLevel = (detectorInputRms[0] + detectorInputRms[1]) * 0.5f;
        const int historyStep = juce::jmax (1, (int) (fs / juce::jmax (1.0f, historyRate)));
        const int windowLen = juce::jmax (1, (int) windowSize);
        const float peakDecay = 1.0f - 1.0f / juce::jmax (1.0f, windowSize);

        for (int c = 0; c < numDetector; ++c)
        {
            if (gainPerSample[c].size() < n)
                gainPerSample[c].insertMultiple (gainPerSample[c].size(), 1.0f, n - gainPerSample[c].size());
            if (rmsWindowLength[c] != windowLen)
            {
                // Only a window longer than the prepared room grows the array.
                if (rmsWindow[c].size() < windowLen)
                    rmsWindow[c].resize (windowLen);
                juce::FloatVectorOperations::clear (rmsWindow[c].getRawDataPointer(), windowLen);
                rmsWindowLength[c] = windowLen;
                rmsWindowPos[c] = 0;
                rmsSum[c] = 0.0f;
            }
        }

        for (int c = 0; c < numDetector; ++c)
        {
            const float* x = detectorBuffer.getReadPointer (c);
            float* gains = gainPerSample[c].getRawDataPointer();
            float* window = rmsWindow[c].getRawDataPointer();
            const float windowLength = (float) windowLen;
            float e = detectorEnvelope[c];

            for (int i = 0; i < n; ++i)
            {
                const float ax = std::abs (x[i]);
                if (ax > peakLevel[c])
                    peakLevel[c] = ax;
                else
                    peakLevel[c] *= peakDecay;

                float y = ax;
                if (feedbackOn == 1)
                    y *= feedbackGain[c];

                const float y2 = y * y;
                rmsSum[c] = rmsSum[c] - window[rmsWindowPos[c]] + y2;
                window[rmsWindowPos[c]] = y2;
                if (++rmsWindowPos[c] >= windowLen)
                    rmsWindowPos[c] = 0;
                if (rmsSum[c] < 0.0f)
                    rmsSum[c] = 0.0f;
                const float rms = std::sqrt (rmsSum[c] / windowLength);

                if (autoRelease && rms > 0.0f)
                {
                    const double r = juce::jlimit (0.005, 5000.0, 20.0 * (double) peakLevel[c] / (double) rms);
                    b = std::exp (-1000.0 / (r * fs));
                }

                const float v = peakMode ? peakLevel[c] : rms;

                double coefficient = 0.0;
                switch (compressorMode)
                {
                    case 0: case 3: coefficient = v > e ? a : b; break;
                    case 1: case 2: coefficient = e > v ? a : b; break;
                    default: break;
                }
                e = (float) (((double) e - (double) v) * coefficient + (double) v);

                const float r = getGainTargetFor (e);
                const float k = r < 100.0f ? std::pow (10.0f, -r / 20.0f) : 0.0f;
                gains[i] = k;
                feedbackGain[c] = juce::jlimit (minFeedbackGain, maxFeedbackGain, k);

                if (++historyCounter[c] >= historyStep)
                    historyCounter[c] = 0;
                if (historyCounter[c] == 0 && playing)
                {
                    const float values[3] { historyDb (juce::jmin (rms, 20.0f)), historyDb (juce::jmin (k, 20.0f)), historyDb (juce::jmin (rms * k, 20.0f)) };
                    inputHistory[c].push (values, 1);
                    gainHistory[c].push (values + 1, 1);
                    outputHistory[c].push (values + 2, 1);
                }
            }
            detectorEnvelope[c] = e;
        }
    }

    // Lookahead on the programme (channels 0 and 1).
    if (n > 0)
        runLookahead (buffer, juce::jmin (2, C), n);

    if (numDetector == 2 && n > 0)
    {
        if (! useMidSideMode)
        {
            for (int ch = 0; ch < C; ++ch)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch),
                                                       gainPerSample[ch % 2].getRawDataPointer(), n);
        }
        else
        {
            // Mid and side of the programme, taken after the lookahead delay, so that the sidechain
            // only drives the gains and the delay matches the reported latency.
            float* mid = midSideBuffer.getWritePointer (0);
            float* side = midSideBuffer.getWritePointer (1);
            float* l = buffer.getWritePointer (0);
            float* r = buffer.getWritePointer (1);
            for (int i = 0; i < n; ++i)
            {
                mid[i] = (r[i] + l[i]) * 0.5f;
                side[i] = (r[i] - l[i]) * 0.5f;
            }
            if (midCompBy == 0 || midCompBy == 1)
                juce::FloatVectorOperations::multiply (mid, gainPerSample[midCompBy].getRawDataPointer(), n);
            if (sideCompBy == 0 || sideCompBy == 1)
                juce::FloatVectorOperations::multiply (side, gainPerSample[sideCompBy].getRawDataPointer(), n);
            for (int i = 0; i < n; ++i)
            {
                l[i] = mid[i] - side[i];
                r[i] = mid[i] + side[i];
            }
        }
    }

    outputLevel = (channelRms (buffer, 0, n) + channelRms (buffer, 1, n)) * 0.5f;

    // Make-up: smoother c acts on the channels of its own side, so the post gain counts once.
    if (autoMakeup)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float t = channelRms (buffer, sc + c, n);
            if (t != 0.0f)
            {
                const float target = detectorInputRms[c] / t;
                if (isFiniteValue (target) && ! juce::approximatelyEqual (target, makeupGain[c].getTargetValue()))
                    makeupGain[c].setTargetValue (target);
            }
        }
    }
    else
    {
        const float q = gainFromDb (postGainDb);
        for (int c = 0; c < 2; ++c)
            if (! juce::approximatelyEqual (q, makeupGain[c].getTargetValue()))
                makeupGain[c].setTargetValue (q);
    }

    for (int c = 0; c < 2; ++c)
    {
        const float before = makeupGain[c].getCurrentValue();
        makeupGain[c].skip (n);
        const float after = makeupGain[c].getCurrentValue();
        for (int ch = c; ch < C; ch += 2)
            buffer.applyGainRamp (ch, 0, n, before, after);
    }

    const float levelBeforeShapers = (channelRms (buffer, 0, n) + channelRms (buffer, 1, n)) * 0.5f;
    applyShaper (buffer, softClipAmount, 0);
    applyShaper (buffer, saturationAmount, 1);
    applyShaper (buffer, tanhAmount, 2);
    shaperActivity = levelBeforeShapers - (channelRms (buffer, 0, n) + channelRms (buffer, 1, n)) * 0.5f;

    if (listenToDetector && n > 0)
        for (int ch = 0; ch < juce::jmin (2, C, detectorBuffer.getNumChannels()); ++ch)
            buffer.copyFrom (ch, 0, detectorBuffer, ch, 0, n);

    detectorOutputRms[0] = channelRms (buffer, sc, n);
    detectorOutputRms[1] = channelRms (buffer, sc + 1, n);
    if (n == 0)
    {
        detectorOutputRms[0] = detectorOutputRms[1] = 0.0f;
        return;
    }

    // A value that is not a finite number (in the audio or the detector) never stays: the block
    // comes out silent, the detector starts again from rest and the next normal block is
    // processed normally.
    bool invalid = ! isFiniteValue (detectorOutputRms[0]) || ! isFiniteValue (detectorOutputRms[1])
                   || ! isFiniteValue (channelRms (buffer, 0, n)) || ! isFiniteValue (channelRms (buffer, 1, n));
    for (int c = 0; c < 2; ++c)
        invalid = invalid || ! isFiniteValue (detectorEnvelope[c]) || ! isFiniteValue (peakLevel[c])
                  || ! isFiniteValue (rmsSum[c]) || ! isFiniteValue (makeupGain[c].getCurrentValue());

    if (invalid)
    {
        buffer.clear();
        resetDetector();
        for (int c = 0; c < 2; ++c)
        {
            if (! isFiniteValue (makeupGain[c].getCurrentValue()) || ! isFiniteValue (makeupGain[c].getTargetValue()))
                makeupGain[c].setCurrentAndTargetValue (autoMakeup ? 1.0f : gainFromDb (postGainDb));
            detectorInputRms[c] = detectorOutputRms[c] = 0.0f;
        }
        inputLevel = outputLevel = shaperActivity = 0.0f;
        detectorWasReset = true;
    }
}

void CompressorDsp::applyShaper (juce::AudioBuffer<float>& buffer, float amount, int which)
{
    if (! (amount > 0.0f))
        return;
    const int n = buffer.getNumSamples();
    const int C = buffer.getNumChannels();
    const float m = juce::jmin (1.0f, amount);

    if (shaperBuffer.getNumChannels() != C || shaperBuffer.getNumSamples() < n)
        shaperBuffer.setSize (C, n, false, false, true);
    for (int ch = 0; ch < C; ++ch)
        shaperBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    const int shapedChannels = which == 0 ? juce::jmin (2, C) : C;
    for (int ch = 0; ch < shapedChannels; ++ch)
    {
        float* s = shaperBuffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            s[i] = which == 0 ? softClip (s[i]) : which == 1 ? saturate (s[i]) : tanhSaturate (s[i]);
    }

    for (int ch = 0; ch < C; ++ch)
        buffer.applyGain (ch, 0, n, 1.0f - m);
    for (int ch = 0; ch < juce::jmin (2, C); ++ch)
        buffer.addFrom (ch, 0, shaperBuffer, ch, 0, n, m);
}

void CompressorDsp::processDsp (juce::AudioBuffer<float>& buffer)
{
    if (beginBlock (buffer))
        finishBlock (buffer);
}
