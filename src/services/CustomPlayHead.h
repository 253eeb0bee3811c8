#pragma once

#include <JuceHeader.h>

/** The one transport position that the whole process shares.

    It always answers with the position stored in it: the master processor copies the host's
    position into it on every block (or advances it itself while the rack runs free of the
    host), the tempo control writes its tempo, and slot plug-ins that have no host play head
    yet are given this one. Readers may see a position that is being updated: the position
    is plain data, written and read without a lock. */
class CustomPlayHead : public juce::AudioPlayHead,
                       public juce::ChangeBroadcaster
{
public:
    /** Starts at 4/4, 120 bpm, 30 fps, quarter-note position 0, last bar start 0, playing; no
        time in samples or seconds and no loop points. */
    CustomPlayHead();
    ~CustomPlayHead() override = default;

    /** Always engaged: a copy of the stored position with every presence flag as stored. */
    juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override;

    /** The position every user reads and writes in place. */
    juce::AudioPlayHead::PositionInfo position;

    /** The position a new play head starts with. */
    static juce::AudioPlayHead::PositionInfo initialPosition();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
