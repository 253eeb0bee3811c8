#pragma once

#include <atomic>

#include <JuceHeader.h>
#include "params/LockFreeQueue.h"

/** The compressor's signal path as a plain object: detector (stereo link or mid/side, RMS or peak
    over a window, attack and release with automatic release and feedback), the four-mode gain
    computer with its soft knee, the lookahead delay, make-up gain and the output shapers.

    The owner copies its parameter values into the public fields (plain values, written and read
    on the audio thread at the start of each block, or while preparing) and calls prepare() and
    processBlock(). An owner with a detector
    equaliser calls beginBlock(), filters detectorBuffer, then finishBlock(). */
class CompressorDsp
{
public:
    CompressorDsp();

    //==========================================================================
    // Settings, written by the owner at the start of a block (or while preparing), read by the
    // audio thread.
    float thresholdDb = 0.0f; // dB
    float ratioValue = 0.0f;  // 0..1 (1 - 1/n for n:1)
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    float lookaheadMs = 0.0f;
    float windowSize = 16.0f; // samples, at least 1
    float kneeAmount = 0.0f;  // knee half-width as a fraction of 24 dB
    int feedbackOn = 0;
    /** bit 1 = expand, bit 0 = upward; the editor and a state load set it while the audio
        thread reads it. */
    std::atomic<int> compressorMode { 0 };
    bool useMidSideMode = false;
    int midCompBy = 0; // 0 mid detector, 1 side detector, other: none
    int sideCompBy = 2;
    bool listenToDetector = false;
    float historyRate = 200.0f; // history values per second

    bool enabled = true;
    float preGainDb = 0.0f;
    float postGainDb = 0.0f;
    bool sidechainOn = false;
    float stereoLink = 0.0f; // 0..1
    bool usePeak = false;
    bool autoRelease = false;
    bool autoMakeup = false;
    float softClipAmount = 0.0f;   // 0..1, 0 = off
    float saturationAmount = 0.0f; // 0..1
    float tanhAmount = 0.0f;       // 0..1
    bool playing = false;          // the host plays: the history queues are fed
    /** Whether the levels an editor shows (inputLevel, outputLevel, shaperActivity) are measured;
        an owner that never shows them switches it off, and they stay 0. The sound is the same. */
    bool measuresLevels = true;

    //==========================================================================
    // State and published values.
    juce::AudioBuffer<float> lookaheadBuffer;
    int lookaheadWritePos = 0;
    float lastPreGain = 0.0f;
    /** The running sum of the squares in each RMS window (in double precision, so that adding
        and removing values leaves no residue of loud passages over quiet ones). */
    double rmsSum[2] {};
    float peakLevel[2] {};
    LockFreeQueue inputHistory[2], outputHistory[2], gainHistory[2];
    int historyCounter[2] {};
    juce::Array<float> gainPerSample[2];
    juce::Array<float> rmsWindow[2]; // room for the longest window; the first rmsWindowLength in use
    int rmsWindowLength[2] {};
    int rmsWindowPos[2] {};
    /** The longest RMS window the "Window" control offers: prepare makes room for it, so that
        changing the length never allocates on the audio thread. */
    static constexpr int maxPreparedWindow = 1000;
    float detectorEnvelope[2] {};
    float feedbackGain[2] { 1.0f, 1.0f }; // gain of the previous sample, the feedback factor
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> makeupGain[2];
    juce::AudioBuffer<float> detectorBuffer, midSideBuffer, shaperBuffer;
    std::atomic<bool> curveNeedsRebuild { true };
    float shaperActivity = 0.0f;
    juce::Path gainCurve;
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
    float detectorInputRms[2] {};
    float detectorOutputRms[2] {};
    /** Set by finishBlock when the block carried a value that is not a finite number: the
        detector was reset and the block silenced. The owner resets its detector equaliser. */
    bool detectorWasReset = false;

    //==========================================================================
    void prepare (double sampleRate, int blockSize);

    /** Delay, in samples, of the lookahead; also what the owner reports as latency. */
    int getLookaheadSamples() const;

    /** The gain computer: the gain change in dB for a linear level (positive = reduction). */
    float getGainTargetFor (float level) const;

    /** The gain factors 10^(-getGainTargetFor / 20) (0 for a reduction of 100 dB or more) of n
        detector levels, in place; what the audio path uses, to within 1e-5 dB. */
    void gainsFor (float* values, int n) const;

    /** Rebuilds gainCurve from the gain computer when curveNeedsRebuild is set (message thread). */
    void rebuildGainCurve();

    /** Steps up to the detector equaliser. False when the block is bypassed and already done. */
    bool beginBlock (juce::AudioBuffer<float>& buffer);
    /** Everything after the detector equaliser. */
    void finishBlock (juce::AudioBuffer<float>& buffer);
    /** One block without a detector equaliser. */
    void processDsp (juce::AudioBuffer<float>& buffer);

    /** Clears the detector state, the RMS windows and the lookahead line. */
    void resetDetector();

    double getDspSampleRate() const { return fs; }

    /** Static shapes of the output shapers. */
    static float softClip (float x);
    static float saturate (float x);
    static float tanhSaturate (float x);

private:
    float baseGainChange (float levelDb) const;
    /** The gain computer on a level in dB. */
    float gainChangeForDb (float levelDb) const;
    /** The gain factor for a detector envelope (0 for a reduction of 100 dB or more). */
    float gainFor (float envelope) const;

    void runLookahead (juce::AudioBuffer<float>& buffer, int numChannels, int n);
    void applyShaper (juce::AudioBuffer<float>& buffer, float amount, int which);
    static float channelRms (const juce::AudioBuffer<float>& b, int channel, int n);
    /** The level in dB of a linear level; -200 for levels at or below 1e-10 and NaN. */
    static float levelDb (float x) noexcept;
    /** 10^(dB / 20). */
    static float dbToGain (float db) noexcept;

    double fs = 44100.0;
    int sourceOffset = 0;
};
