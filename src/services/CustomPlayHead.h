#pragma once

#include <JuceHeader.h>

#include "services/AutomationTransport.h"

/** The transport of one rack: a play head that always answers with the position stored in it.

    Every processor owns one. A rack's processor copies the host's position into its own on
    every block (or advances it itself while the rack runs free of the host), the rack's tempo
    control writes its tempo, and the rack hands it to every plug-in of its slots as their play
    head, so that the effects of one rack follow that rack only. An effect outside a rack runs
    on its own, or on the process-wide one of MySharedData when it is given that.

    The position is plain data that its rack's audio callback writes in place: readers on other
    threads may see a position that is being updated. What the automators need of it (tempo,
    beats per bar, sample rate) is published atomically in automation. */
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

    /** What the automators of the rack's effects read, kept in step with position. */
    AutomationTransport automation;

    /** The position a new play head starts with. */
    static juce::AudioPlayHead::PositionInfo initialPosition();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
