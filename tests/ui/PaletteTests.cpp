/*
 * Checks how StyleSheet::buildColors() derives a whole palette from a seed colour, a saturation
 * and a contrast. A table pins the main colours for several seeds, and the later tests pin single
 * rules: the split between light and dark, what contrast may change, which ids stay unset, and how
 * the framework's own colour ids follow the palette. Results are read through findColour() and
 * through plain members that have to agree with it. A test builds again on the same object, so
 * colours to compare across builds are copied first.
 */
#include "UiTestSupport.h"

using ui_test::coloursClose;
using ui_test::StyleTest;

namespace
{
// A set of arguments for buildColors() and the colours expected from it. Rows are initialised by
// position, so a new field must go in at the same place in each of them.
struct PaletteCase
{
    const char* name;
    juce::Colour seed;
    float saturation, contrast;
    // Written as 0xAARRGGBB and in the order of the table rows, not in the order of the colour
    // ids.
    juce::uint32 background, panel, foreground, accent, text, widget, display, header, headerText, panelShadow;
};

// Expected values worked out from the palette rules with an independent model of the
// framework's hue/saturation/brightness arithmetic (channels may differ by rounding).
const PaletteCase paletteCases[] = {
    { "skyblue, light", juce::Colour (0xff87ceeb), 0.2f, 0.0f,
      0xffd1e4eb, 0xffb6c6cc, 0xff0a0a0a, 0xffbfa639, 0xff0a0a0a, 0xffe3f7ff, 0xffe3f7ff, 0xfffff6cc, 0xff564b19, 0xff828d91 },
    { "construction seed, dark", juce::Colour (0xff87ceeb).withBrightness (0.1f), 1.0f, 0.0f,
      0xff14181a, 0xff283034, 0xffb6c4cc, 0xffbfa231, 0xffbec7cc, 0xff4f5e67, 0xff050607, 0xff3f3719, 0xffe2d4a1, 0xff1c2225 },
    { "black", juce::Colour (0xff000000), 0.2f, 0.0f,
      0xff000000, 0xff332929, 0xffcccccc, 0xffb3ab40, 0xffccbebe, 0xff665252, 0xff000000, 0xff3b3818, 0xffdcd8a8, 0xff241d1d },
    { "white with contrast", juce::Colour (0xffffffff), 0.2f, 0.3f,
      0xffffe3e3, 0xffccb6b6, 0xff0a0a0a, 0xffa5ab40, 0xff0a0a0a, 0xffffe3e3, 0xffffe3e3, 0xfffcffcc, 0xff4a4d1d, 0xff918282 },
    { "grey, no saturation, contrast -1", juce::Colour (0xff808080), 0.0f, -1.0f,
      0xff807a7a, 0xff9a9292, 0xff000000, 0xffbfab40, 0xff000000, 0xffcdc3c3, 0xff8d8686, 0xfffff7cc, 0xff564d1d, 0xff6e6868 },
    { "grey just below half, dark", juce::Colour (0xff7f7f7f), 0.5f, 0.5f,
      0xff7f6c6c, 0xff998282, 0xffffffff, 0xff95ab40, 0xffffeded, 0xffccadad, 0xff201b1b, 0xff313816, 0xffced8a8, 0xff6d5c5c },
};
} // namespace

TEST_F (StyleTest, PaletteFollowsSeedSaturationAndContrast)
{
    for (const auto& c : paletteCases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one style object, so each build must fully replace what the case before
        // it left.
        style->buildColors (c.seed, c.saturation, c.contrast);
        // Ties each expected value to its id, so a failure can name both the case and the id.
        const std::pair<int, juce::uint32> expected[] = {
            { StyleSheet::backgroundColourId, c.background },
            { StyleSheet::panelColourId, c.panel },
            { StyleSheet::foregroundColourId, c.foreground },
            { StyleSheet::accentColourId, c.accent },
            { StyleSheet::textColourId, c.text },
            { StyleSheet::widgetColourId, c.widget },
            { StyleSheet::displayColourId, c.display },
            { StyleSheet::headerColourId, c.header },
            { StyleSheet::headerTextColourId, c.headerText },
            { StyleSheet::panelShadowColourId, c.panelShadow },
        };
        for (auto [id, value] : expected)
        {
            SCOPED_TRACE (id);
            EXPECT_TRUE (coloursClose (style->findColour (id), juce::Colour (value)));
        }

        // The arguments are kept unchanged and compared exactly, unlike the derived colours above,
        // which may differ by rounding.
        EXPECT_EQ (style->findColour (StyleSheet::seedColourId), c.seed);
        EXPECT_EQ (style->saturation, c.saturation);
        EXPECT_EQ (style->contrast, c.contrast);
        // The plain members mirror the ids.
        EXPECT_EQ (style->backgroundColour, style->findColour (StyleSheet::backgroundColourId));
        EXPECT_EQ (style->accentColour, style->findColour (StyleSheet::accentColourId));
        EXPECT_EQ (style->textColour, style->findColour (StyleSheet::textColourId));
        EXPECT_EQ (style->displayColour, style->findColour (StyleSheet::displayColourId));
    }
}

TEST_F (StyleTest, DerivedTextColoursAndFixedColours)
{
    style->buildColors (juce::Colour (0xff4682b4), 0.15f, 0.1f);
    const auto text = style->findColour (StyleSheet::textColourId);
    const auto accent = style->findColour (StyleSheet::accentColourId);

    // Brightness is a fraction taken from 8-bit channels, where one step is about 0.004, hence the
    // tolerance of 0.005.
    EXPECT_NEAR (style->findColour (StyleSheet::secondaryTextColourId).getBrightness(), 0.75f, 0.005f);
    // Only the alpha differs from the text colour, 0xcc being 204 / 255 = 0.8, so no rounding
    // enters and the comparison can be exact.
    EXPECT_EQ (style->findColour (StyleSheet::translucentTextColourId), text.withAlpha ((juce::uint8) 0xcc));
    // These colours are mixes: halfway from text to accent, three quarters of the way for the
    // strong one, and for links 30 % of the way from a fixed pale blue to the text. Mixing rounds
    // each channel, so a difference of 1 is accepted.
    EXPECT_TRUE (coloursClose (style->findColour (StyleSheet::accentTextColourId), text.interpolatedWith (accent, 0.5f), 1));
    EXPECT_TRUE (coloursClose (style->findColour (StyleSheet::strongAccentTextColourId), text.interpolatedWith (accent, 0.75f), 1));
    EXPECT_TRUE (coloursClose (style->findColour (StyleSheet::linkColourId), juce::Colour (0xffaaaaee).interpolatedWith (text, 0.3f), 1));

    // The named colours below do not follow the seed, so they match the framework's constants
    // exactly.
    EXPECT_EQ (style->findColour (StyleSheet::redColourId), juce::Colours::red);
    EXPECT_EQ (style->findColour (StyleSheet::greenColourId), juce::Colours::green);
    EXPECT_EQ (style->findColour (StyleSheet::blueColourId), juce::Colours::blue);
    EXPECT_EQ (style->findColour (StyleSheet::greyColourId), juce::Colours::grey);
    EXPECT_EQ (style->findColour (StyleSheet::yellowColourId), juce::Colours::yellow);
    EXPECT_EQ (style->findColour (StyleSheet::lightBlueColourId), juce::Colours::lightblue);
    EXPECT_EQ (style->findColour (StyleSheet::orangeRedColourId), juce::Colours::orangered);
    EXPECT_EQ (style->findColour (StyleSheet::whiteColourId), juce::Colours::white);

    // The tint keeps the seed's hue and brightness at the clamped saturation s1.
    EXPECT_NEAR (style->findColour (StyleSheet::tintColourId).getSaturation(), 0.15f, 0.01f);
    EXPECT_NEAR (style->findColour (StyleSheet::tintColourId).getBrightness(), juce::Colour (0xff4682b4).getBrightness(), 0.005f);
}

TEST_F (StyleTest, ReservedIdsAreNeverWrittenAndReadAsOpaqueBlack)
{
    style->buildColors (juce::Colours::orange, 0.2f, 0.2f);
    for (int id : { 10003, 10004, 10011, 10012, 10013, 10014, 10015, 10016, 10018, 10019 })
    {
        // An id that was never set reads as opaque black, so the colour alone cannot tell an unset
        // id from one set to black. This check does.
        EXPECT_FALSE (style->isColourSpecified (id)) << id;
        EXPECT_EQ (style->findColour (id), juce::Colours::black) << id;
    }
}

TEST_F (StyleTest, ContrastOnlyMovesTheAccentAndWhatDerivesFromIt)
{
    style->buildColors (juce::Colours::steelblue, 0.2f, 0.0f);
    // These are copies by value. References to the members would follow the second build and make
    // the comparisons below pass whatever happened.
    const auto before = std::array<juce::Colour, 4> { style->backgroundColour, style->panelColour, style->widgetColour, style->textColour };
    const auto accentBefore = style->accentColour;

    style->buildColors (juce::Colours::steelblue, 0.2f, 0.6f);
    EXPECT_EQ (style->backgroundColour, before[0]);
    EXPECT_EQ (style->panelColour, before[1]);
    EXPECT_EQ (style->widgetColour, before[2]);
    EXPECT_EQ (style->textColour, before[3]);
    EXPECT_NE (style->accentColour, accentBefore);
    // The front tab's text is one of the colours taken from the accent, so it has to move along
    // with it.
    EXPECT_EQ (style->findColour (juce::TabbedButtonBar::frontTextColourId), style->accentColour);
}

TEST_F (StyleTest, ConstructionPaletteAndKeptArguments)
{
    // A separate object, because this test is about the palette the constructor builds by itself,
    // before any call to buildColors().
    StyleSheet fresh;
    EXPECT_EQ (fresh.saturation, 1.0f);
    EXPECT_EQ (fresh.contrast, 0.0f);
    EXPECT_EQ (fresh.findColour (StyleSheet::seedColourId), juce::Colours::skyblue.withBrightness (0.1f));
    // Dark construction palette: panel brightness 0.1 + L with L = 26 / 255.
    EXPECT_NEAR (fresh.findColour (StyleSheet::panelColourId).getBrightness(), 0.1f + 26.0f / 255.0f, 0.003f);
    EXPECT_NEAR (fresh.findColour (StyleSheet::widgetColourId).getBrightness(), 0.3f + 26.0f / 255.0f, 0.003f);

    // A saturation outside the clamp is kept as given.
    fresh.buildColors (juce::Colours::red, 7.5f, -3.0f);
    EXPECT_EQ (fresh.saturation, 7.5f);
    EXPECT_EQ (fresh.contrast, -3.0f);
}

TEST_F (StyleTest, LightnessThresholdIsHalfBrightness)
{
    // A seed of brightness exactly 0.5 counts as light: the well is brighter than the background.
    style->buildColors (juce::Colour::fromFloatRGBA (0.5f, 0.25f, 0.25f, 1.0f).withBrightness (0.5f), 0.2f, 0.0f);
    // Guards the setup: 128 / 255 is just above one half, but a channel rounded down to 127 would
    // be just below it, and the checks that follow would then test the dark side.
    ASSERT_GE (style->seedColour.getRed(), 128);
    EXPECT_GT (style->displayColour.getBrightness(), style->backgroundColour.getBrightness());
    // Text is nearly black on a light palette and at about 0.8 brightness on a dark one, so these
    // two limits show which branch was taken.
    EXPECT_LT (style->textColour.getBrightness(), 0.05f);

    style->buildColors (juce::Colour (0xff7f3f3f), 0.2f, 0.0f); // 127 / 255 < 0.5: dark
    // On the dark side the relation turns round, and the display is darker than the background.
    EXPECT_LT (style->displayColour.getBrightness(), style->backgroundColour.getBrightness());
    EXPECT_GE (style->textColour.getBrightness(), 0.79f);
}

TEST_F (StyleTest, StandardIdsFollowThePalette)
{
    // Despite its name this seed counts as light: its brightest channel is 139, and 139 / 255 is
    // about 0.545.
    style->buildColors (juce::Colours::darkslateblue, 0.2f, 0.1f);
    auto& s = *style;
    // Taken after the build, so the expectations below come from the finished palette instead of
    // fixed numbers.
    const auto text = s.textColour, widget = s.widgetColour, bg = s.backgroundColour,
               panel = s.panelColour, fg = s.foregroundColour, display = s.displayColour;

    // Each framework id is paired with the palette colour it takes, sometimes with another alpha,
    // hue or brightness. A pressed-in button is twice as opaque as a normal one, 0xa8 against
    // 0x54, and 0x00000000 leaves a part undrawn. The combo box text depends on the display: on a
    // bright one its brightness is held to 0.2 at most, otherwise it is set to 0.8.
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, widget },
        { juce::AlertWindow::backgroundColourId, bg },
        { juce::TextEditor::highlightColourId, text.withAlpha ((juce::uint8) 0x66) },
        { juce::TextEditor::focusedOutlineColourId, fg },
        { juce::ListBox::backgroundColourId, display },
        { juce::TreeView::backgroundColourId, panel },
        { juce::TreeView::oddItemsColourId, panel.withRotatedHue (0.02f) },
        { juce::ScrollBar::thumbColourId, widget },
        { juce::ScrollBar::trackColourId, juce::Colour (0x00000000) },
        // Dark text on this theme's bright display, as the bar's preset name needs.
        { juce::ComboBox::textColourId, s.displayColour.getPerceivedBrightness() > 0.5f ? text.withBrightness (juce::jmin (text.getBrightness(), 0.2f))
                                                                                          : text.withBrightness (0.8f) },
        { juce::Label::outlineColourId, juce::Colour (0x00000000) },
        { juce::PopupMenu::highlightedTextColourId, text.brighter (0.4f) },
        { juce::PopupMenu::highlightedBackgroundColourId, fg.withAlpha ((juce::uint8) 0x80) },
        { juce::Slider::textBoxBackgroundColourId, bg.darker (0.4f).withAlpha ((juce::uint8) 0xd9) },
        { juce::TextButton::buttonColourId, widget.withAlpha ((juce::uint8) 0x54) },
        { juce::TextButton::buttonOnColourId, widget.withAlpha ((juce::uint8) 0xa8) },
        { juce::TooltipWindow::outlineColourId, text },
        { juce::HyperlinkButton::textColourId, s.linkColour },
    };
    // The expected colours use the same operations on the same inputs, so they must match exactly,
    // without a tolerance.
    for (auto [id, colour] : table)
        EXPECT_EQ (s.findColour (id), colour) << "id 0x" << juce::String::toHexString (id);

    // darker(): each channel times 1 / 1.4, truncated.
    EXPECT_EQ (s.panelShadowColour.getRed(), (juce::uint8) (panel.getRed() * (1.0f / 1.4f)));
}
