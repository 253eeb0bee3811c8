/*
 * Turns a parameter's value into readable text and shows it in a slider's label for a moment after
 * a change. A parameter attachment calls showValue(), which takes a snapshot with
 * ParameterValueText::of(), formats it and starts a one-second timer; timerCallback() then puts
 * the name back. Formatting works on copies of the snapshot's fields, so format() can be called
 * repeatedly with the same result. paint() draws whichever text the label holds at that time,
 * turned upwards when the label is tall and narrow.
 */
#include "ui/NameAndValueLabel.h"

#include "ui/KV_Slider.h"
#include "ui/Style.h"

namespace
{
/** True when x is, within rounding, a whole power of two of at least 2. */
bool isPowerOfTwoAtLeastTwo (double x)
{
    // The tolerance grows with n, since reciprocals of single-precision values are rarely exact. i
    // & (i - 1) clears the lowest set bit, which leaves 0 just for a power of two: 8 & 7 is 0, but
    // 6 & 5 is 4.
    const double n = std::round (x);
    if (n < 2.0 || std::abs (x - n) > 1.0e-3 * n)
        return false;
    const auto i = (juce::int64) n;
    return (i & (i - 1)) == 0;
}

// Precision falls as the size grows: 0.256 becomes "0.26", 2.53 becomes "2.5" and 12.7 becomes
// "12". Whole numbers get no decimals.
juce::String numberText (double v)
{
    if (v == std::floor (v))
        return juce::String ((juce::int64) v);
    if (v > 10.0 || v < -10.0)
        return juce::String ((juce::int64) v); // the integer part, towards zero
    if (v > 1.0 || v < -1.0)
        return juce::String (v, 1);
    return juce::String (v, 2);
}
} // namespace

// Without a value object the defaults stay in place, so the text is that of a plain 0 without
// units.
ParameterValueText ParameterValueText::of (const MidiParam& param)
{
    ParameterValueText t;
    if (auto* vo = param.getValueObject())
    {
        t.value = vo->getValue();
        t.units = vo->units;
        t.displayFormat = param.displayFormat;
        t.beat = (int) vo->beatQuant;
        const auto& full = vo->getFullRange();
        t.rangeStart = full.start;
        t.rangeEnd = full.end;
    }
    return t;
}

juce::String ParameterValueText::format() const
{
    double v = value;
    juce::String u = units, d = displayFormat;

    if (beat == 6)
        v = std::round (v);

    // For "meas" the beat selection decides the format, overriding the parameter's own
    // displayFormat.
    if (u == "meas")
        d = beat != 0 ? "1/" : "";

    if (d == "1/" || d == "1:")
    {
        // The sign moves into the prefix, so that the tests below can work on the magnitude alone.
        if (v < 0.0)
        {
            v = -v;
            d = "-" + d;
        }

        // Values near 0 have no usable reciprocal, and those from about 1 upwards read better as
        // they are. Both drop the "1/" and keep their sign and units, so 2 stays "2 meas".
        if (v < 1.0e-4 || v + 1.0e-4 > 1.0)
        {
            d = d.startsWith ("-") ? "-" : "";
        }
        else
        {
            v = 1.0 / v;
            u = {};
            // A note length is a power of two, a triplet two thirds of one, a dotted note three
            // halves of one: 1/12 is "1/8 trip", 3/16 "1/8 dot", 3/32 "1/16 dot".
            if (! isPowerOfTwoAtLeastTwo (v))
            {
                // A stored 1/6 arrives here as 6, and 2 * 6 / 3 = 4 makes it "1/4 trip". A stored
                // 3/8 arrives as 2.667, and 3 * 2.667 / 2 = 4 makes it "1/4 dot".
                if (isPowerOfTwoAtLeastTwo (2.0 * v / 3.0))
                {
                    u = "trip";
                    v = std::round (2.0 * v / 3.0);
                }
                else if (isPowerOfTwoAtLeastTwo (3.0 * v / 2.0))
                {
                    u = "dot";
                    v = std::round (3.0 * v / 2.0);
                }
            }
            else
            {
                v = std::round (v);
            }
            if (u.isEmpty() && std::abs (v - std::round (v)) <= 1.0e-3 * v)
                v = std::round (v); // 1/5, not 1/5.0, for a value stored as 0.2f
        }
    }
    else if (d == ":1")
    {
        // The value is the share taken away: 0.75 gives 1 / 0.25 = 4 and the text "4.0:1". A value
        // of 1 divides by zero, which yields infinity and is shown with its sign.
        const double r = 1.0 / (1.0 - v);
        d = (std::isinf (r) && r > 0.0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")) : juce::String (r, 1)) + ":";
        return d + numberText (1.0) + " " + u;
    }

    // 1500 "ms" becomes "1.5 s" and 2000 "Hz" becomes "2 kHz"; units other than "ms" just gain a
    // "k".
    if (v >= 1000.0)
    {
        v /= 1000.0;
        u = u == "ms" ? juce::String ("s") : "k" + u;
    }

    // Semitones count as pitches when the range starts at 0 or above and ends beyond 24; other
    // ranges are intervals and stay numbers. Pitch 60 gives "C4", and a pitch outside 0 to 127
    // gives an empty text.
    if (u == "semis" && rangeStart >= 0.0f && rangeEnd > 24.0f)
    {
        const auto note = (juce::int64) v;
        if (note < 0 || note > 127)
            return {};
        return juce::MidiMessage::getMidiNoteName ((int) note, false, true, 4);
    }

    return d + numberText (v) + " " + u;
}

//==============================================================================
NameAndValueLabel::NameAndValueLabel (KV_Slider* s, const juce::String& labelName, const juce::String& text)
    : juce::Label (labelName, text), slider (s), name (text)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    auto& lnf = juce::LookAndFeel::getDefaultLookAndFeel();
    setFont (juce::Font (lnf.getTypefaceForFont (juce::Font (12.0f))));

    setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);

    // Replaces the name taken from text in the initialiser list, so the label later falls back to
    // labelName.
    setName (labelName);
    setSize (50, 10);

    if (slider != nullptr && slider->getParam() != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (*slider->getParam(), [this] (float v) {
            if (! std::isnan (v))
                showValue();
        });
        // Runs the callback once straight away, so a new label starts with the value and turns to
        // the name a second later.
        attachment->sendInitialUpdate();
    }
}

NameAndValueLabel::~NameAndValueLabel()
{
    // Ends the parameter callbacks first, while the label they write to is still whole.
    attachment.reset();
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    name = newName;
    juce::Label::setName (newName);
}

void NameAndValueLabel::showValue()
{
    if (slider == nullptr || slider->getParam() == nullptr)
        return;
    setText (ParameterValueText::of (*slider->getParam()).format(), juce::dontSendNotification);
    // Starting a running timer begins its second again, so the value stays up during a continuous
    // change.
    startTimer (1000);
}

void NameAndValueLabel::timerCallback()
{
    // Returns without stopping the timer, so the check repeats each second until editing ends and
    // typed text is not overwritten.
    if (isBeingEdited())
        return;
    setText (name, juce::sendNotification);
    stopTimer();
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool knobOnly = slider != nullptr && slider->knobOnly;

    if ((float) h >= 1.5f * (float) w && ! knobOnly)
    {
        const float f = (float) juce::jmin (15, w);
        auto colour = findColour (juce::Label::textColourId);
        if (! isEnabled())
            colour = colour.withMultipliedSaturation (0.5f).withAlpha ((juce::uint8) 0x66);
        g.setColour (colour);
        g.setFont (juce::Font (juce::jlimit (0.1f, 10000.0f, f)));
        // The text is laid out horizontally from the bottom and then turned a quarter
        // anticlockwise about the middle of its first character cell, so it reads upwards. For 20
        // by 100, f is 15, the box is 97 wide at (2, 85) and the pivot is (10, 92.5).
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi,
                                                         (float) w / 2.0f, (float) h - f / 2.0f));
        g.drawText (getText(), juce::Rectangle<int> ((int) ((float) w / 2.0f - f / 2.0f), (int) ((float) h - f), h - 3, (int) f),
                    juce::Justification::centred, false);
        return;
    }

    if (w < 10 || isBeingEdited())
        return;

    auto colour = findColour (juce::Label::textColourId);
    if (! isEnabled())
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.25f)));

    auto text = getText();
    // Masks the entry with one asterisk per character. Text containing "password" is left
    // readable, which keeps such a caption legible.
    if (StyleSheet::isPasswordLabel (*this) && ! text.containsIgnoreCase ("password"))
        text = juce::String::repeatedString ("*", text.length());

    g.setColour (colour);
    g.setFont (getFont());
    g.drawFittedText (text, juce::Rectangle<int> (3, 3, w - 6, h - 6), getJustificationType(),
                      juce::jmax (1, h - 6), getMinimumHorizontalScale());
}
