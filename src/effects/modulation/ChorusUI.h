#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/WaveGeneratorUI.h"

#include <memory>

class ChorusProcessor;
class KV_Slider;

/** The chorus's editor: the LFO's display over the top half (dragging sets rate and depth),
    the Mix, Freq, Delay and Depth knobs under it, and three marker lines over the display: the
    centre (white), the last LFO offset (yellow-green) and the base delay (red). Made by
    ChorusProcessor::createNativeUI; the processor must outlive it. */
class ChorusUI : public ColorShiftingComponent,
                 public juce::Value::Listener,
                 public juce::Button::Listener,
                 public juce::Timer
{
public:
    explicit ChorusUI (ChorusProcessor* processor);
    ~ChorusUI() override;

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void valueChanged (juce::Value&) override {}
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override { repaint(); }

    /** The x positions of the three markers for the processor's state now (the LFO offset and
        the delay markers), at the editor's width. */
    int lfoMarkerX() const;
    int delayMarkerX() const;

    ChorusProcessor* processor = nullptr;
    juce::OwnedArray<KV_Slider> sliders;
    std::unique_ptr<WaveGeneratorGraph> graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChorusUI)
};
