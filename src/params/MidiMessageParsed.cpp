/*
 * Compares, scales and records single MIDI messages. On raw bytes, matches decides whether an
 * incoming message drives a stored one and getNormalizedValue turns its data bytes into a value;
 * the MidiMessage overloads pass on to these. toMapEntry writes a mapping as a tree node, with
 * typeName supplying its type.
 */
#include "params/MidiMessageParsed.h"

namespace
{
bool isNoteStatus (int status) noexcept { return status >= 0x80 && status <= 0x9f; }

int byteAt (const juce::MidiMessage& m, int index) noexcept
{
    // A missing data byte reads as 0, so callers need not check the length of short messages.
    return index < m.getRawDataSize() ? (int) m.getRawData()[index] : 0;
}
} // namespace

bool MidiMessageParsed::matches (const juce::uint8* stored, int storedSize, const juce::uint8* incoming, int incomingSize) noexcept
{
    // Sizes must agree; two empty messages match, one empty and one filled do not.
    if (storedSize != incomingSize || storedSize < 1)
        return storedSize == incomingSize && storedSize == 0;

    const int a = stored[0], b = incoming[0];
    const int a1 = storedSize > 1 ? stored[1] : 0, b1 = incomingSize > 1 ? incoming[1] : 0;

    // Note-on 0x90 and note-off 0x80 for note 60 match whatever their velocities; 0x91 is another
    // channel and does not.
    if (isNoteStatus (a) && isNoteStatus (b))
        return (a & 0x0f) == (b & 0x0f) && a1 == b1;

    return a == b && a1 == b1;
}

bool MidiMessageParsed::matches (const juce::MidiMessage& stored, const juce::MidiMessage& incoming) noexcept
{
    return matches (stored.getRawData(), stored.getRawDataSize(), incoming.getRawData(), incoming.getRawDataSize());
}

bool MidiMessageParsed::isEqualTo (const juce::MidiMessage& other, bool) const noexcept
{
    return matches (message, other);
}

float MidiMessageParsed::getNormalizedValue (const juce::uint8* data, int size) noexcept
{
    const auto at = [data, size] (int i) { return i < size ? (int) data[i] : 0; };
    const int status = at (0);

    // A note-on with velocity 0 fails this test and falls through to 0, like a note-off.
    if (status >= 0x90 && status <= 0x9f && at (2) > 0)
        return (float) at (2) * (1.0f / 127.0f);
    if (status >= 0xb0 && status <= 0xbf)
        return (float) at (2) / 127.0f;
    // The second data byte is the high part: bytes 0 and 64 give 64 * 128 / 16129, about 0.508.
    if (status >= 0xe0 && status <= 0xef)
        return (float) (at (2) * 128 + at (1)) / 16129.0f;
    if (status >= 0xc0 && status <= 0xcf)
        return (float) at (1);
    return 0.0f;
}

float MidiMessageParsed::getNormalizedValue (const juce::MidiMessage& m) noexcept
{
    return getNormalizedValue (m.getRawData(), m.getRawDataSize());
}

juce::String MidiMessageParsed::typeName (int status)
{
    // Note-off shares the name, just as it matches note-on.
    if (status >= 0x80 && status <= 0x9f) return "NoteOn";
    if (status >= 0xe0 && status <= 0xef) return "PitchWheel";
    if (status >= 0xc0 && status <= 0xcf) return "Program";
    if (status >= 0xb0 && status <= 0xbf) return "Control";
    return {};
}

juce::ValueTree MidiMessageParsed::toMapEntry() const
{
    const int status = byteAt (message, 0);
    const auto type = typeName (status);

    juce::ValueTree entry ("mapEntry");
    entry.setProperty ("device", device, nullptr);
    entry.setProperty ("type", type, nullptr);
    // Status 0x92 gives channel 3; system messages, from 0xf0 up, have no channel and give 0.
    entry.setProperty ("channel", status < 0xf0 ? (status & 0x0f) + 1 : 0, nullptr);
    entry.setProperty ("number", byteAt (message, 1), nullptr);
    entry.setProperty ("midiValueNormalized", (double) midiValueNormalized, nullptr);
    entry.setProperty ("deviceMode", deviceMode, nullptr);
    entry.setProperty ("fine", fine, nullptr);
    if (type == "Control")
    {
        entry.setProperty ("controllerNumber", byteAt (message, 1), nullptr);
        entry.setProperty ("controllerValue", byteAt (message, 2), nullptr);
    }
    return entry;
}
