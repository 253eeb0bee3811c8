/*
 * Puts a range of JUCE controls and a strip of directly painted details into one component and
 * renders it once for each colour theme. For every theme the test rebuilds the shared palette,
 * makes a new gallery, saves the picture and samples single pixels. The palette has to be built
 * before rendering, because the gallery and the strip refresh their shifted colours while
 * painting. Those colours are taken from the parent, which is why the gallery sits inside a
 * holder.
 */
#include "UiTestSupport.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/KV_ComboBox.h"
#include "ui/Painters.h"

using ui_test::StyleTest;

namespace
{
/** Details drawn straight through the look-and-feel and the shared painters. */
struct PainterStrip : ColorShiftingComponent
{
    void paint (juce::Graphics& g) override
    {
        // The gallery paints before this child, so its colours are already shifted when the strip
        // copies and shifts them once more.
        refreshColors();
        auto& lf = *StyleSheet::getDefault();
        paintAsPanel (g, { 0, 0, 150, 70 }, findColour (StyleSheet::panelColourId));
        paintHeader (g, this, "section header", { 10, 8, 130, 16 });
        {
            // The popup background is drawn from the origin with only a width and height, so the
            // origin is moved instead. The saved state puts it back at the end of the block.
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (160, 0);
            lf.drawPopupMenuBackground (g, 140, 70);
            lf.drawPopupMenuSectionHeader (g, { 4, 4, 132, 18 }, "Menu section");
        }
        // The two flags are open and hovered: first a closed, idle box, then an open one under the
        // mouse.
        lf.drawTreeviewPlusMinusBox (g, { 310, 5, 20, 20 }, {}, false, false);
        lf.drawTreeviewPlusMinusBox (g, { 310, 30, 20, 20 }, {}, true, true);
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (340, 0);
            lf.drawResizableFrame (g, 80, 70, { 4, 4, 4, 4 });
            // Origins add up: after the move to 340 this one puts the resizer at (400, 50).
            g.setOrigin (60, 50);
            lf.drawCornerResizer (g, 16, 16, false, false);
        }
        // These two come last so that they lie over the details above.
        paintShine (g, this);
        paintLitFrame (g, *this, {});
    }
};

struct Gallery : ColorShiftingComponent
{
    Gallery()
    {
        auto& lf = *StyleSheet::getDefault();
        // Members are constructed before this body runs, so their addresses are valid here. A
        // control missing from the list would not be painted, even with bounds set below.
        for (auto* c : std::initializer_list<juce::Component*> { &save, &on, &disabled, &toggleOn, &toggleOff, &menu, &saveIcon,
                                                                 &browse, &label, &password, &combo, &kvCombo, &editor, &disabledEditor,
                                                                 &horizontal, &range, &vertical, &scroll, &header, &tabs, &strip })
            addAndMakeVisible (c);

        on.setClickingTogglesState (true);
        on.setToggleState (true, juce::dontSendNotification);
        disabled.setEnabled (false);
        toggleOn.setToggleState (true, juce::dontSendNotification);
        // The button keeps its own copy of the drawable, so the icon stays the property of the
        // style.
        menu.setImages (&lf.icons[StyleSheet::menuIcon]);
        saveIcon.setImages (&lf.icons[StyleSheet::saveIcon]);
        browse.setImages (&lf.icons[StyleSheet::browseIcon]);
        browse.setClickingTogglesState (true);
        browse.setToggleState (true, juce::dontSendNotification);
        StyleSheet::markAsPassword (password);
        // The casts give both boxes one pointer type, which the braced list needs.
        for (auto* box : { (juce::ComboBox*) &combo, (juce::ComboBox*) &kvCombo })
        {
            // Item ids count from 1, because 0 means no selection in a combo box; id 2 is
            // therefore "High pass".
            box->addItemList ({ "Low pass", "High pass", "Band pass" }, 1);
            box->setSelectedId (2, juce::dontSendNotification);
        }
        editor.setText ("Preset name");
        disabledEditor.setText ("Read only");
        disabledEditor.setEnabled (false);
        horizontal.setSliderStyle (juce::Slider::LinearHorizontal);
        horizontal.setValue (3.0);
        range.setSliderStyle (juce::Slider::TwoValueHorizontal);
        range.setMinAndMaxValues (2.0, 7.0, juce::dontSendNotification);
        vertical.setSliderStyle (juce::Slider::LinearVertical);
        vertical.setValue (6.0);
        for (auto* s : { &horizontal, &range, &vertical })
        {
            // With a range of 0 to 10 the values 3, 2 to 7 and 6 sit at 30 %, 20 % to 70 % and 60
            // % of their tracks.
            s->setRange (0.0, 10.0);
            s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        }
        vertical.setValue (6.0);
        horizontal.setValue (3.0);
        scroll.setRangeLimits (0.0, 100.0);
        // The second number is a size and not an end: the thumb covers 30 to 55 of 100.
        scroll.setCurrentRange (30.0, 25.0);
        header.addColumn ("name", 1, 120);
        header.addColumn ("user_name", 2, 100);
        header.addColumn ("price", 3, 80);
        // Sorts by the price column; false means backwards, so the header shows its descending
        // mark. The three columns add up to 120 + 100 + 80 = 300, the width given to the header
        // below.
        header.setSortColumnId (3, false);
        tabs.addTab ("Effect", juce::Colours::transparentBlack, -1);
        tabs.addTab ("Settings", juce::Colours::transparentBlack, -1);
        tabs.addTab ("About", juce::Colours::transparentBlack, -1);
        tabs.setCurrentTabIndex (1, false);

        // The holder's size and the test's pixel probes rely on these bounds; moving a control can
        // move a probe off it.
        setBounds (0, 0, 460, 330);
        save.setBounds (10, 10, 80, 26);
        on.setBounds (100, 10, 80, 26);
        disabled.setBounds (190, 10, 80, 26);
        toggleOn.setBounds (280, 10, 80, 26);
        toggleOff.setBounds (370, 10, 80, 26);
        menu.setBounds (10, 46, 30, 30);
        saveIcon.setBounds (50, 46, 30, 30);
        browse.setBounds (90, 46, 30, 30);
        label.setBounds (130, 46, 150, 30);
        password.setBounds (290, 46, 160, 30);
        combo.setBounds (10, 86, 140, 24);
        kvCombo.setBounds (160, 86, 140, 24);
        editor.setBounds (310, 86, 140, 24);
        disabledEditor.setBounds (310, 116, 140, 24);
        horizontal.setBounds (10, 120, 140, 24);
        range.setBounds (160, 120, 140, 24);
        vertical.setBounds (10, 150, 30, 90);
        scroll.setBounds (50, 150, 10, 90);
        header.setBounds (70, 150, 300, 24);
        tabs.setBounds (70, 184, 300, 26);
        strip.setBounds (10, 250, 440, 70);
    }

    void paint (juce::Graphics& g) override
    {
        // Refreshing before the fill lets the test compare the background with gallery.findColour
        // once the render is done.
        refreshColors();
        g.fillAll (findColour (StyleSheet::backgroundColourId));
    }

    juce::TextButton save { "Save" }, on { "On" }, disabled { "Disabled" };
    juce::ToggleButton toggleOn { "Toggle on" }, toggleOff { "Toggle off" };
    juce::DrawableButton menu { "menu", juce::DrawableButton::ImageFitted }, saveIcon { "save", juce::DrawableButton::ImageFitted },
        browse { "browse", juce::DrawableButton::ImageFitted };
    juce::Label label { "label", "Label text" }, password { "secret", "hunter2password" };
    juce::ComboBox combo;
    KV_ComboBox kvCombo { "pack" };
    juce::TextEditor editor, disabledEditor;
    juce::Slider horizontal, range, vertical;
    juce::ScrollBar scroll { true };
    juce::TableHeaderComponent header;
    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    PainterStrip strip;
};

/** The gallery inside a plain holder placed at the display's centre. */
struct Holder : juce::Component
{
    Holder()
    {
        addAndMakeVisible (gallery);
        // The centre falls at 730 + 460 / 2 = 960 and 345 + 330 / 2 = 510.
        setBounds (730, 345, 460, 330);
    }
    Gallery gallery;
};
} // namespace

TEST_F (StyleTest, GalleryOfFrameworkControlsInEveryTheme)
{
    struct Theme
    {
        const char* name;
        juce::Colour seed;
        float saturation, contrast;
    };
    const Theme themes[] = {
        { "editor-default", juce::Colours::steelblue.withSaturation (0.1f).withBrightness (0.1f), 1.0f, 0.0f },
        { "light-skyblue", juce::Colours::skyblue, 0.2f, 0.0f },
        { "dark-red", juce::Colour (0xff5a1010), 0.25f, 0.3f },
        { "black", juce::Colours::black, 0.2f, 0.0f },
    };
    for (auto& theme : themes)
    {
        // Adds the theme's name to any failure reported inside the loop.
        SCOPED_TRACE (theme.name);
        style->buildColors (theme.seed, theme.saturation, theme.contrast);
        Holder holder;
        auto& gallery = holder.gallery;
        // At scale 2 the image is 920 by 660, so component coordinates are doubled before a pixel
        // is read.
        const auto image = ui_test::render (gallery, 2.0f);
        EXPECT_TRUE (ui_test::writePng (image, juce::String ("gallery-") + theme.name).existsAsFile());

        // Reads the pixel at an offset inside a direct child of the gallery. For the editor at
        // (310, 86), offset (130, 12) is pixel (880, 196). The background probe at (900, 460) is
        // the point (450, 230), which no control covers.
        auto at = [&] (juce::Component& c, int dx, int dy) { return image.getPixelAt ((c.getX() + dx) * 2, (c.getY() + dy) * 2); };
        // The background is the palette's, re-tinted by the gallery's own shift.
        EXPECT_TRUE (ui_test::coloursClose (image.getPixelAt (900, 460), gallery.findColour (StyleSheet::backgroundColourId), 1));
        // A text editor is filled with the palette background, a disabled one with the panel colour.
        EXPECT_TRUE (ui_test::coloursClose (at (gallery.editor, 130, 12), style->backgroundColour, 1));
        // Controls are compared with the style's own palette, unlike the background, which is
        // compared with the gallery's shifted copy.
        EXPECT_TRUE (ui_test::coloursClose (at (gallery.disabledEditor, 130, 12), style->panelColour, 1));
        // The toggle that is on is outlined in gold, whatever the theme.
        const auto outline = at (gallery.toggleOn, 1, 13);
        // Red above 150 with blue under half of it accepts a gold and rejects any grey, where the
        // channels are equal. A red of 200, for example, needs blue below 100.
        EXPECT_GT (outline.getRed(), 150);
        EXPECT_LT (outline.getBlue(), outline.getRed() / 2);
        // The lit push button is brighter than the plain one.
        EXPECT_GT (at (gallery.on, 40, 8).getBrightness(), at (gallery.save, 40, 8).getBrightness());
        // The table header's background runs from the panel colour down to the widget colour.
        EXPECT_TRUE (ui_test::coloursClose (at (gallery.header, 290, 1), style->panelColour, 12));
    }
}
