#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>

/** The meter levels of a signal's channels: the audio thread stores each channel's level once
    a block, meters and editors read them from the message thread. Each level is an atomic float
    (relaxed: a meter needs no order with anything else) in a room of fixed size, so a wider
    block never reallocates on the audio thread and a meter's reference stays valid. Channels
    past the room are not metered. */
class ChannelLevels
{
public:
    static constexpr int maxChannels = 16;

    explicit ChannelLevels (int channels = 0) noexcept { widenTo (channels); }

    /** How many channels have had a level (at least what the constructor was given). */
    int size() const noexcept { return used.load (std::memory_order_relaxed); }
    bool isEmpty() const noexcept { return size() == 0; }

    /** Channel c's level; 0 for a channel without one. */
    float get (int c) const noexcept
    {
        return juce::isPositiveAndBelow (c, size()) ? values[(size_t) c].load (std::memory_order_relaxed) : 0.0f;
    }
    float operator[] (int c) const noexcept { return get (c); }

    /** Stores channel c's level (ignored past the room), counting the channel as metered. */
    void set (int c, float level) noexcept
    {
        if (! juce::isPositiveAndBelow (c, maxChannels))
            return;
        values[(size_t) c].store (level, std::memory_order_relaxed);
        widenTo (c + 1);
    }

    /** Counts channels 0 .. channels - 1 as metered (their levels stay what they were). */
    void widenTo (int channels) noexcept
    {
        const int n = juce::jlimit (0, maxChannels, channels);
        int now = used.load (std::memory_order_relaxed);
        while (now < n && ! used.compare_exchange_weak (now, n, std::memory_order_relaxed))
        {
        }
    }

    /** Sets every level to 0. */
    void clear() noexcept
    {
        for (auto& v : values)
            v.store (0.0f, std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<float>, maxChannels> values {};
    std::atomic<int> used { 0 };

    JUCE_DECLARE_NON_COPYABLE (ChannelLevels)
};
