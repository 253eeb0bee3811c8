/*
 * Pins down a ring of twenty MIDI messages: new ones go to the slot given by nextIndex(), which
 * wraps to 0, while the received count stops at 20.
 */
#include "services/RecentMidiHistory.h"

#include <gtest/gtest.h>

TEST (RecentMidiHistory, StartsWithPlaceholdersAndWrapsAfterTwenty)
{
    RecentMidiHistory history;
    ASSERT_EQ (history.getNumMessages(), 20);
    for (int i = 0; i < 20; ++i)
    {
        auto m = history.getMessage (i);
        EXPECT_TRUE (m.isNoteOn());
        EXPECT_EQ (m.getChannel(), 1);
        EXPECT_EQ (m.getNoteNumber(), 1);
        EXPECT_EQ (m.getVelocity(), 127);
    }
    EXPECT_EQ (history.nextIndex(), 0);
    EXPECT_EQ (history.getNumReceived(), 0);

    for (int i = 0; i < 23; ++i)
    {
        history.add (juce::MidiMessage::controllerEvent (2, 7, i).withTimeStamp (i));
        EXPECT_EQ (history.getNumReceived(), juce::jmin (i + 1, 20)) << "counted up to the history's size";
    }
    EXPECT_EQ (history.nextIndex(), 3);
    // nextIndex() is the slot to be written next, so the newest message sits one before it. Adding
    // 19 instead of subtracting 1 keeps the index from going negative: (3 + 19) % 20 = 2, the slot
    // holding value 22.
    auto newest = history.getMessage ((history.nextIndex() + 19) % 20);
    EXPECT_TRUE (newest.isController());
    EXPECT_EQ (newest.getControllerValue(), 22);
    EXPECT_EQ (newest.getChannel(), 2);
    EXPECT_EQ (newest.getTimeStamp(), 22.0);
    // Values 20, 21 and 22 overwrote slots 0 to 2, so slot 3 still holds value 3, the oldest left.
    EXPECT_EQ (history.getMessage (3).getControllerValue(), 3);

    // Long messages are not recorded; an index outside the history gives the default message.
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5 };
    history.add (juce::MidiMessage::createSysExMessage (sysex, 5));
    EXPECT_EQ (history.nextIndex(), 3);
    EXPECT_EQ (history.getMessage (20).getRawDataSize(), juce::MidiMessage().getRawDataSize());
    EXPECT_TRUE (history.getMessage (-1).isSysEx() == juce::MidiMessage().isSysEx());

    // Single-byte messages (clock) survive the round trip.
    history.add (juce::MidiMessage::midiClock());
    EXPECT_TRUE (history.getMessage (3).isMidiClock());
}
