#include "services/RecentMidiHistory.h"

#include <cstring>

// Layout of one entry: bits 0-23 the message bytes (first byte lowest), bits 24-25 the number
// of bytes, bits 32-63 the time stamp as a single-precision value.
juce::uint64 RecentMidiHistory::pack (const juce::uint8* data, int numBytes, float timeStamp) noexcept
{
    juce::uint64 word = 0;
    for (int i = 0; i < numBytes; ++i)
        word |= (juce::uint64) data[i] << (8 * i);
    word |= (juce::uint64) numBytes << 24;
    juce::uint32 timeBits;
    std::memcpy (&timeBits, &timeStamp, sizeof (timeBits));
    word |= (juce::uint64) timeBits << 32;
    return word;
}

RecentMidiHistory::RecentMidiHistory() noexcept
{
    const juce::uint8 placeholder[] = { 0x90, 1, 127 };
    for (auto& e : entries)
        e.store (pack (placeholder, 3, 0.0f), std::memory_order_relaxed);
}

void RecentMidiHistory::add (const juce::MidiMessage& message) noexcept
{
    auto numBytes = message.getRawDataSize();
    if (numBytes <= 0 || numBytes > 3)
        return;

    auto i = index.load (std::memory_order_relaxed);
    entries[(size_t) i].store (pack (message.getRawData(), numBytes, (float) message.getTimeStamp()),
                               std::memory_order_release);
    index.store ((i + 1) % size, std::memory_order_release);
    // Counted after the index moved: a reader that sees n received sees the n newest entries.
    if (const auto n = received.load (std::memory_order_relaxed); n < size)
        received.store (n + 1, std::memory_order_release);
}

juce::MidiMessage RecentMidiHistory::getMessage (int i) const
{
    if (i < 0 || i >= size)
        return {};

    auto word = entries[(size_t) i].load (std::memory_order_acquire);
    auto numBytes = (int) ((word >> 24) & 3);
    juce::uint8 data[3] = { (juce::uint8) (word & 0xff), (juce::uint8) ((word >> 8) & 0xff), (juce::uint8) ((word >> 16) & 0xff) };
    auto timeBits = (juce::uint32) (word >> 32);
    float timeStamp;
    std::memcpy (&timeStamp, &timeBits, sizeof (timeStamp));

    if (numBytes == 0)
        return {};
    return juce::MidiMessage (data, numBytes, (double) timeStamp);
}
