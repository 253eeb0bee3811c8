#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/WaveGeneratorUI.h"

#include <memory>

class FlangerProcessor;
class Goniometer;
class InternalPlugin;
class KV_Slider;
class LockFreeQueue;
class MidiParam;
class VibratoProcessor;

/** The layout the flanger's and the vibrato's editors share: the LFO's display on the left
    (an XY control of rate and depth) with the depth slider on its left and the rate slider
    under it, the goniometer on the right (an XY control of feedback, across, and spread, up)
    with the spread slider on its left and the feedback slider under it, and the warp and mix
    sliders along the top. Slider i edits parameter i: 0 Mix, 1 Depth, 2 Feedback, 3 Freq,
    4 Warp, 5 Spread. */
class ModulatedDelayEditor : public ColorShiftingComponent
{
public:
    ModulatedDelayEditor (InternalPlugin& processor, WaveGenerator& generator, MidiParam* graphRate,
                          MidiParam* graphDepth, LockFreeQueue& left, LockFreeQueue& right);
    ~ModulatedDelayEditor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::OwnedArray<KV_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;
    std::unique_ptr<Goniometer> goniometer;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatedDelayEditor)
};

/** The flanger's editor (400 x 250): the goniometer shows the delayed signal. */
class FlangerUI : public ModulatedDelayEditor,
                  public juce::Button::Listener,
                  public juce::SettableTooltipClient
{
public:
    explicit FlangerUI (FlangerProcessor* processor);
    void buttonClicked (juce::Button*) override {}

    FlangerProcessor* processor = nullptr;
};

/** The vibrato's editor (250 x 150): the goniometer shows the output; the display's vertical
    drag sets the LFO's own amplitude, which the vibrato does not expose as a parameter. */
class VibratoUI : public ModulatedDelayEditor,
                  public juce::Value::Listener
{
public:
    explicit VibratoUI (VibratoProcessor* processor);
    void valueChanged (juce::Value&) override {}

    VibratoProcessor* processor = nullptr;
};
