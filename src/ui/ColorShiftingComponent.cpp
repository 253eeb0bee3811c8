/*
 * Tints a component from its parent: colours are read from the parent, shifted by the distance to
 * the display's centre and set on the component itself. The result is a snapshot that stays as it
 * is after a move or a palette change until refreshColors runs again, and a parent must refresh
 * before its children for them to take its new tint.
 */
#include "ui/ColorShiftingComponent.h"

#include "ui/Painters.h"
#include "ui/Style.h"

ColorShiftingComponent::ColorShiftingComponent() = default;
ColorShiftingComponent::~ColorShiftingComponent() = default;

void ColorShiftingComponent::mouseEnter (const juce::MouseEvent&) { repaint(); }
void ColorShiftingComponent::mouseExit (const juce::MouseEvent&) { repaint(); }
void ColorShiftingComponent::childrenChanged() {}

const std::array<int, 13>& ColorShiftingComponent::shiftedColourIds()
{
    static const std::array<int, 13> ids {
        StyleSheet::textColourId, StyleSheet::panelColourId, StyleSheet::widgetColourId,
        StyleSheet::backgroundColourId, StyleSheet::foregroundColourId, StyleSheet::accentColourId,
        StyleSheet::headerColourId, StyleSheet::headerTextColourId,
        juce::ComboBox::outlineColourId, juce::ComboBox::textColourId,
        juce::ListBox::backgroundColourId, juce::ListBox::outlineColourId, juce::ListBox::textColourId
    };
    return ids;
}

void ColorShiftingComponent::refreshColors()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto centre = ui::screenCentre (*this);
    const auto area = ui::parentMonitorArea (*this);
    const int mx = area.getX() + area.getWidth() / 2;
    const int my = area.getY() + area.getHeight() / 2;
    const auto d = (float) std::hypot ((double) (centre.x - mx), (double) (centre.y - my));
    const double width = area.getWidth() > 0 ? (double) area.getWidth() : 1.0;
    // With the default offset, 960 pixels from the centre of a 1920 wide display gives 960 * 0.15
    // / 1920 + 0.02 = 0.095 of a turn.
    hueShift = (float) ((double) d * 0.15 / width + (double) hueOffset);

    for (auto id : shiftedColourIds())
    {
        // Starting from the parent's colour, not this component's own, keeps repeated refreshes
        // from adding up.
        const auto c = parent->findColour (id, false)
                           .withRotatedHue (hueShift)
                           .withMultipliedSaturation (saturationMultiplier)
                           .withMultipliedBrightness (brightnessMultiplier);
        setColour (id, c);
    }
}
