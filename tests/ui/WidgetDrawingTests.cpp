/*
 * Calls the style's drawing methods directly and checks single pixels of the result. A drawing
 * test paints through a lambda onto an image that starts fully transparent, so a pixel's alpha
 * tells whether, and how strongly, a method drew there. The widgets are never put on screen: they
 * carry the size, colours, enabled state and value that the methods read, and must be set up
 * before the paint. The style comes from the StyleTest fixture.
 */
#include "UiTestSupport.h"
#include "ui/KV_ComboBox.h"

using ui_test::StyleTest;

namespace
{
// Sizes are raised to at least 1, because an image without width or height has no pixels to draw
// on. The final true clears it to transparent.
juce::Image blankImage (int w, int h) { return juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true); }

// Runs paint at once, so lambdas may capture locals by reference. The returned Image is a counted
// handle to the pixels, not a copy of them.
template <typename Paint>
juce::Image draw (int w, int h, Paint&& paint)
{
    auto image = blankImage (w, h);
    juce::Graphics g (image);
    paint (g);
    return image;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Reading b beyond its edges gives transparent pixels rather than an error, so the loop copes with
// unequal sizes; the comparison of bounds at the end is what rejects them.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return a.getBounds() == b.getBounds();
}

// Glyph and shape edges are antialiased and weaker than their inside, so the maximum gives the
// strength the thing was drawn at. A blank image gives 0.
int maxAlpha (const juce::Image& image)
{
    int m = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            m = juce::jmax (m, (int) image.getPixelAt (x, y).getAlpha());
    return m;
}

bool hasPixel (const juce::Image& image, std::function<bool (juce::Colour)> test)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
                return true;
    return false;
}
} // namespace

//==============================================================================
TEST_F (StyleTest, TextButtonTextNeedsTwelvePixelsAndDimsWhenDisabled)
{
    // Reads the button's size and state when called, so the same helper serves after each change.
    auto textOf = [&] (juce::TextButton& b) { return draw (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { style->drawButtonText (g, b, false, false); }); };

    juce::TextButton small ("Hello");
    // One side is 11 while the other has plenty of room, first the height and then the width, so
    // each limit is tested by itself.
    small.setSize (60, 11);
    EXPECT_TRUE (isBlank (textOf (small)));
    small.setSize (11, 30);
    EXPECT_TRUE (isBlank (textOf (small)));

    juce::TextButton button ("Hello");
    button.setSize (80, 24);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    EXPECT_GE (maxAlpha (textOf (button)), 0xfe);
    button.setEnabled (false);
    const auto dim = maxAlpha (textOf (button));
    EXPECT_LE (dim, 0x80);
    // Half of 0xff is about 0x80. The small margin below allows for rounding and for glyphs that
    // fill no pixel completely.
    EXPECT_GE (dim, 0x7c);

    // In proportion to the 7 expected for a height of 10, a height of 40 would give 28; the
    // expected 16 shows that the size stops growing.
    EXPECT_NEAR (style->getTextButtonFont (button, 40).getHeight(), 16.0f, 1e-4f);
    EXPECT_NEAR (style->getTextButtonFont (button, 10).getHeight(), 7.0f, 1e-4f);
}

TEST_F (StyleTest, TextButtonTextHueFollowsItsPosition)
{
    // (x + y) / 15000 of hue: at (0, 0) none, at (5000, 0) a third of the circle (red -> green).
    juce::Component parent;
    juce::TextButton button ("HH");
    // The position that shifts the hue is the one inside the parent, so the button can be moved
    // far out without a window.
    parent.addAndMakeVisible (button);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
    // Looks for a fully opaque pixel, since partly covered ones lose colour precision. If there is
    // none it returns a transparent colour, which matches neither expectation.
    auto solidPixel = [&] (int x) {
        button.setBounds (x, 0, 80, 30);
        const auto image = draw (80, 30, [&] (juce::Graphics& g) { style->drawButtonText (g, button, false, false); });
        for (int py = 0; py < 30; ++py)
            for (int px = 0; px < 80; ++px)
                if (image.getPixelAt (px, py).getAlpha() == 255)
                    return image.getPixelAt (px, py);
        return juce::Colour();
    };
    EXPECT_EQ (solidPixel (0), juce::Colours::red);
    EXPECT_EQ (solidPixel (5000), juce::Colour (0xff00ff00));
}

TEST_F (StyleTest, ToggleIsGoldWhenOnAndFadedWhenOff)
{
    juce::ToggleButton toggle ("Option");
    toggle.setSize (90, 24);
    auto paint = [&] { return draw (90, 24, [&] (juce::Graphics& g) { style->drawToggleButton (g, toggle, false, false); }); };
    // Thresholds rather than one exact colour, so shading and antialiasing don't matter; the alpha
    // limit is what keeps a faded gold from counting.
    auto isGold = [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 230 && c.getGreen() > 190 && c.getBlue() < 40; };

    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (hasPixel (paint(), isGold));

    toggle.setToggleState (false, juce::dontSendNotification);
    const auto off = paint();
    EXPECT_FALSE (hasPixel (off, isGold));
    EXPECT_LE (maxAlpha (off), 0x54);
    // The lower limit makes sure that the toggle is faded and not missing.
    EXPECT_GT (maxAlpha (off), 0x30);
}

TEST_F (StyleTest, IconButtonImageFollowsBackgroundBrightnessAndToggleState)
{
    // Background brightness 26 / 255 (about 0.1): v = 0.43196.
    style->buildColors (juce::Colour::fromRGB (10, 15, 26), 0.2f, 0.0f);
    // Brightness is the largest channel over 255, here blue. v is 0.33 + 26 / 255 = 0.43196, and
    // the stroke when off is 0.8 * v + 0.2 = 0.54557, as in the table below.
    ASSERT_NEAR (style->backgroundColour.getBrightness(), 26.0f / 255.0f, 1e-6f);

    juce::DrawableButton button ("icon", juce::DrawableButton::ImageFitted);
    button.setSize (30, 30);
    button.setClickingTogglesState (true);
    // The button makes its own copies of the drawables, so recolouring them while painting can
    // leave the style's icons as they were.
    button.setImages (&style->icons[StyleSheet::accountIcon], nullptr, nullptr, nullptr,
                      &style->icons[StyleSheet::accountOnIcon]);

    struct Case
    {
        bool on;
        float stroke, fill;
    };
    for (auto c : { Case { false, 0.54557f, 0.23646f }, Case { true, 0.65918f, 0.32734f } })
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        // The second pass would drift if a paint worked from the colours the last one had left
        // behind.
        for (int repeat = 0; repeat < 2; ++repeat) // repeated paints give the same colours
        {
            draw (30, 30, [&] (juce::Graphics& g) { style->drawDrawableButton (g, button, false, false); });
            // The normal image depends on the toggle state, so the state is set before this is
            // read.
            auto* image = dynamic_cast<juce::DrawablePath*> (button.getNormalImage());
            ASSERT_NE (image, nullptr);
            EXPECT_NEAR (image->getStrokeFill().colour.getBrightness(), c.stroke, 0.005f) << c.on;
            EXPECT_NEAR (image->getFill().colour.getBrightness(), c.fill, 0.005f) << c.on;
            EXPECT_EQ (image->getStrokeType().getStrokeThickness(), 1.5f);
        }
    }
    // The look-and-feel's own icons are untouched.
    EXPECT_EQ (style->icons[StyleSheet::accountIcon].getStrokeFill().colour, juce::Colours::lightblue);

    // A light theme wraps round: strokes turn dark.
    style->buildColors (juce::Colour::fromRGB (200, 210, 230), 0.2f, 0.0f);
    button.setToggleState (false, juce::dontSendNotification);
    draw (30, 30, [&] (juce::Graphics& g) { style->drawDrawableButton (g, button, false, false); });
    // fmod does the wrapping: for a background brightness of 230 / 255, about 0.902, the sum 1.232
    // becomes 0.232, and the stroke 0.8 * 0.232 + 0.2 = 0.386.
    const double v = std::fmod (0.33 + style->backgroundColour.getBrightness(), 1.0);
    EXPECT_NEAR (dynamic_cast<juce::DrawablePath*> (button.getNormalImage())->getStrokeFill().colour.getBrightness(), 0.8 * v + 0.2, 0.005);
    EXPECT_LT (dynamic_cast<juce::DrawablePath*> (button.getNormalImage())->getStrokeFill().colour.getBrightness(), 0.5f);
}

//==============================================================================
TEST_F (StyleTest, PasswordLabelsAreMaskedByTheirRoleWhateverTheText)
{
    auto paint = [&] (juce::Label& label) { return draw (120, 24, [&] (juce::Graphics& g) { style->drawLabel (g, label); }); };
    // Draws the text under a name that is not masked, as the reference for the comparisons below.
    auto plain = [&] (const juce::String& text) {
        juce::Label l ("plain", text);
        l.setSize (120, 24);
        return paint (l);
    };

    struct Case
    {
        const char* name;
        const char* text;
        bool flag;
        bool masked;
    };
    // A label is masked if its name contains "password" in upper or lower case, or if it has been
    // marked; its text has no say.
    const Case cases[] = {
        { "userPassword", "abc", false, true },
        { "PASSWORD", "mypassword1", false, true }, // the text may say anything: still masked
        { "field", "secret", true, true },          // the role flag alone
        { "name", "abc", false, false },
        { "password", "", false, true }, // empty stays empty
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name + juce::String (" / ") + c.text);
        juce::Label label (c.name, c.text);
        label.setSize (120, 24);
        if (c.flag)
            StyleSheet::markAsPassword (label);
        EXPECT_EQ (StyleSheet::isPasswordLabel (label), c.masked);
        const auto stars = juce::String::repeatedString ("*", juce::String (c.text).length());
        // Masked means drawn exactly like one star per character: "abc" must match "***" if masked
        // and differ from it if not. For the empty text both images are blank, so there the role
        // check above does the work.
        EXPECT_EQ (sameImage (paint (label), plain (stars)), c.masked);
    }
}

TEST_F (StyleTest, LabelOutlineAndSizeLimits)
{
    juce::Label label ("l", "Text");
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);
    // One side below the limit suppresses the outline as well as the text.
    label.setSize (9, 24);
    EXPECT_TRUE (isBlank (draw (9, 24, [&] (juce::Graphics& g) { style->drawLabel (g, label); })));

    label.setSize (60, 24);
    const auto drawn = draw (60, 24, [&] (juce::Graphics& g) { style->drawLabel (g, label); });
    EXPECT_EQ (drawn.getPixelAt (0, 12), juce::Colours::red);
    // The label hands the palette's text colour to its in-place editor.
    EXPECT_EQ (label.findColour (juce::TextEditor::textColourId, false), style->findColour (juce::TextEditor::textColourId));

    label.setEnabled (false);
    // The outline is made transparent so that the maximum alpha below comes from the disabled
    // text.
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    EXPECT_LE (maxAlpha (draw (60, 24, [&] (juce::Graphics& g) { style->drawLabel (g, label); })), 0x40);
}

//==============================================================================
TEST_F (StyleTest, ComboBoxArrowsSitInTheRightHandSquare)
{
    juce::ComboBox box;
    box.setSize (100, 24);
    // White arrows on a black well let brightness alone tell them apart.
    box.setColour (StyleSheet::textColourId, juce::Colours::white);
    box.setColour (StyleSheet::displayColourId, juce::Colours::black);
    auto paint = [&] { return draw (100, 24, [&] (juce::Graphics& g) { style->drawComboBox (g, 100, 24, false, 0, 0, 0, 0, box); }); };

    const auto enabled = paint();
    // The square is as wide as the box is high, 24, so its centre line is x = 100 - 12 = 88.
    EXPECT_GT (enabled.getPixelAt (88, 9).getBrightness(), 0.9f);  // up arrow, tip (88, 6), base y 10.8
    EXPECT_GT (enabled.getPixelAt (88, 15).getBrightness(), 0.9f); // down arrow, tip (88, 18)
    EXPECT_LT (enabled.getPixelAt (88, 12).getBrightness(), 0.3f); // the gap between them
    EXPECT_LT (enabled.getPixelAt (80, 9).getBrightness(), 0.3f);  // beside the arrow
    EXPECT_EQ (enabled.getPixelAt (50, 14).getAlpha(), 0xa8);      // the well at alpha 0xa8

    box.setEnabled (false);
    const auto disabled = paint();
    EXPECT_LT (disabled.getPixelAt (88, 9).getBrightness(), 0.5f);
    EXPECT_EQ (disabled.getPixelAt (50, 14).getAlpha(), 0xa8);
}

TEST_F (StyleTest, KVComboBoxHandsItsColoursToItsLabel)
{
    KV_ComboBox box ("pack");
    // The name given to the constructor is not kept.
    EXPECT_EQ (box.getName(), "LT combobox");
    ASSERT_GT (box.getNumChildComponents(), 0);
    box.setColour (juce::Label::textColourId, juce::Colours::hotpink);
    // With false the lookup skips parent components, so the colour must have been set on the label
    // itself and can't be the box's own.
    EXPECT_EQ (box.getChildComponent (0)->findColour (juce::Label::textColourId, false), juce::Colours::hotpink);
}

TEST_F (StyleTest, PopupMenuBackgroundAndSectionHeader)
{
    const auto menu = draw (200, 100, [&] (juce::Graphics& g) { style->drawPopupMenuBackground (g, 200, 100); });
    // Alpha 0 shows that the corner is left unpainted, so whatever lies behind the menu can show
    // there.
    EXPECT_EQ (menu.getPixelAt (0, 0).getAlpha(), 0); // rounded corner
    EXPECT_EQ (menu.getPixelAt (100, 50).getAlpha(), 255);
    EXPECT_GT (menu.getPixelAt (10, 10).getBrightness(), menu.getPixelAt (190, 90).getBrightness()); // lit from the top left

    const auto header = draw (120, 20, [&] (juce::Graphics& g) { style->drawPopupMenuSectionHeader (g, { 0, 0, 120, 20 }, "Section"); });
    EXPECT_EQ (header.getPixelAt (3, 2), style->panelColour); // at (0, 0): no hue rotation
}

TEST_F (StyleTest, TextEditorFillAndOutlineByState)
{
    juce::TextEditor editor;
    editor.setSize (100, 24);
    // The fill comes first: painted after the outline, it would cover it, and the disabled outline
    // needs the fill beneath it to blend with.
    auto paint = [&] {
        return draw (100, 24, [&] (juce::Graphics& g) {
            style->fillTextEditorBackground (g, 100, 24, editor);
            style->drawTextEditorOutline (g, 100, 24, editor);
        });
    };
    const auto enabled = paint();
    EXPECT_EQ (enabled.getPixelAt (50, 12), style->backgroundColour);
    EXPECT_EQ (enabled.getPixelAt (0, 12), style->widgetColour);

    editor.setEnabled (false);
    const auto disabled = paint();
    // A disabled editor gets another fill colour at full strength, while its outline is faded.
    EXPECT_EQ (disabled.getPixelAt (50, 12), style->panelColour);
    // Outline at alpha 0x80 over the panel fill.
    EXPECT_EQ (disabled.getPixelAt (0, 12), style->panelColour.overlaidWith (style->widgetColour.withAlpha ((juce::uint8) 0x80)));
}

//==============================================================================
TEST_F (StyleTest, ScrollBarSlotAndThumb)
{
    EXPECT_EQ (style->getDefaultScrollbarWidth(), 10);
    juce::ScrollBar bar (true);
    bar.setSize (10, 100);
    auto paint = [&] (int thumbStart, int thumbSize) {
        return draw (10, 100, [&] (juce::Graphics& g) { style->drawScrollbar (g, bar, 0, 0, 10, 100, true, thumbStart, thumbSize, false, false); });
    };
    // The thumb covers y 20 to 60, so y 40 is inside it and y 80 is bare track.
    const auto withThumb = paint (20, 40);
    EXPECT_TRUE (ui_test::coloursClose (withThumb.getPixelAt (3, 40), style->widgetColour, 3));
    EXPECT_EQ (withThumb.getPixelAt (3, 80).getAlpha(), 0); // transparent track, no shade on the left
    EXPECT_GT (withThumb.getPixelAt (8, 80).getAlpha(), 0); // the slot's shade on the right

    const auto noThumb = paint (20, 0);
    // What is left without a thumb is the faint shade of the slot.
    EXPECT_LE (maxAlpha (noThumb), 0x19);
}

TEST_F (StyleTest, TwoValueSliderShowsItsRangeAndEnds)
{
    juce::Slider slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    slider.setSize (200, 20);
    // The last three numbers are the position, then the lower and upper ends at 50 and 150. So x
    // 100 is inside the range, x 20 outside it and x 50 on an end.
    auto paint = [&] { return draw (200, 20, [&] (juce::Graphics& g) { style->drawLinearSlider (g, 0, 0, 200, 20, 100, 50, 150, juce::Slider::TwoValueHorizontal, slider); }); };

    const auto enabled = paint();
    // Two layers of half alpha don't add up to 255: the upper gives 128, and the lower shows
    // through the rest, 128 * 127 / 255 = 64, together 192.
    EXPECT_NEAR (enabled.getPixelAt (100, 10).getAlpha(), 192, 3); // range (0x80) over the track (0x80)
    EXPECT_NEAR (enabled.getPixelAt (20, 10).getAlpha(), 128, 2);  // the track alone
    EXPECT_GT (enabled.getPixelAt (50, 1).getAlpha(), 200);        // the end line spans the whole height

    slider.setEnabled (false);
    // Likewise 64 + 128 * 191 / 255 = 160.
    EXPECT_NEAR (paint().getPixelAt (100, 10).getAlpha(), 160, 3); // range at 0x40
}

TEST_F (StyleTest, HorizontalGripAndVerticalBlocks)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (300, 24);
    auto grip = [&] (float pos) { return draw (300, 24, [&] (juce::Graphics& g) { style->drawLinearSliderThumb (g, 0, 0, 300, 24, pos, 0, 0, juce::Slider::LinearHorizontal, slider); }); };

    // The body is half as wide as it is high, 12, and centred on the position: 50 - 6 = 44 up to
    // 56.
    const auto at50 = grip (50.0f); // body (44, 0, 12, 24)
    EXPECT_EQ (at50.getPixelAt (50, 12).getAlpha(), 255);
    EXPECT_EQ (at50.getPixelAt (42, 12).getAlpha(), 0);
    EXPECT_EQ (at50.getPixelAt (57, 12).getAlpha(), 0);

    // Centred on 2 it would start at -4 and be cut off, so its centre is held at 24 / 4 = 6.
    const auto early = grip (2.0f); // held at h / 4: body (0, 0, 12, 24)
    EXPECT_EQ (early.getPixelAt (6, 12).getAlpha(), 255);
    EXPECT_EQ (early.getPixelAt (13, 12).getAlpha(), 0);

    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setRange (0.0, 1.0);
    // The slider is resized along with the image, so that both agree on the height.
    auto blocks = [&] (int sh) { vertical.setSize (40, sh); return draw (40, sh, [&] (juce::Graphics& g) { style->drawLinearSliderThumb (g, 0, 0, 40, sh, 0, 0, 0, juce::Slider::LinearVertical, vertical); }); };
    vertical.setValue (0.0);
    // t = 8 lies below sh - t = 12. At a height of 16 both are 8, and no room is left for a block
    // to move.
    EXPECT_FALSE (isBlank (blocks (20))); // m = 35, t = 8: drawn
    EXPECT_TRUE (isBlank (blocks (16)));  // t >= sh - t: not drawn
    const auto bottom = blocks (200);     // at the minimum: centred on sh - t = 192
    EXPECT_GT (bottom.getPixelAt (20, 190).getAlpha(), 0);
    EXPECT_EQ (bottom.getPixelAt (20, 100).getAlpha(), 0);

    juce::Slider rotary (juce::Slider::Rotary, juce::Slider::NoTextBox);
    rotary.setSize (50, 50);
    // This style's rotary method paints nothing.
    EXPECT_TRUE (isBlank (draw (50, 50, [&] (juce::Graphics& g) { style->drawRotarySlider (g, 0, 0, 50, 50, 0.5f, 0, 5, rotary); })));
}

//==============================================================================
TEST (StyleSheetTables, ColumnTitles)
{
    // "user_name" is matched as a whole, ignoring case, and gets a title of its own. Other names
    // just have their first letter raised, with underscores kept, and an empty name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        { "user_name", "User" },
        { "USER_NAME", "User" },
        { "price", "Price" },
        { "p", "P" },
        { "", "" },
        { "name_of_pack", "Name_of_pack" },
    };
    for (auto [name, title] : cases)
        EXPECT_EQ (StyleSheet::tableColumnTitle (name), title) << name;
}

TEST_F (StyleTest, TableHeaderColumnSortArrowAndSeparator)
{
    juce::TableHeaderComponent header;
    // The column name is empty, so the arrow and separator are the only things that can be drawn.
    auto column = [&] (int w, int h, int flags) { return draw (w, h, [&] (juce::Graphics& g) { style->drawTableHeaderColumn (g, header, "", 1, w, h, false, false, flags); }); };

    const auto backwards = column (80, 20, juce::TableHeaderComponent::sortedBackwards);
    EXPECT_EQ (backwards.getPixelAt (65, 9), style->accentColour); // base y 7 from 60 to 70, tip (65, 13)
    EXPECT_EQ (backwards.getPixelAt (65, 15).getAlpha(), 0);
    EXPECT_EQ (backwards.getPixelAt (79, 10), style->panelColour); // separator at the right edge
    // The separator stops short of the top, which is why a very low header has none.
    EXPECT_EQ (backwards.getPixelAt (79, 1).getAlpha(), 0);

    // The same box as for the other direction with the triangle turned over, so the pixel near the
    // base is now at y 11 and the empty one above the tip.
    const auto forwards = column (80, 20, juce::TableHeaderComponent::sortedForwards);
    EXPECT_EQ (forwards.getPixelAt (65, 11), style->accentColour); // points up: base y 13, tip y 7
    EXPECT_EQ (forwards.getPixelAt (65, 5).getAlpha(), 0);

    EXPECT_TRUE (isBlank (column (80, 6, 0))); // too low for a separator

    // Titles at half the text colour's alpha.
    const auto titled = draw (120, 20, [&] (juce::Graphics& g) { style->drawTableHeaderColumn (g, header, "price", 1, 120, 20, false, false, 0); });
    // Copies the header without its last column. The separator there, at x = 119, is stronger than
    // the text and would otherwise decide the maximum alpha.
    const auto text = draw (119, 20, [&] (juce::Graphics& g) { g.drawImageAt (titled, 0, 0); });
    EXPECT_LE (maxAlpha (text), 0x80);
    EXPECT_GE (maxAlpha (text), 0x70);
}

TEST_F (StyleTest, TabWidthCornerGripAndResizableFrame)
{
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.addTab ("  ", juce::Colours::black, -1); // blanks are trimmed: no text width
    bar.addTab (juce::String::repeatedString ("Long tab name ", 20), juce::Colours::black, -1);
    // 60 is the least width, given even to a tab with no text; 180 is the most, however long the
    // name, here 280 characters.
    EXPECT_EQ (style->getTabButtonBestWidth (*bar.getTabButton (0), 20), 60);
    EXPECT_EQ (style->getTabButtonBestWidth (*bar.getTabButton (1), 20), 180);

    const auto grip = draw (16, 16, [&] (juce::Graphics& g) { style->drawCornerResizer (g, 16, 16, false, false); });
    // A stroke centred on x = 8 covers parts of columns 7 and 8, so both are added up.
    EXPECT_GT (grip.getPixelAt (8, 3).getAlpha() + grip.getPixelAt (7, 3).getAlpha(), 0); // (8, 0)-(8, 6)
    EXPECT_GT (grip.getPixelAt (3, 8).getAlpha() + grip.getPixelAt (3, 7).getAlpha(), 0); // (0, 8)-(6, 8)
    EXPECT_EQ (grip.getPixelAt (12, 12).getAlpha(), 0);
    // The grip of the smallest windows still shows both strokes.
    for (int size : { 5, 8 })
    {
        const auto small = draw (size, size, [&] (juce::Graphics& g) { style->drawCornerResizer (g, size, size, false, false); });
        int vertical = 0, horizontal = 0;
        for (int i = 0; i < size / 2; ++i)
        {
            // Takes the strongest pixel along the middle column and the middle row. For size 5
            // that is column and row 2, pixels 0 and 1, where a stroke could easily be too short
            // or faint to see.
            vertical = juce::jmax (vertical, (int) small.getPixelAt (size / 2, i).getAlpha());
            horizontal = juce::jmax (horizontal, (int) small.getPixelAt (i, size / 2).getAlpha());
        }
        EXPECT_GE (vertical, 0x40) << size;
        EXPECT_GE (horizontal, 0x40) << size;
    }

    // Borders of 4 leave an inside of (4, 4, 92, 52). The outline runs one pixel around it, so its
    // last column is 96 and its last row 56, and the inside stays clear.
    const auto frame = draw (100, 60, [&] (juce::Graphics& g) { style->drawResizableFrame (g, 100, 60, { 4, 4, 4, 4 }); });
    EXPECT_EQ (frame.getPixelAt (3, 3), style->backgroundColour); // outline (3, 3, 94, 54)
    EXPECT_EQ (frame.getPixelAt (96, 56), style->backgroundColour);
    EXPECT_EQ (frame.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (frame.getPixelAt (4, 4).getAlpha(), 0);
    // Without borders there is no frame to mark, and nothing is drawn.
    EXPECT_TRUE (isBlank (draw (100, 60, [&] (juce::Graphics& g) { style->drawResizableFrame (g, 100, 60, {}); })));
}

TEST_F (StyleTest, TreeViewArrowPointsRightWhenClosedAndDownWhenOpen)
{
    auto arrow = [&] (bool open, bool over) { return draw (20, 20, [&] (juce::Graphics& g) { style->drawTreeviewPlusMinusBox (g, { 0, 0, 20, 20 }, juce::Colours::red, open, over); }); };
    // Target area (2, 5, 16, 10); the unit triangle keeps its proportions, centred: x 5..15.
    const auto closed = arrow (false, false);
    // Closed, the triangle has its upright edge at x 5 and its tip at (15, 10). (6, 10) is just
    // inside that edge, while (14, 6) is above the slope near the tip.
    EXPECT_EQ (closed.getPixelAt (6, 10).getAlpha(), 0x80);
    EXPECT_EQ (closed.getPixelAt (14, 6).getAlpha(), 0);
    // Hovering raises the alpha from 0x80 to 0xcc.
    EXPECT_EQ (arrow (false, true).getPixelAt (6, 10).getAlpha(), 0xcc);
    const auto open = arrow (true, false);
    // Open, the flat edge is on top at y 5 and the tip at (10, 15), which leaves (6, 13) outside.
    EXPECT_EQ (open.getPixelAt (10, 6).getAlpha(), 0x80);
    EXPECT_EQ (open.getPixelAt (6, 13).getAlpha(), 0);
    // The alpha was checked above, so it is set to full here to compare the colour alone. The
    // tolerance of 1 allows for the rounding of half-transparent pixels.
    EXPECT_TRUE (ui_test::coloursClose (open.getPixelAt (10, 6).withAlpha ((juce::uint8) 255), juce::Colour (0xff808080), 1));
}
