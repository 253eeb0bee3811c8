#pragma once

#include <JuceHeader.h>

#include "ui/ColorShiftingComponent.h"
#include "ui/KV_Slider.h"

#include <memory>

class FFTGraphView;
class MultiBandEQProcessor;

/** The three-band equaliser's editor ("Three Band EQ"): the output spectrum with the
    equaliser's response drawn over it, and the four band sliders below. Made by
    MultiBandEQProcessor::createNativeUI; the processor must outlive it. */
class MultiBandEQ_UI : public ColorShiftingComponent,
                       private juce::Timer
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor& processor);
    ~MultiBandEQ_UI() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** The response curve as drawn into an area of w x h (the top half of the editor). */
    static juce::Path curvePath (const MultiBandEQProcessor& processor, int width, int height);

    MultiBandEQProcessor& processor;
    /** Bound to "Hi", "Mid", "Mid Hi" and "Low", in this order. */
    KV_Slider hiSlider, midSlider, midHiSlider, lowSlider;
    std::unique_ptr<FFTGraphView> spectrumView;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
