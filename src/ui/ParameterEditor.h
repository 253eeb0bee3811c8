#pragma once

#include "params/MidiMonitor.h"
#include "params/MidiParam.h"

#include <JuceHeader.h>

/** Edits one parameter beyond what its control offers: a two-thumb slider sets the current
    range inside the full range, a text field its units, a menu button its beat or pitch
    quantisation (when the parameter has those ranges), "learn" maps the MIDI message selected in the monitor of the
    recent MIDI history to the parameter, and the MIDI map view lists the learnt mappings (a
    click switches one between coarse and fine, a right click deletes it).

    It holds its parameter weakly: once the parameter is deleted, or its processor has begun
    its teardown, the editor touches nothing of it, and it hides itself, which closes the
    floating panel that hosts it. Message thread only. */
class ParameterEditor : public juce::Component,
                        private juce::Timer
{
public:
    /** param must not be null. */
    explicit ParameterEditor (MidiParam* param);
    ~ParameterEditor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The parameter, or null once it is gone. */
    MidiParam* getParam() const;

    /** What a user's move of the range slider does, with the thumbs' proportions of the
        slider's length: the current range becomes the span between them (at least 1 % wide,
        its end at least 10 % of the way). */
    void applyThumbs (double minProportion, double maxProportion);
    /** What "learn" does: maps the monitor's selected note or controller to the parameter. */
    void learnSelectedMessage();
    /** What a change of the units field does. */
    void applyUnits (const juce::String& units);
    /** The quantisation button's menu: the parameter's beat, pitch and base-key menus. */
    juce::PopupMenu quantisationMenu() const;
    /** Applies a choice of the quantisation menu and shows the range now in force. */
    void applyQuantisation (int result);
    /** Shows the parameter's range in force and its units. */
    void refreshFromParameter();

    /** The learnt mappings, one row 22 high each. */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (ParameterEditor& owner);
        ~MidiMapUI() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** The mapping drawn at y, or -1 below the last row. */
        int rowAt (int y) const;
        /** Switches the mapping of a row, and every mapping of the same controller or note on
            other channels, between coarse and fine, in the MIDI map too. */
        void toggleFine (int row);
        /** Deletes the mapping of a row from the parameter and its MIDI map. */
        void deleteMapping (int row);

        static constexpr int rowHeight = 22;

    private:
        ParameterEditor& owner;
        JUCE_DECLARE_NON_COPYABLE (MidiMapUI)
    };

    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mapView { *this };
    juce::Label unitsField;
    /** What the range slider and the units box are, written under them. */
    juce::Label rangeCaption { "range caption", "Range" }, unitsCaption { "units caption", "Units" };
    juce::TextButton quantiseButton { "Quantization" };

private:
    void timerCallback() override;
    /** Goes inert and hides itself, later on the message thread. */
    void parameterGone();

    juce::WeakReference<MailboxClient> param;
    bool gone = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterEditor)
    JUCE_DECLARE_NON_COPYABLE (ParameterEditor)
};
