/*
 * Checks how KV_Slider picks its shape, lays out its label and turns mouse and keyboard input into
 * parameter values. Mouse handlers are called directly; each event carries the current position
 * and the position of the press, from which a drag distance follows. Knobs move relative to the
 * value they had, while bars jump to the place under the mouse. The stored value is read back
 * through getCurrentValue, in the parameter's own units, or through normalised() as a 0 to 1
 * position. Skewed and inverted ranges get their own tests, because there the stored value, the
 * normalised value and the shown value differ.
 */
#include "EditorTestSupport.h"
#include "ui/KV_Slider.h"

using editor_test::mouseEvent;

namespace
{
class KV_SliderTest : public ui_test::StyleTest
{
protected:
    KV_SliderTest()
    {
        param.setName ("Amount");
        // updateValue takes a normalised value. Starting in the middle leaves room to see a move
        // in either direction.
        param.updateValue (0.5f, false, 0.0);
    }

    // Starts from getCurrentValue, the stored value; getValue would give 1 - value for an inverted
    // parameter.
    float normalised() const { return param.convertTo0to1 (param.getCurrentValue()); }

    MidiParam param { "amount", { 0.0f, 1.0f } };
};

TEST_F (KV_SliderTest, ShapeFollowsProportionsStyleAndKnobOnly)
{
    struct Case
    {
        int w, h, style;
        bool knobOnly;
        KV_Slider::Shape shape;
    };
    // The side ratio decides for style 7: 60 by 20 is 3 to 1 and becomes a bar along the longer
    // side, while a ratio of 1.5 or less here gives a knob. knobOnly overrides the ratio, and
    // style 1 gives a meter fader in both directions.
    const Case cases[] = {
        { 60, 20, 7, false, KV_Slider::Shape::horizontalBar },
        { 20, 60, 7, false, KV_Slider::Shape::verticalBar },
        { 60, 60, 7, false, KV_Slider::Shape::knob },
        { 60, 20, 7, true, KV_Slider::Shape::knob },
        { 20, 30, 7, false, KV_Slider::Shape::knob }, // exactly 1.5: drawn as a knob
        { 20, 60, 1, false, KV_Slider::Shape::meterFader },
        { 60, 20, 1, false, KV_Slider::Shape::meterFader },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KV_Slider::shapeFor (c.w, c.h, c.style, c.knobOnly), c.shape) << c.w << "x" << c.h;
}

TEST_F (KV_SliderTest, LabelLayoutAndMinimumHeight)
{
    KV_Slider slider (&param);
    slider.setVisible (true);
    // A height of 13 is raised to 14, the least the slider accepts.
    slider.setBounds (0, 0, 60, 13);
    EXPECT_EQ (slider.getHeight(), 14);

    slider.setSize (60, 20); // bar: the label covers it
    EXPECT_EQ (slider.getLabel()->getBounds(), juce::Rectangle<int> (0, 0, 60, 20));

    slider.setSize (60, 60); // knob: the strip above the knob, m = min (22, 30) = 22
    // The top edge comes to 30 + 7 - 20 - 12 = 5, so the label fills the rows from 5 up to 17
    // across the whole width.
    EXPECT_EQ (slider.getLabel()->getBounds(), juce::Rectangle<int> (0, 30 + 7 - 20 - 12 + 0, 60, 12));
    EXPECT_EQ (slider.getLabel()->name, "Amount");
}

TEST_F (KV_SliderTest, NullParameterGivesThePlaceholder)
{
    KV_Slider slider (nullptr);
    // The slider supplies its own parameter when given none, so getParam can be used without a
    // null check; the assertion stops the test before the lines below would follow a null pointer.
    ASSERT_NE (slider.getParam(), nullptr);
    EXPECT_EQ (slider.getName(), "none");
    EXPECT_EQ (slider.getParam()->getNormalisableRange().start, 0.0f);
    EXPECT_EQ (slider.getParam()->getNormalisableRange().end, 1.0f);
}

TEST_F (KV_SliderTest, KnobDragAndFineDrag)
{
    KV_Slider slider (&param);
    slider.setBounds (0, 0, 60, 60);
    slider.setVisible (true);

    const juce::Point<float> down (30.0f, 30.0f);
    slider.mouseDown (mouseEvent (slider, down, down));
    EXPECT_NEAR (normalised(), 0.5f, 1.0e-6f) << "a click without moving keeps the value";
    // The full range takes 300 pixels: 0.5 + 150 / 300 = 1. The position lies far outside the 60
    // pixel wide slider, and the drag still counts.
    slider.mouseDrag (mouseEvent (slider, { 180.0f, 30.0f }, down));
    EXPECT_NEAR (normalised(), 1.0f, 1.0e-6f) << "150 pixels to the right cover the upper half";
    slider.mouseUp (mouseEvent (slider, { 180.0f, 30.0f }, down));

    // Back to the middle, so that the fine drag starts where the plain one did and the two can be
    // compared.
    param.updateValue (0.5f, false, 0.0);
    slider.mouseDown (mouseEvent (slider, down, down, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    // With shift held the same 150 pixels count a tenth: 0.5 + 0.1 * 150 / 300 = 0.55.
    slider.mouseDrag (mouseEvent (slider, { 180.0f, 30.0f }, down,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    EXPECT_NEAR (normalised(), 0.55f, 1.0e-6f) << "a fine drag moves a tenth as far";
    slider.mouseUp (mouseEvent (slider, { 180.0f, 30.0f }, down));

    // Upwards counts like rightwards; 300 pixels down from the middle reach the bottom.
    param.updateValue (0.5f, false, 0.0);
    slider.mouseDown (mouseEvent (slider, down, down));
    // 30 pixels up add 30 / 300 = 0.1 to the 0.5 held at the press.
    slider.mouseDrag (mouseEvent (slider, { 30.0f, 0.0f }, down));
    EXPECT_NEAR (normalised(), 0.6f, 1.0e-6f);
    // The distance is 300 pixels down from the press, a whole range: 0.5 - 1 is below the range
    // and stops at 0.
    slider.mouseDrag (mouseEvent (slider, { 30.0f, 330.0f }, down));
    EXPECT_NEAR (normalised(), 0.0f, 1.0e-6f);
    slider.mouseUp (mouseEvent (slider, { 30.0f, 330.0f }, down));
}

TEST_F (KV_SliderTest, BarsFollowTheMouseAbsolutely)
{
    KV_Slider horizontal (&param);
    horizontal.setBounds (0, 0, 60, 20);
    // The press alone already sets the value: x 15 of 60 is 0.25.
    horizontal.mouseDown (mouseEvent (horizontal, { 15.0f, 10.0f }, { 15.0f, 10.0f }));
    EXPECT_NEAR (normalised(), 0.25f, 1.0e-6f);
    horizontal.mouseDrag (mouseEvent (horizontal, { 45.0f, 10.0f }, { 15.0f, 10.0f }));
    EXPECT_NEAR (normalised(), 0.75f, 1.0e-6f);
    horizontal.mouseUp (mouseEvent (horizontal, { 45.0f, 10.0f }, { 15.0f, 10.0f }));

    KV_Slider vertical (&param);
    vertical.setBounds (0, 0, 20, 60);
    // The vertical axis runs upwards, so y 45 of 60 gives 1 - 45 / 60 = 0.25.
    vertical.mouseDown (mouseEvent (vertical, { 10.0f, 45.0f }, { 10.0f, 45.0f }));
    EXPECT_NEAR (normalised(), 0.25f, 1.0e-6f);
    vertical.mouseUp (mouseEvent (vertical, { 10.0f, 45.0f }, { 10.0f, 45.0f }));

    // Exactly 1.5 times as high as wide: drawn as a knob, dragged as a vertical bar.
    KV_Slider edge (&param);
    edge.setBounds (0, 0, 20, 30);
    // The value is still 0.25 from the vertical bar, since all three sliders share the parameter.
    // A knob press would keep it; here it jumps to 1 - 15 / 30 = 0.5.
    edge.mouseDown (mouseEvent (edge, { 10.0f, 15.0f }, { 10.0f, 15.0f }));
    EXPECT_NEAR (normalised(), 0.5f, 1.0e-6f);
    edge.mouseDrag (mouseEvent (edge, { 10.0f, 0.0f }, { 10.0f, 15.0f }));
    EXPECT_NEAR (normalised(), 1.0f, 1.0e-6f);
    edge.mouseUp (mouseEvent (edge, { 10.0f, 0.0f }, { 10.0f, 15.0f }));
}

TEST_F (KV_SliderTest, InvertedKnobClickKeepsTheValue)
{
    param.updateValue (0.3f, false, 0.0); // stored 0.3
    // Set after updateValue, so that 0.3 is stored as it stands. A click that read the inverted
    // value but wrote it back without inverting again would turn 0.3 into 0.7.
    param.inverted = true;
    KV_Slider slider (&param);
    slider.setBounds (0, 0, 60, 60);
    slider.mouseDown (mouseEvent (slider, { 30.0f, 30.0f }, { 30.0f, 30.0f }));
    slider.mouseUp (mouseEvent (slider, { 30.0f, 30.0f }, { 30.0f, 30.0f }));
    EXPECT_NEAR (param.getCurrentValue(), 0.3f, 1.0e-6f);
    EXPECT_NEAR (param.getValue(), 0.7f, 1.0e-6f) << "the pointer shows 1 - value";
}

TEST_F (KV_SliderTest, TypedEntry)
{
    struct Case
    {
        const char* format;
        bool inverted;
        float start, end;
        const char* typed;
        float expected;
    };
    // Each row starts from the middle of its range, so an entry that is refused leaves 50 on a
    // range of 0 to 100. "1e2" is refused for its letter and not read as 100. For the ratio
    // format, 4 is stored as 1 - 1 / 4 = 0.75.
    const Case cases[] = {
        { "", false, 0.0f, 100.0f, "25", 25.0f },
        { "", true, 0.0f, 100.0f, "25", 25.0f },   // an inverted parameter stores what was typed
        { ":1", false, 0.0f, 1.0f, "4", 0.75f },   // a ratio: 4:1
        { "", false, 0.0f, 100.0f, "abc", 50.0f }, // letters change nothing
        { "", false, 0.0f, 100.0f, "1e2", 50.0f },
        { "", false, 0.0f, 100.0f, "", 50.0f },
        { "", false, 0.0f, 100.0f, "250", 100.0f }, // clamped by the range
        { "", false, -10.0f, 10.0f, "-2.5", -2.5f },
    };

    for (const auto& c : cases)
    {
        MidiParam p ("typed", { c.start, c.end });
        p.displayFormat = c.format;
        p.updateValue (p.convertTo0to1 (c.start + (c.end - c.start) / 2.0f), false, 0.0);
        // Inverted only after the starting value is stored, so the plain and the inverted rows
        // begin with the same stored middle.
        p.inverted = c.inverted;

        KV_Slider slider (&p);
        slider.setBounds (0, 0, 60, 60);
        slider.setVisible (true);
        slider.mouseDown (mouseEvent (slider, { 30.0f, 30.0f }, { 30.0f, 30.0f },
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier)));
        auto* editor = slider.getLabel()->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << "command-click opens the typed entry";
        // The editor opens with the bare stored number, also for the ":1" format: 0.5 and not a
        // ratio.
        EXPECT_EQ (editor->getText(), juce::String ((double) p.getCurrentValue()));
        editor->setText (c.typed, false);
        // false means the editor's text is kept and not discarded, so closing it is what commits
        // the typed value.
        slider.getLabel()->hideEditor (false);
        EXPECT_NEAR (p.getCurrentValue(), c.expected, 1.0e-5f) << "typed " << c.typed;
    }
}

TEST_F (KV_SliderTest, DoubleClickReturnsToTheDefault)
{
    // The fourth number is the skew: a normalised value is the proportion of the range raised to
    // the power 0.3.
    MidiParam skewed ("skewed", { 0.0f, 100.0f, 0.0f, 0.3f });
    skewed.getValueObject()->unQProps.defaultValue = 0.0f;
    skewed.updateValue (0.8f, false, 0.0);
    KV_Slider slider (&skewed);
    slider.setBounds (0, 0, 60, 60);
    slider.mouseDoubleClick (mouseEvent (slider, { 30.0f, 30.0f }, { 30.0f, 30.0f }));
    EXPECT_EQ (skewed.getCurrentValue(), 0.0f) << "a default of 0 is 0 whatever the skew";

    skewed.getValueObject()->unQProps.defaultValue = 0.25f;
    slider.mouseDoubleClick (mouseEvent (slider, { 30.0f, 30.0f }, { 30.0f, 30.0f }));
    // The default is a plain proportion of the range, 0.25 of 100 = 25. Its normalised value is
    // 0.25 to the power 0.3, about 0.66; taking 0.25 itself as normalised would store a much
    // smaller value.
    EXPECT_NEAR (skewed.convertTo0to1 (skewed.getCurrentValue()), std::pow (0.25f, 0.3f), 1.0e-4f);
}

TEST_F (KV_SliderTest, SetValueTakesTheParameterUnitsOnSkewedAndInvertedRanges)
{
    MidiParam freq ("freq", { 20.0f, 20000.0f, 0.0f, 0.25f });
    KV_Slider slider (&freq);
    slider.setValue (1000.0);
    // The value passes through the skewed range and back in floats, hence the tolerance of half a
    // unit.
    EXPECT_NEAR (freq.getCurrentValue(), 1000.0f, 0.5f);
    freq.inverted = true;
    slider.setValue (500.0);
    EXPECT_NEAR (freq.getCurrentValue(), 500.0f, 0.5f);
}

TEST_F (KV_SliderTest, LearnArmedGlowsAndAClickReArms)
{
    KV_Slider slider (&param);
    slider.setBounds (0, 0, 60, 60);
    EXPECT_EQ (slider.glow.radius, 0.0f);

    param.mapNextMidi();
    slider.refreshUI();
    EXPECT_EQ (slider.glow.radius, 3.0f);
    EXPECT_EQ (slider.glow.colour, juce::Colours::green);

    slider.mouseDown (mouseEvent (slider, { 30.0f, 30.0f }, { 30.0f, 30.0f }));
    // Without learning armed, these 100 pixels would move the knob to 0.5 + 100 / 300, about 0.83.
    slider.mouseDrag (mouseEvent (slider, { 130.0f, 30.0f }, { 30.0f, 30.0f }));
    slider.mouseUp (mouseEvent (slider, { 130.0f, 30.0f }, { 30.0f, 30.0f }));
    EXPECT_NEAR (normalised(), 0.5f, 1.0e-6f) << "no drag while learning is armed";
    EXPECT_TRUE (param.learnArmed.load());

    param.addStoredMapping (MidiMessageParsed { {}, juce::MidiMessage::controllerEvent (1, 7, 64) });
    slider.refreshUI();
    EXPECT_EQ (slider.glow.colour, juce::Colours::orange);
}
} // namespace
