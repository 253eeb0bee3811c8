#pragma once

#include <JuceHeader.h>

/** One learnt MIDI mapping of a control. */
struct MidiMessageParsed
{
    juce::String device;                      // empty: any device
    juce::MidiMessage message { 0xf0, 0xf7 }; // the learnt message
    int deviceMode = 0;
    float midiValueNormalized = 0.0f; // the message's value when it was learnt
    float lastValue = -1.0f;          // value of the last message that matched
    bool fine = false;                // adjusts within one coarse step

    /** Whether an incoming message drives this mapping: notes match their note-on and note-off
        on the same channel and number; other kinds match on status and first data byte. */
    bool isEqualTo (const juce::MidiMessage& other, bool unused = false) const noexcept;

    static bool matches (const juce::MidiMessage& stored, const juce::MidiMessage& incoming) noexcept;
    /** The same test on raw message bytes. */
    static bool matches (const juce::uint8* stored, int storedSize, const juce::uint8* incoming, int incomingSize) noexcept;

    /** The normalised value a message carries: note-on velocity / 127 (0 for note-off and
        velocity 0), controller value / 127, pitch wheel / 16129, a program number unscaled. */
    static float getNormalizedValue (const juce::MidiMessage& m) noexcept;
    static float getNormalizedValue (const juce::uint8* data, int size) noexcept;

    /** The "mapEntry" node that records this mapping in a MIDI map. */
    juce::ValueTree toMapEntry() const;

    /** The map entry's "type" for a status byte ("NoteOn", "PitchWheel", "Program", "Control"
        or empty). */
    static juce::String typeName (int statusByte);
};
