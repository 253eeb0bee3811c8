#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"
#include "ui/KV_buttons.h"

#include <memory>

class DynamicsCurveGraph;
class ZozoridProcessor;

/** Zozorid's editor: the graphic equaliser's own editor, and beside it the limiter's and the
    low pass's switches over the Q and Mix knobs. One knob per parameter is built, in
    parameter order; only Mix and Q are placed. The compressor's curve graph is built but
    given no room. Made by ZozoridProcessor::createNativeUI; the processor must outlive it. */
class ZozoridProcessorUI : public ColorShiftingComponent
{
public:
    explicit ZozoridProcessorUI (ZozoridProcessor& processor);
    ~ZozoridProcessorUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    ZozoridProcessor& processor;
    KV_Button limiterButton, filterButton;
    juce::OwnedArray<KV_Slider> sliders;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    std::unique_ptr<juce::Component> equaliserEditor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZozoridProcessorUI)
};
