#pragma once

#include "services/RecentMidiHistory.h"

#include <JuceHeader.h>
#include <memory>

class MySharedData;

/** Lists the MIDI messages the plug-in received most recently, newest first, so the user can
    see what a controller sends while mapping it; until a message arrives it shows a hint
    instead of the history's placeholders. A click on a row selects that message, and every
    listed message of the same kind (the same controller, or the same note, on the same channel)
    is highlighted. It polls the process-wide history every 100 ms: the audio thread changes the
    history without telling anyone. */
class MidiMonitor : public juce::Component,
                    private juce::Timer
{
public:
    /** Reads the history that MySharedData keeps. */
    MidiMonitor();
    /** Reads the given history, which must outlive the monitor. */
    explicit MidiMonitor (const RecentMidiHistory& history);
    ~MidiMonitor() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Index into the history of the entry drawn on row k (row 0 is the newest). */
    int entryForRow (int row) const noexcept;
    /** The message drawn on row k. */
    juce::MidiMessage messageForRow (int row) const;
    /** How many rows show a message: those that arrived, at most rowCount. */
    int getNumShownRows() const noexcept;
    /** What a click at y does: selects the message of the row under it, if it shows one. */
    void selectRowAt (float y);

    /** Whether a and b are of the same kind: controllers with the same channel and number, or
        note-on and note-off messages with the same channel and note. */
    static bool isSameKind (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept;

    static constexpr int rowCount = 10;
    static constexpr int rowStep = 20;
    static constexpr int rowHeight = 22;
    /** What the monitor reads before any MIDI arrived. */
    static constexpr const char* waitingHint = "Waiting for MIDI";

    juce::MidiMessage selectedMessage;

private:
    void timerCallback() override { repaint(); }

    std::unique_ptr<juce::SharedResourcePointer<MySharedData>> sharedData;
    const RecentMidiHistory& history;

    JUCE_DECLARE_NON_COPYABLE (MidiMonitor)
};
