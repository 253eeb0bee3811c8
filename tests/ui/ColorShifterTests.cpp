/*
 * Drives the colour theme panel and checks how a change travels: the sliders rebuild the shared
 * style sheet, other open editors pick up its palette, and closing an editor writes the theme to
 * the product node. The style sheet and the user data are shared by all tests, so the fixture sets
 * both to a known state before each one. Further tests cover the layout and text of the sliders,
 * the contrast of the combo box text, and the panel closing itself when it has no focus.
 */
#include "EditorTestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/ColorShifter.h"
#include "ui/MainMenu.h"
#include "support/MessageLoop.h"

using namespace editor_test;

namespace
{
class ColorShifterTest : public ui_test::StyleTest
{
protected:
    ColorShifterTest()
    {
        // Clears what an earlier test may have stored, so no saved theme or hook reaches this one.
        // The palette is then built from a fixed seed, which gives each test the same start.
        shared->userData.removeAllChildren (nullptr);
        AP_Layout::hooks() = {};
        sheet = StyleSheet::getDefault();
        sheet->buildColors (juce::Colour (0xff3a5f8c), 0.15f, 0.1f);
    }

    // The stored theme is removed again, so it cannot reach tests outside this fixture.
    ~ColorShifterTest() override { shared->userData.removeAllChildren (nullptr); }

    std::unique_ptr<AP_Editor> openFrame (TestProcessor& p, bool master = false)
    {
        auto v = std::make_unique<TestView> (p);
        // The flag is set before the view is moved into the editor, since v is empty afterwards.
        v->master = master;
        return std::make_unique<AP_Editor> (new TestNativeEditor (400, 200), std::move (v));
    }

    // Looks only at direct children and returns null if there is none, which serves to show both
    // that the panel sits in the layout and that it has gone.
    static ColorShifter* shifterOn (AP_Layout& layout)
    {
        for (auto* child : layout.getChildren())
            if (auto* s = dynamic_cast<ColorShifter*> (child))
                return s;
        return nullptr;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    StyleSheet* sheet = nullptr;
    TestProcessor processorA { "Effect A" }, processorB { "Effect B" };
};

TEST_F (ColorShifterTest, ValuesReadWithTwoDecimalsAndTheTracksKeepTheirRoom)
{
    ColorShifter shifter;
    shifter.setSize (150, 150);
    for (auto* slider : { &shifter.hueSlider, &shifter.saturationSlider, &shifter.brightnessSlider })
    {
        const auto text = slider->getTextFromValue (slider->getValue());
        SCOPED_TRACE (text);
        EXPECT_EQ (text.fromFirstOccurrenceOf (".", false, false).length(), 2);
        EXPECT_EQ (slider->getTextBoxWidth(), ColorShifter::valueBoxWidth);
        // At this size a slider is 142 wide, so the text box may take 42 at most.
        EXPECT_GE (slider->getWidth() - slider->getTextBoxWidth(), 100) << "the track is the larger part";
    }
}

TEST_F (ColorShifterTest, TheBarsPresetNameStaysReadableOnABrightTheme)
{
    // Text against the box it is drawn on, in the darkest and the brightest themes.
    for (auto seed : { juce::Colour (0xff101820), juce::Colours::white, juce::Colours::skyblue })
    {
        sheet->buildColors (seed, 0.2f, 0.0f);
        sheet->refreshComponentColors();
        const auto text = sheet->findColour (juce::ComboBox::textColourId);
        const auto box = sheet->displayColour;
        // Perceived brightness runs from 0 to 1. The absolute difference accepts light text on a
        // dark box as well as dark text on a light one.
        EXPECT_GT (std::abs (text.getPerceivedBrightness() - box.getPerceivedBrightness()), 0.4f) << seed.toDisplayString (false);
    }
}

TEST_F (ColorShifterTest, OpensOnTheSeedAndChangesNothingUntouched)
{
    const auto seedBefore = sheet->seedColour;
    const auto tint = sheet->tintColour;
    {
        // The inner scope destroys the panel before the last check, so a palette built on closing
        // would be noticed too.
        ColorShifter shifter;
        shifter.setSize (150, 150);
        EXPECT_NEAR (shifter.hueSlider.getValue(), tint.getHue(), 1e-6);
        // The sliders cover less than the full colour range, so the tint is limited: a saturation
        // of 0.5 shows as 0.33, and a largest channel of 204, which is 0.8, shows as 0.65.
        EXPECT_NEAR (shifter.saturationSlider.getValue(), juce::jmin (0.33f, tint.getSaturation()), 1e-6);
        EXPECT_NEAR (shifter.brightnessSlider.getValue(),
                     juce::jlimit (0.05f, 0.65f, (float) juce::jmax (tint.getRed(), tint.getGreen(), tint.getBlue()) / 255.0f),
                     1e-6);
        EXPECT_FALSE (shifter.contrastSlider.isVisible());
        // The hidden contrast slider takes no room: 150 less two margins of 4 leaves 142, and a
        // third of that is 47, which puts the tops at 4, 51 and 98.
        EXPECT_EQ (shifter.hueSlider.getBounds(), juce::Rectangle<int> (4, 4, 142, 47));
        EXPECT_EQ (shifter.saturationSlider.getY(), 51);
        EXPECT_EQ (shifter.brightnessSlider.getY(), 98);
        ui_test::writePng (ui_test::render (shifter), "colour-theme-editor");
    }
    EXPECT_EQ (sheet->seedColour, seedBefore) << "opening and closing builds nothing";
}

TEST_F (ColorShifterTest, EveryOpenEditorFollowsAndTheFrameStoresTheTheme)
{
    auto first = openFrame (processorA);
    auto second = openFrame (processorB);
    const auto secondBackgroundBefore = second->getLayout().findColour (StyleSheet::backgroundColourId);

    auto* shifter = MainMenu::openColourEditor (first->getLayout());
    ASSERT_EQ (shifterOn (first->getLayout()), shifter);

    struct Step
    {
        double hue, saturation, brightness;
    };
    // These values stay within the limits of the saturation and brightness sliders, so none is
    // clamped and the exact comparisons below hold.
    const Step steps[] = { { 0.6, 0.2, 0.3 }, { 0.05, 0.3, 0.55 }, { 0.9, 0.1, 0.12 } };
    for (auto& s : steps)
    {
        // The first two sliders are set silently and the third notifies synchronously, so the
        // sheet is rebuilt from the complete set before the checks run.
        shifter->hueSlider.setValue (s.hue, juce::dontSendNotification);
        shifter->saturationSlider.setValue (s.saturation, juce::dontSendNotification);
        shifter->brightnessSlider.setValue (s.brightness, juce::sendNotificationSync);

        // The seed is built at full saturation; the slider's saturation is kept beside it in the
        // sheet and does not change the seed.
        const auto expectedSeed = juce::Colour::fromHSV ((float) s.hue, 1.0f, (float) s.brightness, 1.0f);
        EXPECT_EQ (sheet->seedColour, expectedSeed);
        EXPECT_FLOAT_EQ (sheet->saturation, (float) s.saturation);
        EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::seedColourId), expectedSeed);
        // The other editor's window takes the palette when it next paints.
        EXPECT_EQ (second->getLayout().findColour (StyleSheet::backgroundColourId), sheet->backgroundColour);
    }
    EXPECT_NE (second->getLayout().findColour (StyleSheet::backgroundColourId), secondBackgroundBefore);
    ui_test::writePng (ui_test::render (*first), "colour-theme-editor-open");
    ui_test::writePng (ui_test::render (*second), "colour-theme-other-editor");

    const auto finalSeed = sheet->seedColour;
    // Destroying the editor is what stores the theme, so it has to come before the product node is
    // read. The stored saturation is that of the last step, 0.1.
    first.reset();
    auto product = shared->getProductNode();
    EXPECT_EQ (product["UISeedColor"].toString(), finalSeed.toString());
    EXPECT_NEAR ((double) product["sat"], 0.1, 1e-6);
}

TEST_F (ColorShifterTest, ClosesOnceTheFocusHasLeftIt)
{
    auto frame = openFrame (processorA);
    // The panel deletes itself, so it is held by a SafePointer, which turns null at that moment
    // where a plain pointer would dangle.
    const juce::Component::SafePointer<ColorShifter> shifter (MainMenu::openColourEditor (frame->getLayout()));
    ASSERT_NE (shifter.getComponent(), nullptr);

    // Nothing in this test window has the focus: the next check closes the panel.
    testing_support::waitFor ([&] { return shifter == nullptr; });
    // The outcome of the wait is not used, so these two checks decide: the panel is deleted and
    // the layout holds none.
    EXPECT_EQ (shifter.getComponent(), nullptr);
    EXPECT_EQ (shifterOn (frame->getLayout()), nullptr);
}
} // namespace
