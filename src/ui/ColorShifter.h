#pragma once

#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>

/** The small panel in which the user changes the colour theme of the whole process: sliders
    for the hue and brightness of the seed colour and for the palette's saturation. Every
    change rebuilds the palette of the default look-and-feel at once and sends a look-and-feel
    change through the panel's window; editors in other windows take the new palette when they
    next paint. The panel stores nothing (the editor frame stores the theme when it closes) and
    deletes itself once the keyboard focus has left it (checked every 100 ms). */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     public juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    ColorShifter();
    ~ColorShifter() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;

    /** Rebuilds the palette from the sliders and tells the window. */
    void applyTheme();

    juce::Slider hueSlider, contrastSlider, saturationSlider, brightnessSlider;

    /** The width of each slider's value box ("0.25" at two decimals). */
    static constexpr int valueBoxWidth = 40;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
