#include "UiTestSupport.h"

using ui_test::StyleTest;

namespace
{
const juce::Colour opaqueBlack (0xff000000);

bool fillIs (const juce::FillType& fill, juce::Colour c) { return fill.isColour() && fill.colour == c; }

void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance);
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance);
    EXPECT_NEAR (actual.getRight(), expected.getRight(), tolerance);
    EXPECT_NEAR (actual.getBottom(), expected.getBottom(), tolerance);
}
} // namespace

TEST_F (StyleTest, IconBoundsFollowTheirGeometry)
{
    struct Case
    {
        int index;
        juce::Rectangle<float> bounds;
        float tolerance;
    };
    const Case cases[] = {
        { StyleSheet::recordIcon, { 0, 0, 45, 45 }, 0.01f },
        { StyleSheet::playIcon, { 0, 0, 35, 40 }, 0.01f },
        { StyleSheet::stopIcon, { 0, 0, 16, 16 }, 0.01f },
        { StyleSheet::plusIcon, { 0, 0, 20, 20 }, 0.01f },         // lone start points widen it
        { StyleSheet::noiseIcon, { 0, 0, 200, 100 }, 0.01f },      // scaled to fit whatever the values
        { StyleSheet::filterIcon1, { -30, -20, 30, 30 }, 0.001f }, // flipped, then rotated by pi
        { StyleSheet::filterIcon3, { 0, 20, 40, 10 }, 0.01f },
        { StyleSheet::imageIcon, { 0, -10, 50, 40 }, 0.01f },
        { StyleSheet::settingsIcon, { 0.489435f, 0, 19.509562f, 20 }, 0.002f }, // arcs sampled every 0.05 rad
        { StyleSheet::menuIcon, { 0, -2, 25, 24 }, 0.01f },
        { StyleSheet::automationIcon, { 0, -9.921147f, 19, 9.921147f + 9.876884f }, 0.001f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        expectRect (style->icons[(size_t) c.index].getPath().getBounds(), c.bounds, c.tolerance);
    }
}

TEST_F (StyleTest, IconFillRulesAndHoles)
{
    const auto& camera = style->icons[StyleSheet::imageIcon].getPath();
    EXPECT_TRUE (camera.isUsingNonZeroWinding());
    EXPECT_FALSE (camera.contains (25.0f, 15.0f)); // the lens is a hole
    EXPECT_TRUE (camera.contains (5.0f, 5.0f));

    const auto& lowPass = style->icons[StyleSheet::filterIcon0].getPath();
    EXPECT_TRUE (lowPass.isUsingNonZeroWinding());

    // The bolt is one closed outline; its middle is inside.
    EXPECT_TRUE (style->icons[StyleSheet::boltIcon].getPath().contains (6.0f, 9.0f));
    // A star with a clear fill: the shape is there, only outlined.
    EXPECT_TRUE (style->icons[StyleSheet::starIcon].getPath().contains (10.0f, 10.0f));
    EXPECT_TRUE (fillIs (style->icons[StyleSheet::starIcon].getFill(), juce::Colours::transparentBlack));
    EXPECT_TRUE (fillIs (style->icons[StyleSheet::menuIcon].getFill(), juce::Colours::transparentBlack));
}

TEST_F (StyleTest, IconStrokesAndFillsAsBuilt)
{
    struct Case
    {
        int index;
        float thickness;
        juce::Colour stroke, fill;
    };
    const Case cases[] = {
        { StyleSheet::enableIcon, 4.0f, juce::Colours::grey, juce::Colours::transparentBlack },
        { StyleSheet::enableOnIcon, 4.0f, juce::Colours::gold, juce::Colour (0x80ffd700) },
        { StyleSheet::ringIcon, 8.0f, juce::Colour (0xffaa0000), juce::Colours::transparentBlack },
        { StyleSheet::saveIcon, 1.5f, juce::Colours::white, juce::Colours::transparentBlack },
        { StyleSheet::speakerIcon, 1.5f, juce::Colours::salmon, juce::Colours::salmon.withBrightness (0.5f) },
        { StyleSheet::settingsIcon, 1.2f, juce::Colours::grey, juce::Colour (0x99808080) },
        // The two icons of buttons that showed nothing: outlined and filled in the set's colours.
        { StyleSheet::plusIcon, 1.0f, juce::Colours::lightblue, juce::Colours::lightblue },
        { StyleSheet::popOutIcon, 1.0f, juce::Colours::white, juce::Colours::transparentBlack },
        { StyleSheet::buyOverIcon, 0.0f, juce::Colours::green, juce::Colours::green }, // thickness never set
        { StyleSheet::imageIcon, 0.0f, opaqueBlack, juce::Colours::deepskyblue.withSaturation (0.6f) },
        { StyleSheet::reservedIcon, 0.0f, opaqueBlack, opaqueBlack },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        auto& icon = style->icons[(size_t) c.index];
        EXPECT_EQ (icon.getStrokeType().getStrokeThickness(), c.thickness);
        EXPECT_EQ (icon.getStrokeType().getJointStyle(), juce::PathStrokeType::mitered);
        EXPECT_EQ (icon.getStrokeType().getEndStyle(), juce::PathStrokeType::butt);
        EXPECT_TRUE (fillIs (icon.getStrokeFill(), c.stroke));
        EXPECT_TRUE (fillIs (icon.getFill(), c.fill));
    }

    EXPECT_TRUE (style->icons[StyleSheet::reservedIcon].getPath().isEmpty());
    EXPECT_TRUE (style->icons[StyleSheet::colorsIcon].getFill().isGradient());
    EXPECT_TRUE (style->icons[StyleSheet::invertIcon].getStrokeFill().isGradient());

    // Path-only icons keep the drawable's construction state; so does the fill of 21 and 30-36.
    for (int i : { 69, 74, 76, 77, 78, 79, 80, 81, 82 })
    {
        EXPECT_EQ (style->icons[(size_t) i].getStrokeType().getStrokeThickness(), 0.0f) << i;
        EXPECT_TRUE (fillIs (style->icons[(size_t) i].getStrokeFill(), opaqueBlack)) << i;
        EXPECT_TRUE (fillIs (style->icons[(size_t) i].getFill(), opaqueBlack)) << i;
        EXPECT_FALSE (style->icons[(size_t) i].getPath().isEmpty()) << i;
    }
    for (int i : { 21, 30, 31, 32, 33, 34, 35, 36 })
        EXPECT_TRUE (fillIs (style->icons[(size_t) i].getFill(), opaqueBlack)) << i;
}

TEST_F (StyleTest, RebuildingIconsFollowsThePaletteAndKeepsShapes)
{
    std::vector<juce::Path> paths;
    std::vector<juce::FillType> strokes;
    for (auto& icon : style->icons)
    {
        paths.push_back (icon.getPath());
        strokes.push_back (icon.getStrokeFill());
    }

    style->buildColors (juce::Colours::orange, 0.25f, 0.3f);
    EXPECT_TRUE (fillIs (style->icons[StyleSheet::rampIcon].getStrokeFill(), style->widgetColour));
    EXPECT_NE (strokes[StyleSheet::rampIcon].colour, style->widgetColour);

    for (size_t i = 0; i < style->icons.size(); ++i)
    {
        if (i == StyleSheet::noiseIcon)
            continue;
        EXPECT_TRUE (style->icons[i].getPath() == paths[i]) << i;
        if (i != StyleSheet::rampIcon)
            EXPECT_TRUE (style->icons[i].getStrokeFill() == strokes[i]) << i;
    }
    // A new random line every build.
    EXPECT_FALSE (style->icons[StyleSheet::noiseIcon].getPath() == paths[StyleSheet::noiseIcon]);
}

TEST_F (StyleTest, SpecialIconConstructions)
{
    // The sine: M(0,0) then twenty points y = 10 sin(0.11 pi i).
    juce::Path::Iterator it (style->icons[StyleSheet::automationIcon].getPath());
    std::vector<juce::Point<float>> points;
    while (it.next())
        points.push_back ({ it.x1, it.y1 });
    ASSERT_EQ (points.size(), 21u);
    EXPECT_NEAR (points[2].y, 3.387379f, 1e-4f);
    EXPECT_NEAR (points[11].y, -3.09017f, 1e-4f);
    EXPECT_NEAR (points[20].y, 2.789909f, 1e-4f);

    // The gear alternates radius 10 and 7 about (10, 10): teeth reach the outer circle.
    const auto& gear = style->icons[StyleSheet::settingsIcon].getPath();
    EXPECT_TRUE (gear.contains (12.78f, 1.44f)); // radius 9 at 0.1 pi: inside a tooth
    EXPECT_FALSE (gear.contains (16.88f, 5.0f)); // radius 8.5 at 0.3 pi: between two teeth
    EXPECT_TRUE (gear.contains (14.0f, 8.0f));   // radius 4.5: the body

    // The dollar glyph comes from the embedded face at height 25.
    const auto dollar = style->icons[StyleSheet::buyOverIcon].getPath().getBounds();
    EXPECT_GT (dollar.getHeight(), 12.0f);
    EXPECT_LT (dollar.getHeight(), 30.0f);
    EXPECT_GT (dollar.getWidth(), 5.0f);
}

TEST_F (StyleTest, IconSheetRendersEveryBuiltIcon)
{
    // All 83 icons drawn in a grid (as the buttons would show them) for a person to look at.
    constexpr int cell = 48, columns = 12;
    const int rows = (StyleSheet::numIcons + columns - 1) / columns;
    juce::Image image (juce::Image::ARGB, columns * cell, rows * cell, true);
    {
        juce::Graphics g (image);
        g.fillAll (style->backgroundColour);
        for (int i = 0; i < StyleSheet::numIcons; ++i)
        {
            const juce::Rectangle<float> area ((float) (i % columns * cell), (float) (i / columns * cell), (float) cell, (float) cell);
            std::unique_ptr<juce::Drawable> copy (style->icons[(size_t) i].createCopy());
            if (auto* path = dynamic_cast<juce::DrawablePath*> (copy.get()); path != nullptr && (i == 69 || i == 74 || i >= 76))
            {
                // Path-only icons: shown as a user would re-colour them.
                path->setStrokeThickness (2.0f);
                path->setStrokeFill (juce::Colours::white);
                path->setFill (juce::Colours::transparentBlack);
            }
            copy->drawWithin (g, area.reduced (8.0f), juce::RectanglePlacement::centred, 1.0f);
            g.setColour (style->textColour.withAlpha (0.5f));
            g.setFont (9.0f);
            g.drawText (juce::String (i), area.withHeight (10.0f).translated (2.0f, 0.0f), juce::Justification::left);
        }
    }
    auto file = ui_test::writePng (image, "icons");
    EXPECT_TRUE (file.existsAsFile());

    // The gold power symbol (1) leaves gold pixels in its cell.
    const auto at = image.getPixelAt (cell + cell / 2, cell - 9);
    EXPECT_GT (at.getRed(), 150);
    EXPECT_GT (at.getGreen(), 120);
    EXPECT_LT (at.getBlue(), 120);
}
