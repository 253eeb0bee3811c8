#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"

#include <memory>

class ReverbProcessor;
class KV_Slider;

/** The reverb's editor: the Size, Damping, Width and PreDelay knobs in a square, the embedded
    filter's own editor beside them and the Mix slider on the right. Made by
    ReverbProcessor::createNativeUI; the processor must outlive it. */
class Reverb_Editor : public ColorShiftingComponent
{
public:
    explicit Reverb_Editor (ReverbProcessor* processor);
    ~Reverb_Editor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    ReverbProcessor* processor = nullptr;
    /** Mix, PreDelay, Size, Damping, Width (the Freeze parameter has no control). */
    juce::OwnedArray<KV_Slider> sliders;
    std::unique_ptr<juce::Component> filterEditor;
    /** Kept hidden and unconnected: the reverb offers no freeze control. */
    juce::TextButton freezeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
