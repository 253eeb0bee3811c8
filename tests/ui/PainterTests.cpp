/*
 * Checks the free painting functions by the pixels they leave behind. The drawing tests size a
 * bare component, let paintInto() run one painter on a cleared image of that size, and then look
 * at single pixels, mean brightness or whole images. Since the image starts transparent, an alpha
 * of 0 means that nothing was drawn there. The last test draws nothing and checks which monitor
 * area a component is assigned to, using a list of displays set on the platform.
 */
#include "UiTestSupport.h"
#include "ui/Painters.h"

using ui_test::StyleTest;

namespace
{
// Any alpha above 0 counts as drawn, however faint or dark, so this relies on an image that was
// cleared before painting.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // The sizes are compared first, so the loops below stay inside both images.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

template <typename Paint>
juce::Image paintInto (juce::Component& c, Paint&& paint)
{
    // An image needs at least one pixel each way, hence the lower limit of 1 for an empty
    // component. The last argument clears the pixels, which the alpha checks depend on.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Brightness is weighted by alpha, so white at half opacity counts as 0.5 and undrawn pixels as 0.
// An area without pixels gives 0 instead of dividing by zero.
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++n)
            sum += image.getPixelAt (x, y).getBrightness() * image.getPixelAt (x, y).getFloatAlpha();
    return n > 0 ? sum / (float) n : 0.0f;
}
} // namespace

TEST_F (StyleTest, BorderAndButtonFaceNeedAMinimumSize)
{
    struct Case
    {
        int w, h;
        bool border, button;
    };
    // Both sides have to reach the minimum, 8 for the border and 10 for the button face: 30 x 9
    // has a border but no face, however wide it is.
    const Case cases[] = { { 7, 30, false, false }, { 30, 7, false, false }, { 8, 8, true, false }, { 30, 9, true, false }, { 10, 10, true, true }, { 30, 12, true, true } };
    for (auto& c : cases)
    {
        juce::Component comp;
        comp.setSize (c.w, c.h);
        EXPECT_EQ (! isBlank (paintInto (comp, [&] (juce::Graphics& g) { paintBorder (g, &comp); })), c.border) << c.w << "x" << c.h;
        EXPECT_EQ (! isBlank (paintInto (comp, [&] (juce::Graphics& g) { paintAsButton (g, comp, false, false, true); })), c.button) << c.w << "x" << c.h;
    }
}

TEST_F (StyleTest, ButtonFaceFollowsStateAndStyleProperties)
{
    juce::Component parent, comp;
    parent.setSize (200, 200);
    parent.addAndMakeVisible (comp);
    comp.setBounds (0, 0, 60, 30);
    // The component is captured by reference, so each call paints it with the enabled state and
    // properties it has at that moment.
    auto face = [&] (bool on) { return paintInto (comp, [&] (juce::Graphics& g) { paintAsButton (g, comp, false, false, on); }); };

    // Off and enabled vs off and disabled: disabled is dimmer (0.2 x 0.75 less brightness).
    const auto enabledOff = face (false);
    comp.setEnabled (false);
    const auto disabledOff = face (false);
    comp.setEnabled (true);
    EXPECT_GT (meanBrightness (enabledOff, { 10, 10, 40, 10 }), meanBrightness (disabledOff, { 10, 10, 40, 10 }));
    // Off halves the alpha: base alpha 0x54 -> min (0.33, 0.6) x 0.5.
    EXPECT_NEAR (disabledOff.getPixelAt (30, 15).getAlpha(), 0x54 * 0.5, 2.0);

    // "alwaysOn" counts whatever its value; "square" only when true.
    const auto on = face (true);
    comp.getProperties().set ("alwaysOn", false);
    EXPECT_TRUE (sameImage (face (false), on));
    comp.getProperties().remove ("alwaysOn");

    // The radius is 8. The middle of this pixel is 1.5 px from both edges, about 9.2 px from a
    // centre 8 px in on both axes, and so outside the arc.
    EXPECT_EQ (on.getPixelAt (1, 1).getAlpha(), 0); // rounded corner, radius 30 / 3 - 2
    comp.getProperties().set ("square", false);
    EXPECT_EQ (face (true).getPixelAt (1, 1).getAlpha(), 0);
    comp.getProperties().set ("square", true);
    EXPECT_GT (face (true).getPixelAt (1, 1).getAlpha(), 0); // square corner is filled
}

TEST_F (StyleTest, HeaderTextIsUpperCase)
{
    juce::Component comp;
    comp.setSize (120, 20);
    auto header = [&] (const juce::String& text) {
        return paintInto (comp, [&] (juce::Graphics& g) { paintHeader (g, &comp, text, { 0, 0, 120, 20 }); });
    };
    EXPECT_TRUE (sameImage (header ("mixed Case"), header ("MIXED CASE")));
    // Sampled near the left edge, where the header's fill is expected rather than its text.
    EXPECT_EQ (header ("x").getPixelAt (2, 10), style->headerColour);
}

TEST_F (StyleTest, ShineIsAFaintCornerGlow)
{
    juce::Component comp;
    comp.setSize (200, 120);
    const auto image = paintInto (comp, [&] (juce::Graphics& g) { paintShine (g, &comp); });
    EXPECT_GT (image.getPixelAt (8, 10).getAlpha(), 0);
    // The limit is 53 of 255, so the glow may cover about a fifth at most.
    EXPECT_LE (image.getPixelAt (8, 10).getAlpha(), 0x1a * 2 + 1);
    EXPECT_EQ (image.getPixelAt (100, 60).getAlpha(), 0); // the middle stays clear
    EXPECT_EQ (image.getPixelAt (150, 40).getAlpha(), 0); // beyond 25 px from the corner
}

TEST_F (StyleTest, LitFrameIsLitFromTheComponentsPlaceOnItsDisplay)
{
    // The light angle: atan2 (cx - mx, -cy) + pi.
    const juce::Rectangle<int> display (0, 0, 1920, 1040);
    // A component centred under the middle of the display has cx - mx = 0, and atan2 (0, -900) is
    // pi, so the sum is a full turn.
    EXPECT_NEAR (ui::litFrameAngle ({ 960, 900 }, display), 2.0 * juce::MathConstants<double>::pi, 1e-9);
    EXPECT_NEAR (ui::litFrameAngle ({ 100, 50 }, display), std::atan2 (-860.0, -50.0) + juce::MathConstants<double>::pi, 1e-9);

    struct Case
    {
        juce::Point<int> topLeft;
        const char* brighter;
    };
    // The component is 200 x 100, so these corners put its centre at (960, 900), (100, 50) and
    // (1800, 50). The brighter side is the one facing away from the top middle of the display.
    const Case cases[] = { { { 860, 850 }, "bottom" }, { { 0, 0 }, "left" }, { { 1700, 0 }, "right" } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.brighter);
        juce::Component comp;
        comp.setBounds (c.topLeft.x, c.topLeft.y, 200, 100);
        const auto image = paintInto (comp, [&] (juce::Graphics& g) { paintLitFrame (g, comp, juce::Colour (0xff808080)); });
        // The strips are 2 px deep and start 20 px from the corners, which keeps the neighbouring
        // sides of the frame out of each average.
        const float top = meanBrightness (image, { 20, 0, 160, 2 }), bottom = meanBrightness (image, { 20, 98, 160, 2 });
        const float left = meanBrightness (image, { 0, 20, 2, 60 }), right = meanBrightness (image, { 198, 20, 2, 60 });
        if (juce::String (c.brighter) == "bottom")
            EXPECT_GT (bottom, top + 0.2f);
        else if (juce::String (c.brighter) == "left")
            EXPECT_GT (left, right + 0.2f);
        else
            EXPECT_GT (right, left + 0.2f);
        EXPECT_EQ (image.getPixelAt (100, 50).getAlpha(), 0); // inside the frame nothing is drawn
    }

    // A transparent base takes the component's widget colour; the edge is t = 4 thick here.
    juce::Component comp;
    comp.setBounds (860, 440, 100, 100);
    comp.setColour (StyleSheet::widgetColourId, juce::Colours::red);
    const auto image = paintInto (comp, [&] (juce::Graphics& g) { paintLitFrame (g, comp, juce::Colour (0x00000000)); });
    EXPECT_GT (image.getPixelAt (50, 0).getRed(), 40);
    // Pure red has no green, so any green here would mean that another colour was mixed into the
    // base.
    EXPECT_EQ (image.getPixelAt (50, 0).getGreen(), 0);
    EXPECT_EQ (image.getPixelAt (50, 5).getAlpha(), 0);
}

TEST_F (StyleTest, MonitorAreaIsTheDisplayHoldingMostOfTheComponent)
{
    // The expected areas are 40 px shorter than these monitors, 1080 becoming 1040 and 1024
    // becoming 984, since the usable area is what counts. The second monitor lies to the left, at
    // negative x.
    platform.monitors = { juce::Rectangle<int> (0, 0, 1920, 1080), juce::Rectangle<int> (-1280, 0, 1280, 1024) };
    struct Case
    {
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { { 100, 100, 200, 200 }, { 0, 0, 1920, 1040 } },
        { { -300, 100, 200, 200 }, { -1280, 0, 1280, 984 } },
        { { -150, 100, 200, 200 }, { -1280, 0, 1280, 984 } }, // mostly on the left one
        { { 5000, 5000, 10, 10 }, { 0, 0, 1920, 1040 } },     // off every display: the nearest
    };
    for (auto& c : cases)
    {
        juce::Component comp;
        // Without a parent the bounds are screen coordinates. At x = -150 with a width of 200, 150
        // px lie on the left monitor and 50 on the right one.
        comp.setBounds (c.bounds);
        EXPECT_EQ (ui::parentMonitorArea (comp), c.expected) << c.bounds.toString();
    }
}
