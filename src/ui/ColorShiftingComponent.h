#pragma once

#include <JuceHeader.h>
#include <array>

/** The base of the system's own components. It repaints itself when the mouse enters or
    leaves it, and refreshColors() copies 13 palette colours from its parent onto itself,
    rotated in hue by an amount that grows with its distance from the centre of its display
    and scaled in saturation and brightness. */
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void childrenChanged() override;

    /** Re-tints the 13 colours from the parent's current ones. Does nothing without a parent. */
    void refreshColors();

    /** The colour ids refreshColors copies, in order. */
    static const std::array<int, 13>& shiftedColourIds();

    float hueShift = 0.01f;
    float saturationMultiplier = 1.01f;
    float brightnessMultiplier = 0.95f;
    float hueOffset = 0.02f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};
