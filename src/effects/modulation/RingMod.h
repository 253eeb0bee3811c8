#pragma once

#include <JuceHeader.h>

#include "dsp/WaveGenProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "params/LockFreeQueue.h"

/** The internal effect "RingMod" (type 32): the input times a carrier waveform from an embedded
    oscillator (a sine by default, its right channel negated, its rate in bars of the host's
    tempo), then three optional stages in a fixed order, a flanger, a chorus and a filter, each
    mixed with its own input by its own Mix and enable switch. One value per 16 samples (the
    carrier plus the processed left channel) goes to the editor's circle scope.

    Parameters, by index: 0 Enabled and 1 Mix (linked copies of the effect's own), 2 "Freq",
    3 "Warp" (shown "Skew"), 4 "Phase", 5 "Tone", 6 "Tone Depth" (the carrier's), 7 "Flanger
    Enable", 8 "Flanger Mix", 9 "Flanger F", 10 "Flanger Feedback", 11 "Chorus Enable",
    12 "Chorus Mix", 13 "Chorus F", 14 "Chorus Depth", 15 "Filter Enable", 16 "Filter Mix",
    17 "Filter F", 18 "Filter Res" (the stages' own).

    No latency. The audio thread neither allocates nor locks: the work buffers and the stages'
    dry copies are sized at preparation and a longer block runs in pieces. */
class RingModProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        enabledIndex = 0,
        mixIndex,
        freqIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        flangerEnableIndex,
        flangerMixIndex,
        flangerFreqIndex,
        flangerFeedbackIndex,
        chorusEnableIndex,
        chorusMixIndex,
        chorusFreqIndex,
        chorusDepthIndex,
        filterEnableIndex,
        filterMixIndex,
        filterFreqIndex,
        filterResIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 32;
    static constexpr int scopeInterval = 16;

    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    MidiParam* param (int i) const { return params[i]; }

    EffectInstance<WaveGenProcessor> carrier;
    /** Where in the coming block the next scope value is due (0..15). */
    int scopePhase = 0;
    EffectInstance<AutoFilterProcessor> filterStage;
    EffectInstance<FlangerProcessor> flangerStage;
    EffectInstance<ChorusProcessor> chorusStage;
    juce::AudioBuffer<float> carrierBuffer;
    juce::AudioBuffer<float> workBuffer;
    LockFreeQueue scopeQueue;

private:
    void createParameters();
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n);
    static void runStage (InternalPlugin& stage, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi);

    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
