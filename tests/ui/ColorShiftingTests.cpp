#include "UiTestSupport.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/Painters.h"

using ui_test::StyleTest;

namespace
{
/** A top-level holder at a given screen position (no window needed: a component that is not
    on the desktop has its position as its screen position). */
struct Holder : juce::Component
{
    explicit Holder (juce::Rectangle<int> bounds) { setBounds (bounds); }
};

class ColorShiftingTest : public StyleTest
{
protected:
    ColorShiftingTest()
    {
        // One 1920 x 1080 user area at the origin (the test platform trims 40 for a task bar).
        platform.monitors = { juce::Rectangle<int> (0, 0, 1920, 1120) };
    }
};
} // namespace

TEST_F (ColorShiftingTest, HueShiftGrowsWithDistanceFromTheDisplayCentre)
{
    struct Case
    {
        juce::Rectangle<int> childBounds;
        float expectedShift;
    };
    const Case cases[] = {
        { { 910, 490, 100, 100 }, 0.02f },                // centred: the offset alone
        { { -50, -50, 100, 100 }, 0.02f + 0.0860507f },   // centre on the top-left corner: d = 1101.45
        { { 1870, 1030, 100, 100 }, 0.02f + 0.0860507f }, // the opposite corner
        { { 910, -50, 100, 100 }, 0.02f + 540.0f * 0.15f / 1920.0f },
    };
    for (auto& c : cases)
    {
        Holder holder ({ 0, 0, 1920, 1080 });
        ColorShiftingComponent child;
        holder.addAndMakeVisible (child);
        child.setBounds (c.childBounds);
        child.refreshColors();
        EXPECT_NEAR (child.hueShift, c.expectedShift, 1e-5f) << c.childBounds.toString();
    }
}

TEST_F (ColorShiftingTest, RefreshCopiesTheParentsColoursRotatedAndScaled)
{
    Holder holder ({ 0, 0, 1920, 1080 });
    ColorShiftingComponent child;
    holder.addAndMakeVisible (child);
    child.setBounds (-50, -50, 100, 100);
    child.refreshColors();

    for (int id : ColorShiftingComponent::shiftedColourIds())
    {
        ASSERT_TRUE (child.isColourSpecified (id)) << id;
        const auto expected = style->findColour (id).withRotatedHue (child.hueShift).withMultipliedSaturation (1.01f).withMultipliedBrightness (0.95f);
        EXPECT_EQ (child.findColour (id), expected) << id;
    }
    // Ids outside the thirteen are not copied.
    EXPECT_FALSE (child.isColourSpecified (StyleSheet::displayColourId));
    EXPECT_FALSE (child.isColourSpecified (StyleSheet::tintColourId));

    // The shift follows a palette change at the next refresh.
    style->buildColors (juce::Colours::darkgreen, 0.2f, 0.0f);
    child.refreshColors();
    EXPECT_EQ (child.findColour (StyleSheet::panelColourId),
               style->panelColour.withRotatedHue (child.hueShift).withMultipliedSaturation (1.01f).withMultipliedBrightness (0.95f));
}

TEST_F (ColorShiftingTest, ShiftsCompoundDownAChainOfRefreshingComponents)
{
    style->buildColors (juce::Colours::steelblue, 0.2f, 0.0f);
    Holder holder ({ 0, 0, 1920, 1080 });
    ColorShiftingComponent parent, child;
    holder.addAndMakeVisible (parent);
    parent.addAndMakeVisible (child);
    parent.setBounds (860, 440, 200, 200);
    child.setBounds (50, 50, 100, 100); // both centred on the display: shift 0.02 each
    parent.refreshColors();
    child.refreshColors();

    const auto base = style->widgetColour;
    const auto result = child.findColour (StyleSheet::widgetColourId);
    EXPECT_NEAR (result.getBrightness(), base.getBrightness() * 0.9025f, 0.006f);
    EXPECT_NEAR (result.getHue(), std::fmod (base.getHue() + 0.04f, 1.0f), 0.01f);
}

TEST_F (ColorShiftingTest, WithoutAParentNothingChanges)
{
    ColorShiftingComponent loose;
    loose.setBounds (0, 0, 50, 50);
    loose.refreshColors();
    EXPECT_EQ (loose.hueShift, 0.01f);
    EXPECT_FALSE (loose.isColourSpecified (StyleSheet::textColourId));
}

TEST_F (ColorShiftingTest, TheDisplayHoldingTheComponentIsTheReference)
{
    // Two displays side by side: a component centred on the second is shifted by the offset only.
    platform.monitors = { juce::Rectangle<int> (0, 0, 1920, 1120), juce::Rectangle<int> (1920, 0, 1280, 1064) };
    Holder holder ({ 0, 0, 3200, 1080 });
    ColorShiftingComponent child;
    holder.addAndMakeVisible (child);
    child.setBounds (1920 + 640 - 50, 512 - 50, 100, 100);
    child.refreshColors();
    EXPECT_NEAR (child.hueShift, 0.02f, 1e-6f);
    EXPECT_EQ (ui::parentMonitorArea (child), juce::Rectangle<int> (1920, 0, 1280, 1024));
}
