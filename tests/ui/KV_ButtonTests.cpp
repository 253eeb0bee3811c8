/*
 * Drives a KV_Button bound to a MidiParam and checks what a press does to the parameter and what
 * the button paints. The tests call mouseDown and mouseUp directly with prepared events and read
 * the result back with getCurrentValue right after each call. In the other direction, the glow,
 * colours and icons come from the parameter and its value object. The glow is checked after
 * refreshUI has copied the learning state, while icon changes are checked by rendering again and
 * comparing pixels.
 */
#include "EditorTestSupport.h"
#include "ui/KV_buttons.h"

using editor_test::click;

namespace
{
class KV_ButtonTest : public ui_test::StyleTest
{
protected:
    KV_ButtonTest() { param.setName ("Drive"); }
    // The range reads start, end, step: a step of 1 leaves 0 and 1 as the values the parameter can
    // rest on.
    MidiParam param { "drive", { 0.0f, 1.0f, 1.0f } };
};

TEST_F (KV_ButtonTest, ToggleAndMomentary)
{
    KV_Button button (&param);
    button.setBounds (0, 0, 18, 18);
    const juce::Point<float> p (9.0f, 9.0f);

    // Mode 1 toggles: each press and release pair flips the value, from 0 to 1 and then from 1 to
    // 0.
    param.midiMode = 1;
    button.mouseDown (click (button, p));
    button.mouseUp (click (button, p));
    EXPECT_EQ (param.getCurrentValue(), 1.0f);
    button.mouseDown (click (button, p));
    button.mouseUp (click (button, p));
    EXPECT_EQ (param.getCurrentValue(), 0.0f);

    // Mode 2 is momentary: starting from 0, the value is 1 between press and release, and the
    // gesture flag is raised for the same span.
    param.midiMode = 2;
    button.mouseDown (click (button, p));
    EXPECT_EQ (param.getCurrentValue(), 1.0f) << "held while pressed";
    EXPECT_TRUE ((bool) param.getValueObject()->gesture.getValue());
    button.mouseUp (click (button, p));
    EXPECT_EQ (param.getCurrentValue(), 0.0f);
    EXPECT_FALSE ((bool) param.getValueObject()->gesture.getValue());

    // Already held by something else: a press switches it off, as a toggle would.
    param.updateValue (1.0f, false, 0.0);
    button.mouseDown (click (button, p));
    EXPECT_EQ (param.getCurrentValue(), 0.0f);
    button.mouseUp (click (button, p));
    EXPECT_FALSE ((bool) param.getValueObject()->gesture.getValue()) << "the release closes the gesture";
}

TEST_F (KV_ButtonTest, ToggleTestsTheNormalisedValue)
{
    // The off value here is -1, not 0. A toggle that took any non-zero value as on would see -1 as
    // on; normalised, -1 is 0 and 1 is 1, so the presses alternate between the two ends.
    MidiParam mode ("mode", { -1.0f, 1.0f, 1.0f });
    KV_Button button (&mode);
    button.setBounds (0, 0, 18, 18);
    mode.updateValue (0.0f, false, 0.0); // -1: normalised 0
    button.mouseDown (click (button, { 9.0f, 9.0f }));
    button.mouseUp (click (button, { 9.0f, 9.0f }));
    EXPECT_EQ (mode.getCurrentValue(), 1.0f);
    button.mouseDown (click (button, { 9.0f, 9.0f }));
    button.mouseUp (click (button, { 9.0f, 9.0f }));
    EXPECT_EQ (mode.getCurrentValue(), -1.0f);
}

TEST_F (KV_ButtonTest, DisabledButtonIgnoresPresses)
{
    KV_Button button (&param);
    button.setBounds (0, 0, 18, 18);
    button.setEnabled (false);
    // The handler is called directly, so the button itself has to turn the press away.
    button.mouseDown (click (button, { 9.0f, 9.0f }));
    button.mouseUp (click (button, { 9.0f, 9.0f }));
    EXPECT_EQ (param.getCurrentValue(), 0.0f);
}

TEST_F (KV_ButtonTest, GlowShowsLearningAndAutomation)
{
    KV_Button button (&param);
    EXPECT_EQ (button.glow.radius, 0.0f);

    param.mapNextMidi();
    button.refreshUI();
    EXPECT_EQ (button.glow.radius, 3.0f);
    EXPECT_EQ (button.glow.colour, juce::Colours::green);
    // Storing a mapping turns the glow from green to orange at the next refresh.
    param.addStoredMapping (MidiMessageParsed { {}, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    button.refreshUI();
    EXPECT_EQ (button.glow.colour, juce::Colours::orange);

    // A click while armed re-arms instead of switching.
    param.mapNextMidi();
    button.mouseDown (click (button, { 9.0f, 9.0f }));
    EXPECT_EQ (param.getCurrentValue(), 0.0f);
}

TEST_F (KV_ButtonTest, ConnectedEdgesAlwaysMakeTheFaceSquare)
{
    KV_Button button (&param);
    EXPECT_FALSE (button.getProperties().contains ("square"));
    // Passing no edges still sets the property, so a call with 0 differs from making no call at
    // all.
    button.setConnectedEdges (0);
    EXPECT_TRUE ((bool) button.getProperties()["square"]);
    EXPECT_EQ (button.getConnectedEdges(), 0);
}

TEST_F (KV_ButtonTest, ColoursComeFromTheSharedValue)
{
    param.getValueObject()->colour = juce::Colours::red;
    KV_Button button (&param);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colours::red);
    // 128 is half of 255, rounded up: the on colour is the same colour at half opacity.
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId).getAlpha(), 128);
}

TEST_F (KV_ButtonTest, OnIconMadeOfMovesIsIgnored)
{
    auto* vo = param.getValueObject();
    vo->iconPath.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
    // The on icon counts only while the value is on, so the parameter must be 1 before the renders
    // are compared.
    param.updateValue (1.0f, false, 0.0);

    KV_Button button (&param);
    button.setBounds (0, 0, 30, 30);
    auto plain = ui_test::render (button);

    // Two moves give the path bounds of 30 by 30 but nothing to fill or stroke; using it would
    // leave the button without an icon.
    vo->activeIconPath.startNewSubPath (0.0f, 0.0f);
    vo->activeIconPath.startNewSubPath (30.0f, 30.0f);
    auto withMoves = ui_test::render (button);
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            differing += plain.getPixelAt (x, y) != withMoves.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    vo->activeIconPath.clear();
    vo->activeIconPath.addRectangle (4.0f, 4.0f, 22.0f, 22.0f);
    auto withOnIcon = ui_test::render (button);
    differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            differing += plain.getPixelAt (x, y) != withOnIcon.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20) << "a real on icon replaces the icon while on";
}

TEST_F (KV_ButtonTest, SmallButtonDrawsItsIconButNoFace)
{
    auto* vo = param.getValueObject();
    vo->iconPath.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    vo->iconStroke = juce::FillType (juce::Colours::white);
    KV_Button button (&param);
    button.setBounds (0, 0, 30, 9);
    auto image = ui_test::render (button);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "no face";
    int drawn = 0;
    for (int x = 0; x < 30; ++x)
        drawn += image.getPixelAt (x, 4).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (drawn, 0) << "the icon is drawn";

    KV_Button named (&param);
    // With the icon gone, the fixture's name "Drive" is what could still be drawn, and at a height
    // of 9 it is left out.
    vo->iconPath.clear();
    named.setBounds (0, 0, 30, 9);
    auto blank = ui_test::render (named);
    int anything = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 30; ++x)
            anything += blank.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ (anything, 0) << "no face and no name under 10 pixels";
}
} // namespace
