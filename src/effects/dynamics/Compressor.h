#pragma once

#include "effects/dynamics/CompressorDsp.h"
#include "effects/filters/AutoFilter.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

/** The internal effect "Compressor" (type 37): a feed-forward compressor and expander with a
    sidechain input, stereo link or mid/side detection, an equaliser in the detector path,
    lookahead, automatic release, make-up gain and three output shapers.

    Parameters, in index order: 0 PreGain, 1 Threshold, 2 Ratio, 3 Attack, 4 Release, 5 Knee,
    6 Lookahead, 7 Window, 8 PostGain, 9 AutoMakeup, 10 Sidechain, 11 Mid Side Mode,
    12 Stereo Link, 13 AutoRelease, 14 Feedback Mode, 15 Use Peak, 16 Soft Clip, 17 Saturation,
    18 TanH Saturation, 19 detector equaliser on/off, 20 its frequency, 21 its resonance, 22 Mix.

    The signal path and its state are those of CompressorDsp; the editor and other effects that
    hold a compressor read and write them here by the same names. */
class CompressorProcessor : public InternalPlugin,
                            public CompressorDsp
{
public:
    enum ParameterIndex
    {
        preGainIndex = 0,
        thresholdIndex,
        ratioIndex,
        attackIndex,
        releaseIndex,
        kneeIndex,
        lookaheadIndex,
        windowIndex,
        postGainIndex,
        autoMakeupIndex,
        sidechainIndex,
        midSideIndex,
        stereoLinkIndex,
        autoReleaseIndex,
        feedbackIndex,
        usePeakIndex,
        softClipIndex,
        saturationIndex,
        tanhIndex,
        detectorEnabledIndex,
        detectorFreqIndex,
        detectorResIndex,
        mixIndex,
        numParameters
    };

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree state) override;
    void saveScene (juce::ValueTree state) override;

    /** Rebuilds the curve the transfer-curve graph draws, when a change asked for it (message
        thread). The curve comes from the parameters through a gain computer of its own, so the
        settings the audio thread writes and reads are never touched here. */
    void rebuildGainCurve();

    /** What the graphs and the editor's labels show of the running detector: the audio thread
        publishes it at the end of every block, the editor reads it on the message thread. */
    struct DisplayLevels
    {
        std::atomic<float> input { 0.0f }, output { 0.0f }, envelope { 0.0f }, rightEnvelope { 0.0f }, shaperActivity { 0.0f };
    };
    DisplayLevels displayLevels;

    /** The history rate the zoom handle asks for (values per second); the audio thread takes it
        into historyRate at the start of every block. */
    std::atomic<float> requestedHistoryRate { 200.0f };

    /** Parameter i of the array (never null for i below numParameters). */
    MidiParam* param (int i) const { return params[i]; }

    /** Parameter i's value in its own units, and its normalised value. */
    float valueOf (int index) const;
    float normalisedOf (int index) const;

    /** The equaliser of the detector signal: an embedded auto filter whose switch, frequency and
        resonance are parameters 19 to 21; its LFO is held still and it loads no preset. */
    EffectInstance<AutoFilterProcessor> detectorFilter;

private:
    void copyParameters();
    void copyParameters (MidiParam* const* p);
    void updateTimes();
    void updateTimes (MidiParam* const* p);
    /** Parameter i's value in its own units, from a parameter array held under a read scope. */
    static float valueIn (MidiParam* const* p, int i) { return p[i]->valueObject->getValue(); }
    void updateLatency();
    void publishDisplayLevels() noexcept;

    /** The gain computer the curve is drawn from (message thread; made on first use). */
    std::unique_ptr<CompressorDsp> curveModel;

    // The lookahead delay last reported as the latency (audio thread and preparation).
    int reportedLookahead = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
