#pragma once

#include "framework/InternalPlugin.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"

/** The Gain effect (type 40): scales every channel by one gain in decibels, each change spread
    over the next block as a linear ramp. Built by the effect factory, which registers its one
    parameter. */
class GainProcessor : public InternalPlugin
{
public:
    GainProcessor();
    ~GainProcessor() override = default;

    const juce::String getName() const override { return "Gain"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void valueChanged (juce::Value&) override {}
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    /** The linear gain the last processed block ended with. */
    double previousGain = 0.0;

    /** The linear gain for a level in dB: -100 dB or less (or not a number) is silence. */
    static double targetGainFor (float decibels);
};

/** The Gain effect's editor: one knob in the middle of a 150 x 150 panel. */
class GainUI : public ColorShiftingComponent
{
public:
    explicit GainUI (GainProcessor& processorToShow);
    ~GainUI() override;

    void resized() override;

    GainProcessor& processor;
    juce::OwnedArray<KV_Slider> sliders;
};
