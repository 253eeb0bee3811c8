#pragma once

#include <JuceHeader.h>

#include "effects/filters/AutoFilterUI.h"
#include "ui/ColorShiftingComponent.h"

class DelayProcessor;
class KV_Slider;

/** The delay's editor: for each line its gain, feedback, pan and time sliders above the chart
    of its filter (x sets the line's Freq, y its Res), its filter's frequency, resonance, LFO
    rate and depth below, and the Dry and Wet sliders on the right. Made by
    DelayProcessor::createNativeUI; the processor must outlive it. */
class DelayUI : public ColorShiftingComponent,
                public juce::Button::Listener,
                public juce::ChangeListener
{
public:
    explicit DelayUI (DelayProcessor* processor);
    ~DelayUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    DelayProcessor* processor = nullptr;
    /** One per parameter, in parameter order (Enabled and the two offsets are never placed). */
    juce::OwnedArray<KV_Slider> sliders;
    /** Line 1's and line 2's filter charts. */
    juce::OwnedArray<BrickWallChart> charts;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
