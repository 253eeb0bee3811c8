#pragma once

#include "params/MidiParam.h"

#include <JuceHeader.h>
#include <memory>

class KV_Slider;

/** What the value text of a parameter is made from. */
struct ParameterValueText
{
    float value = 0.0f;                       // in the parameter's own units
    juce::String units;                       // "Hz", "dB", "%", "ms", "sec", "meas", "semis", ...
    juce::String displayFormat;               // "", "1/", "1:" (reciprocal) or ":1" (ratio)
    int beat = 0;                             // the beat selection (0 none, 6 all integers)
    float rangeStart = 0.0f, rangeEnd = 1.0f; // the active full range

    /** The values of a parameter as it stands. */
    static ParameterValueText of (const MidiParam& param);

    /** The text shown for the value: note names for pitches over a note range, beat fractions
        ("1/8 trip", "1/4 dot"), ratios ("4.0:1"), thousands ("2 kHz", "1.5 s") and plain
        numbers with their units. */
    juce::String format() const;
};

/** The text of a parameter slider: the parameter's name, and for one second after every value
    change the value formatted for reading. Also the slider's typed-entry field. */
class NameAndValueLabel : public juce::Label,
                          public juce::Timer
{
public:
    NameAndValueLabel (KV_Slider* slider, const juce::String& labelName, const juce::String& text);
    ~NameAndValueLabel() override;

    /** Stores the text the label returns to, and sets the component name. */
    void setName (const juce::String& newName) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Shows the parameter's current value for a second. */
    void showValue();

    KV_Slider* slider;
    juce::String name;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
