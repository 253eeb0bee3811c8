#pragma once

#include <JuceHeader.h>

#include "dsp/WaveGenProcessor.h"
#include "effects/modulation/ModulatedDelay.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

/** What the flanger and the vibrato share: an embedded LFO sweeping a modulated delay line
    with a feedback line of a sixteenth of a bar, the same six parameters, and the block
    processing that sizes the feedback line from the transport and runs the block in pieces
    no longer than the line allows. Each effect processes a piece its own way. */
class ModulatedDelayEffect : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        depthIndex,
        feedbackIndex,
        freqIndex,
        warpIndex,
        spreadIndex,
        numParameters
    };

    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    MidiParam* param (int i) const { return params[i]; }

    EffectInstance<WaveGenProcessor> lfo;
    ModulatedDelay line;

protected:
    /** feedbackGrowsOnly: the feedback line keeps the longest sixteenth of a bar seen since
        preparation (else it follows the bar, shorter as well as longer). */
    explicit ModulatedDelayEffect (bool feedbackGrowsOnly);

    /** Appends "Feedback" (0..50 %, 5 % at the start) and "Spread" (0..200 %, 150 % at the
        start), which both effects have in the same form. */
    void addFeedbackParam();
    void addSpreadParam();

    /** Processes samples offset .. offset + n - 1 of the block (n within the line's piece). */
    virtual void processPiece (juce::AudioBuffer<float>& buffer, int offset, int n) = 0;

private:
    const bool feedbackGrowsOnly;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (ModulatedDelayEffect)
};
