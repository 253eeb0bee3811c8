/*
 * Checks how a parameter's value becomes display text and how a label alternates that text with
 * the parameter's name. The text tests fill in a plain ParameterValueText and call format(), with
 * no component involved. The label tests go through a parameter and a slider, where showValue()
 * puts up the value and starts a timer whose callback brings the name back. That callback is
 * called by hand, so no test has to wait for it.
 */
#include "EditorTestSupport.h"
#include "ui/KV_Slider.h"
#include "ui/NameAndValueLabel.h"

namespace
{
// One input and its exact output, initialised by position, so the field order must match the table
// rows. An expected text ending in a space is deliberate: the separator stays when the unit is
// empty.
struct TextCase
{
    const char* units;
    const char* format;
    // Zero means no beat selection. A nonzero value turns measures into note lengths, and in the
    // semitone row it rounds 3.6 to 4.
    int beat;
    float value;
    // The range affects the text as well as the value: 12 semitones over 0 to 24 stays a number,
    // while 60 over 0 to 127 becomes a note name.
    float rangeStart, rangeEnd;
    const char* expected;
};

// Spelled as UTF-8 bytes, so the text does not depend on the encoding of the source file.
const juce::String infinity = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));

TEST (NameAndValueText, EveryUnitAsTheUserReadsIt)
{
    // In the measure rows a dotted note is 1.5 times its base and a triplet 2/3 of it: 0.375 = 1/4
    // x 1.5, and 1/12 = 1/8 x 2/3. A ":1" format shows 1 / (1 - value), so 0.75 gives 4.0. A "1/"
    // format shows the reciprocal, so 0.25 gives 1/4, but 0 and magnitudes such as 2 are written
    // plainly.
    const TextCase cases[] = {
        // plain numbers and their units
        { "Hz", "", 0, 440.0f, 20.0f, 20000.0f, "440 Hz" },
        { "Hz", "", 0, 999.5f, 20.0f, 20000.0f, "999 Hz" },
        { "Hz", "", 0, 1000.0f, 20.0f, 20000.0f, "1 kHz" },
        { "Hz", "", 0, 2000.0f, 20.0f, 20000.0f, "2 kHz" },
        { "dB", "", 0, -3.5f, -80.0f, 6.0f, "-3.5 dB" },
        { "dB", "", 0, -24.0f, -80.0f, 6.0f, "-24 dB" },
        { "dB", "", 0, -12.34f, -80.0f, 6.0f, "-12 dB" },
        { "%", "", 0, 0.25f, 0.0f, 100.0f, "0.25 %" },
        { "%", "", 0, 50.0f, 0.0f, 100.0f, "50 %" },
        { "ms", "", 0, 1500.0f, 0.0f, 5000.0f, "1.5 s" },
        { "ms", "", 0, 250.0f, 0.0f, 5000.0f, "250 ms" },
        { "sec", "", 0, 1.5f, 0.0f, 10.0f, "1.5 sec" },
        { "sec", "", 0, 0.126f, 0.0f, 10.0f, "0.13 sec" },
        { "", "", 0, 0.5f, 0.0f, 1.0f, "0.50 " },
        // measures: plain without a beat selection, note lengths with one
        { "meas", "", 0, 2.0f, 0.0f, 4.0f, "2 meas" },
        { "meas", "", 2, 2.0f, 0.0f, 4.0f, "2 meas" },
        { "meas", "", 2, 1.0f, 0.0f, 4.0f, "1 meas" },
        { "meas", "", 2, 0.25f, 0.0f, 4.0f, "1/4 " },
        { "meas", "", 2, 0.5f, 0.0f, 4.0f, "1/2 " },
        { "meas", "", 2, 0.0625f, 0.0f, 4.0f, "1/16 " },
        { "meas", "", 2, 0.375f, 0.0f, 4.0f, "1/4 dot" },
        { "meas", "", 2, 0.1875f, 0.0f, 4.0f, "1/8 dot" },   // dotted eighth, not a triplet
        { "meas", "", 2, 0.09375f, 0.0f, 4.0f, "1/16 dot" }, // dotted sixteenth
        { "meas", "", 2, 1.0f / 12.0f, 0.0f, 4.0f, "1/8 trip" },
        { "meas", "", 2, 1.0f / 6.0f, 0.0f, 4.0f, "1/4 trip" },
        { "meas", "", 2, 1.0f / 3.0f, 0.0f, 4.0f, "1/2 trip" }, // half-note triplet
        { "meas", "", 2, 0.2f, 0.0f, 4.0f, "1/5 " },
        // all integers
        { "semis", "", 6, 3.6f, -12.0f, 12.0f, "4 semis" },
        // pitches: numbers over a small range, note names over a note range
        { "semis", "", 0, 12.0f, -24.0f, 24.0f, "12 semis" },
        { "semis", "", 0, 12.0f, 0.0f, 24.0f, "12 semis" },
        { "semis", "", 0, 60.0f, 0.0f, 127.0f, "C4" },
        { "semis", "", 0, 61.5f, 0.0f, 127.0f, "Db4" },
        { "semis", "", 0, 0.0f, 0.0f, 127.0f, "C-1" },
        { "semis", "", 0, 127.0f, 0.0f, 200.0f, "G9" },
        { "semis", "", 0, 128.0f, 0.0f, 200.0f, "" },
        // ratios and reciprocals
        { "", ":1", 0, 0.75f, 0.0f, 1.0f, "4.0:1 " },
        { "", ":1", 0, 0.5f, 0.0f, 1.0f, "2.0:1 " },
        { "", "1/", 0, -0.5f, -1.0f, 1.0f, "-1/2 " },
        { "", "1/", 0, 0.25f, 0.0f, 1.0f, "1/4 " },
        { "", "1/", 0, 0.0f, 0.0f, 1.0f, "0 " },
        { "", "1/", 0, 2.0f, 0.0f, 4.0f, "2 " },
        { "", "1/", 0, -2.0f, -4.0f, 4.0f, "-2 " },
    };

    for (const auto& c : cases)
    {
        // A new object for each row keeps one case's settings out of the next.
        ParameterValueText t;
        t.value = c.value;
        t.units = c.units;
        t.displayFormat = c.format;
        t.beat = c.beat;
        t.rangeStart = c.rangeStart;
        t.rangeEnd = c.rangeEnd;
        EXPECT_EQ (t.format(), juce::String (juce::CharPointer_UTF8 (c.expected)))
            << c.units << " " << c.format << " beat " << c.beat << " value " << c.value;
    }
}

TEST (NameAndValueText, RatioAtOneIsInfinite)
{
    ParameterValueText t;
    // 1 / (1 - value) would divide by zero here, so the infinity sign takes the number's place
    // while the ":1" and the unit are still added.
    t.value = 1.0f;
    t.units = "x";
    t.displayFormat = ":1";
    EXPECT_EQ (t.format(), infinity + ":1 x");
}

class NameAndValueLabelTest : public ui_test::StyleTest
{
};

TEST_F (NameAndValueLabelTest, ShowsTheValueForOneSecondThenTheName)
{
    MidiParam p ("freq", { 20.0f, 20000.0f });
    p.setName ("Freq");
    p.setUnits ("Hz");
    // Declared after the parameter it is built on, so it is destroyed first.
    KV_Slider slider (&p);
    slider.setSize (60, 60);
    slider.setVisible (true);
    auto* label = slider.getLabel();
    ASSERT_NE (label, nullptr);

    // The attachment's initial update shows the value at once, and the name comes back.
    label->timerCallback();
    EXPECT_EQ (label->getText(), "Freq");

    // updateValue() takes the normalised 0 to 1 position, so the 440 Hz has to be converted
    // through the parameter's range first.
    p.updateValue (p.convertTo0to1 (440.0f), false, 0.0);
    label->showValue();
    EXPECT_EQ (label->getText(), "440 Hz");
    EXPECT_TRUE (label->isTimerRunning());
    EXPECT_EQ (label->getTimerInterval(), 1000);

    // While the editor is open the typed text stays.
    label->showEditor();
    // A tick during editing must change nothing and leave the timer running. If it stopped, no
    // later tick would bring the name back once the editor closes.
    label->timerCallback();
    EXPECT_TRUE (label->isBeingEdited());
    EXPECT_TRUE (label->isTimerRunning());
    // Passing true discards what the editor holds, so closing it does not enter a value.
    label->hideEditor (true);

    label->timerCallback();
    EXPECT_EQ (label->getText(), "Freq");
    EXPECT_FALSE (label->isTimerRunning());
}

TEST_F (NameAndValueLabelTest, PasswordLabelsAreMasked)
{
    MidiParam p ("secret", { 0.0f, 1.0f });
    KV_Slider slider (&p);
    // The two labels differ in their name and text only. Both texts are seven characters long,
    // because the masked label must draw exactly as many stars as the plain one contains.
    NameAndValueLabel label (&slider, "passwordField", "hunter2");
    label.setSize (120, 20);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    NameAndValueLabel plain (&slider, "plainField", "*******");
    plain.setSize (120, 20);
    plain.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setText ("hunter2", juce::dontSendNotification);
    plain.setText ("*******", juce::dontSendNotification);

    auto masked = ui_test::render (label);
    auto stars = ui_test::render (plain);
    // Counting the differing pixels, rather than stopping at the first, lets a failure show how
    // far apart the two drawings are.
    int differing = 0;
    for (int y = 0; y < masked.getHeight(); ++y)
        for (int x = 0; x < masked.getWidth(); ++x)
            differing += masked.getPixelAt (x, y) != stars.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "the password label draws its text as stars";
}
} // namespace
