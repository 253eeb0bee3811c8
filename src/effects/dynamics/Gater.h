#pragma once

#include <JuceHeader.h>

#include "dsp/ADSR_Generator.h"
#include "dsp/ProbabilitySequencer.h"
#include "framework/InternalPlugin.h"
#include "ui/AudioNode.h"

class KV_Slider;

/** "Chance Gate" (type 29, not in the catalogue): a tempo-locked random gate. The host position
    is cut into sixteen sixteenth-note steps per four quarter notes; whenever a block's position
    enters a new step, that step's probability is rolled: on success the envelope's attack
    restarts from 0 (the gate opens), on failure its release starts (the gate closes). The
    envelope's level after the block is the gain of the gate's own node (level 1 at 0 dB, down
    to its floor of -80 dB), which scales the block with its 10 ms ramps.

    Parameters: 0 "Attack", 1 "Release" (the envelope's, linked). The scene holds the sixteen
    probabilities ("prob0" .. "prob15"). The gate runs fully wet: its Mix is set to 100 % once.

    Threads: the audio thread reads the shared host position, rolls, advances the envelope and
    writes the node's volume without notifications (nothing is posted per block). */
class GaterProcessor : public InternalPlugin
{
public:
    GaterProcessor();
    ~GaterProcessor() override;

    const juce::String getName() const override { return "Chance Gate"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void valueChanged (juce::Value&) override {}
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override { sequencer.loadScene (tree); }
    void saveScene (juce::ValueTree tree) override { sequencer.saveScene (tree); }

    MidiParam* param (int i) const { return params[i]; }

    AudioNode node;
    ProbabilitySequencer sequencer;
    ADSR_Generator envelope;
    float lastPosition = 0.0f;

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 29;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterProcessor)
};

/** The gate's editor: the step probabilities above the Attack and Release knobs. */
class GaterMachineUI : public ColorShiftingComponent,
                       public juce::SettableTooltipClient
{
public:
    explicit GaterMachineUI (GaterProcessor* processor);
    ~GaterMachineUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    GaterProcessor* processor = nullptr;
    ChanceSequenceUI sequenceView;
    juce::OwnedArray<KV_Slider> knobs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GaterMachineUI)
};
