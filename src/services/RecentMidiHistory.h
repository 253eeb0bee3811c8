#pragma once

#include <JuceHeader.h>
#include <array>
#include <atomic>

/** The short history of incoming MIDI that the MIDI monitor shows.

    The master processor's audio callback adds each incoming message; the monitor on the
    message thread reads the entries. The exchange is lock-free and allocation-free: each entry
    holds a short message (up to three bytes) and its time stamp in one atomic word, so a reader
    never sees a half-written message. Longer messages (system exclusive) are not recorded.

    The history always holds `size` entries: at start every entry is a note-on of channel 1,
    note 1, velocity 127, time stamp 0. getNumReceived() tells the entries that hold a message
    that arrived from those placeholders. */
class RecentMidiHistory
{
public:
    static constexpr int size = 20;

    RecentMidiHistory() noexcept;

    /** Audio thread (one writer): overwrites the entry at nextIndex() and advances the index
        by one, modulo size. Messages longer than three bytes are skipped. */
    void add (const juce::MidiMessage& message) noexcept;

    /** The slot the next message will overwrite; entry (nextIndex() - 1) mod size is the newest. */
    int nextIndex() const noexcept { return index.load (std::memory_order_acquire); }

    /** The entry at i (0 .. size - 1); an index outside that gives the framework's default message. */
    juce::MidiMessage getMessage (int i) const;

    int getNumMessages() const noexcept { return size; }

    /** How many messages arrived, up to size: the newest ones, from nextIndex() - 1 backwards,
        are real messages; the entries before them are still placeholders. */
    int getNumReceived() const noexcept { return received.load (std::memory_order_acquire); }

private:
    static juce::uint64 pack (const juce::uint8* data, int numBytes, float timeStamp) noexcept;

    std::array<std::atomic<juce::uint64>, size> entries;
    std::atomic<int> index { 0 };
    std::atomic<int> received { 0 };
};
