#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/WaveGeneratorUI.h"

#include <memory>

class KV_Slider;
class TremoloProcessor;

/** The tremolo's editor: the LFO's display, which doubles as the rate (across) and depth (up)
    control, with the depth slider on its left, the rate slider under it, and the skew and mix
    sliders above. Made by TremoloProcessor::createNativeUI; the processor must outlive it. */
class TremoloUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::SettableTooltipClient
{
public:
    explicit TremoloUI (TremoloProcessor* processor);
    ~TremoloUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void valueChanged (juce::Value&) override {}

    TremoloProcessor* processor = nullptr;
    /** One per registered parameter, in parameter order. */
    juce::OwnedArray<KV_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TremoloUI)
};
