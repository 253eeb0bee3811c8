/*
 * Drives the parameter editor through its own members, without putting it on the desktop, and
 * reads the outcome from the parameter. Thumb positions, quantisation ids and the selected MIDI
 * message are handed in directly, while the units field and the mapping rows are worked with a
 * synchronous text change and made-up mouse events. Changes made to the parameter from outside
 * reach the open editor through refreshFromParameter(). The fixture's parameter spans 0 to 100, so
 * a fraction of its range reads as a percentage.
 */
#include "EditorTestSupport.h"
#include "ui/ParameterEditor.h"

namespace
{
using editor_test::click;

class ParameterEditorTest : public ui_test::StyleTest
{
protected:
    // Keeps messages for the user quiet while mappings are made. The hook is global, so the
    // destructor clears it again for the tests that follow.
    ParameterEditorTest() { MidiLearner::userMessageHook() = [] (const juce::String&) {}; }
    ~ParameterEditorTest() override { MidiLearner::userMessageHook() = nullptr; }

    // Asks for the value object anew on each call, so it also holds after the parameter has been
    // given another one.
    juce::Range<float> currentRange()
    {
        const auto& r = param.getValueObject()->getCurrentRange();
        return { r.start, r.end };
    }

    void map (const juce::MidiMessage& m)
    {
        MidiMessageParsed parsed;
        parsed.message = m;
        param.mapMidiCommand (parsed);
    }

    MidiParam param { "level", { 0.0f, 100.0f } };
};

TEST_F (ParameterEditorTest, LaysOutItsPartsAndStartsFromTheCurrentRange)
{
    // Set before the editor is built: 20 and 60 become the thumbs, while the slider's limits stay
    // at the parameter's full 0 to 100.
    param.setRange (20.0f, 60.0f);
    ParameterEditor editor (&param);
    EXPECT_EQ (editor.getWidth(), 420);
    EXPECT_EQ (editor.getHeight(), 400);
    EXPECT_EQ (editor.rangeSlider.getBounds(), juce::Rectangle<int> (10, 10, 100, 20));
    // Each of the two unnamed controls has its caption right under it.
    EXPECT_EQ (editor.rangeCaption.getBounds(), juce::Rectangle<int> (10, 30, 100, 18));
    EXPECT_EQ (editor.unitsCaption.getBounds(), juce::Rectangle<int> (120, 30, 60, 18));
    EXPECT_EQ (editor.rangeCaption.getText(), "Range");
    EXPECT_EQ (editor.unitsCaption.getText(), "Units");
    // The button ends at y 120, where the monitor and the map view begin. The monitor ends at x
    // 206, which leaves 4 pixels before the map view at 210.
    EXPECT_EQ (editor.learnButton.getBounds(), juce::Rectangle<int> (10, 100, 60, 20));
    EXPECT_EQ (editor.monitor.getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor.mapView.getBounds(), juce::Rectangle<int> (210, 120, 202, 200));
    EXPECT_EQ (editor.rangeSlider.getMinimum(), 0.0);
    EXPECT_EQ (editor.rangeSlider.getMaximum(), 100.0);
    EXPECT_EQ (editor.rangeSlider.getMinValue(), 20.0);
    EXPECT_EQ (editor.rangeSlider.getMaxValue(), 60.0);
    EXPECT_EQ (editor.getParam(), &param);
}

TEST_F (ParameterEditorTest, TheThumbsSetTheCurrentRangeAtLeastOnePercentWide)
{
    struct Case
    {
        double lo, hi;
        float start, end;
    };
    // Thumbs are fractions of 0 to 100. A start of 1.0 is held at 99 to leave room for one
    // percent, an end of 0.05 is raised to 10, and an end of 0.3 below a start of 0.5 is raised to
    // 51.
    const Case cases[] = {
        { 0.2, 0.6, 20.0f, 60.0f },
        { 1.0, 1.0, 99.0f, 100.0f }, // the minimum thumb at the right end
        { 0.0, 0.05, 0.0f, 10.0f },  // the end at least 10 % of the way
        { 0.5, 0.3, 50.0f, 51.0f },  // crossed thumbs
    };
    ParameterEditor editor (&param);
    for (const auto& c : cases)
    {
        // All cases run on one parameter. The second gives 99 right after the range was 20 to 60,
        // so the fractions refer to the full range and not to the one set before.
        editor.applyThumbs (c.lo, c.hi);
        EXPECT_NEAR (currentRange().getStart(), c.start, 1.0e-4f) << c.lo << " " << c.hi;
        EXPECT_NEAR (currentRange().getEnd(), c.end, 1.0e-4f) << c.lo << " " << c.hi;
    }

    // Changes the slider's values made by code (not under the mouse) are ignored.
    editor.rangeSlider.setMinValue (5.0, juce::sendNotificationSync);
    // 50 is left from the last case; the 5 set on the slider has not reached the parameter.
    EXPECT_NEAR (currentRange().getStart(), 50.0f, 1.0e-4f);

    // A flat range gives equal ends: nothing is applied.
    MidiParam flat ("flat", { 3.0f, 3.0f });
    // Between equal ends the fractions 0.2 and 0.6 both land on 3, which leaves no range to set.
    const auto before = flat.getValueObject()->getCurrentRange();
    ParameterEditor flatEditor (&flat);
    flatEditor.applyThumbs (0.2, 0.6);
    EXPECT_EQ (flat.getValueObject()->getCurrentRange().start, before.start);
    EXPECT_EQ (flat.getValueObject()->getCurrentRange().end, before.end);
}

TEST_F (ParameterEditorTest, TheUnitsFieldAndTheQuantisationMenuGoThroughTheParametersSetters)
{
    param.setUnits ("dB");
    ParameterEditor editor (&param);
    EXPECT_EQ (editor.unitsField.getText(), "dB");
    EXPECT_FALSE (editor.quantiseButton.isVisible()) << "no beat or pitch range";
    EXPECT_EQ (editor.quantisationMenu().getNumItems(), 0);

    // The synchronous notification runs the editor's handler before the next line. The blanks are
    // trimmed in the parameter and in the field as well.
    editor.unitsField.setText (" Hz ", juce::sendNotificationSync);
    EXPECT_EQ (param.getValueObject()->units, "Hz");
    EXPECT_EQ (editor.unitsField.getText(), "Hz");

    param.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    param.setQProps (QuantizeType::Pitch, { -12.0f, 12.0f }, 1);
    // The two blocks were added behind the editor's back, and this call is what makes the button
    // appear.
    editor.refreshFromParameter();
    EXPECT_TRUE (editor.quantiseButton.isVisible());
    juce::StringArray titles;
    // The iterator points into the menu, so the menu is kept in a variable that outlives the loop.
    // It does not descend into submenus, so only the top titles are collected.
    const auto menu = editor.quantisationMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        titles.add (it.getItem().text);
    EXPECT_EQ (titles.joinIntoString (","), "Beat Quantization,Pitch Quantization,Base Key");

    // 50000 plus rule 3, straight. The choice brings in the beat block's upper end of 4, and its
    // unit takes the place of Hz.
    editor.applyQuantisation (50003);
    EXPECT_EQ (param.getValueObject()->beatQuant, BeatQuantizations::straight);
    EXPECT_EQ (editor.rangeSlider.getMaximum(), 4.0) << "the beat range is in force";
    EXPECT_EQ (editor.unitsField.getText(), "meas");

    // A scale puts the pitch block in force instead, so the slider's minimum becomes that block's
    // -12.
    editor.applyQuantisation (40000 + MusicalScales::major);
    EXPECT_EQ (param.getValueObject()->scale, MusicalScales::major);
    EXPECT_EQ (editor.rangeSlider.getMinimum(), -12.0);
    editor.applyQuantisation (60005);
    EXPECT_EQ (param.getValueObject()->pitchProps.key, 5);

    // 11 is Invert in the context menu, and the editor has to ignore it.
    editor.applyQuantisation (11); // not a quantisation choice
    EXPECT_FALSE (param.isOrientationInverted());
}

TEST_F (ParameterEditorTest, LearnMapsTheSelectedNoteOrController)
{
    struct Case
    {
        juce::MidiMessage selected;
        bool maps;
        float value;
    };
    // Notes and controllers can be mapped, a note on at full velocity with the value 1 and a note
    // off with 0. A program change or a pitch wheel message leaves the map empty.
    const Case cases[] = {
        { juce::MidiMessage(), false, 0.0f }, // nothing selected
        { juce::MidiMessage::controllerEvent (1, 7, 3), true, 0.0f },
        { juce::MidiMessage::controllerEvent (1, 7, 100), true, 100.0f },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), true, 1.0f },
        { juce::MidiMessage::noteOff (1, 60), true, 0.0f },
        { juce::MidiMessage::programChange (1, 4), false, 0.0f },
        { juce::MidiMessage::pitchWheel (1, 100), false, 0.0f },
    };
    ParameterEditor editor (&param);
    for (const auto& c : cases)
    {
        // Starts each case without mappings, so that the count of 1 or 0 comes from this selection
        // alone.
        param.clearMap();
        editor.monitor.selectedMessage = c.selected;
        editor.learnSelectedMessage();
        ASSERT_EQ (param.mappings.size(), c.maps ? 1 : 0) << c.selected.getDescription();
        if (! c.maps)
            continue;
        const auto& m = *param.mappings[0];
        EXPECT_EQ (m.message.getDescription(), c.selected.getDescription());
        EXPECT_FLOAT_EQ (m.midiValueNormalized, c.value) << c.selected.getDescription();
        EXPECT_FALSE (m.fine);
        EXPECT_EQ (m.device, "");
        // The MIDI map tree has to keep step with the mappings list. A single child here also
        // shows that clearMap() emptied the tree after the earlier cases.
        EXPECT_EQ (param.getMidiMapNode().getNumChildren(), 1);
    }
}

TEST_F (ParameterEditorTest, AClickSwitchesFineOnTheSameControlOnEveryChannelARightClickDeletes)
{
    // The order of mapping is the order of the rows, so these four become rows 0 to 3.
    map (juce::MidiMessage::controllerEvent (1, 7, 10));
    map (juce::MidiMessage::controllerEvent (2, 7, 10));
    map (juce::MidiMessage::noteOn (1, 7, (juce::uint8) 10)); // note 7: not the controller
    map (juce::MidiMessage::controllerEvent (1, 8, 10));
    ParameterEditor editor (&param);
    auto& view = editor.mapView;

    // One letter for each mapping in row order, F for fine and c for coarse.
    auto fineFlags = [this] {
        juce::String s;
        for (auto* m : param.mappings)
            s << (m->fine ? "F" : "c");
        return s;
    };
    // An entry without the key reads as -1 and so cannot match. The first match decides, and false
    // also stands for no match at all.
    auto fineInMap = [this] (const char* key, int number) {
        for (auto entry : param.getMidiMapNode())
            if ((int) entry.getProperty (key, -1) == number)
                return (bool) entry.getProperty ("fine");
        return false;
    };

    // Rows are 22 pixels high, so y 21 is still row 0, 22 is row 1 and 50 is row 2. The click also
    // switches row 1, which holds the same controller on channel 2.
    view.mouseDown (click (view, { 10.0f, 21.0f })); // row 0
    EXPECT_EQ (fineFlags(), "FFcc");
    EXPECT_TRUE (fineInMap ("controllerNumber", 7));
    view.mouseDown (click (view, { 10.0f, 22.0f })); // row 1: back to coarse
    EXPECT_EQ (fineFlags(), "cccc");
    view.mouseDown (click (view, { 10.0f, 50.0f })); // row 2, the note
    EXPECT_EQ (fineFlags(), "ccFc");
    // y 89 would be row 4, and the rows end at 3.
    view.mouseDown (click (view, { 10.0f, 22.0f * 4 + 1 })); // below the last row
    EXPECT_EQ (fineFlags(), "ccFc");

    // A right click deletes the row's mapping and its entry of the MIDI map.
    view.mouseDown (click (view, { 10.0f, 70.0f }, juce::ModifierKeys::rightButtonModifier)); // row 3: CC 8
    ASSERT_EQ (param.mappings.size(), 3);
    EXPECT_EQ (param.getMidiMapNode().getNumChildren(), 3);
    for (auto entry : param.getMidiMapNode())
        EXPECT_NE ((int) entry.getProperty ("controllerNumber", -1), 8);
    // Row 0 is controller 7 on channel 1, so its twin on channel 2 moves up to index 0.
    view.deleteMapping (0);
    ASSERT_EQ (param.mappings.size(), 2);
    EXPECT_EQ (param.mappings[0]->message.getChannel(), 2) << "the channel 1 mapping went";
    EXPECT_EQ (param.getMidiMapNode().getNumChildren(), 2);
    // Only indexes 0 and 1 are left, and an index past the end is ignored.
    view.deleteMapping (5);
    EXPECT_EQ (param.mappings.size(), 2);
}
} // namespace
