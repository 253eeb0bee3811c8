#pragma once

#include <JuceHeader.h>

#include <atomic>

#include "services/AutomationTransport.h"

/** The transport of one rack: a play head that always answers with the position stored in it.

    Every processor owns one. A rack's processor copies the host's position into its own on
    every block (or advances it itself while the rack runs free of the host), the rack's tempo
    control writes its tempo, and the rack hands it to every plug-in of its slots as their play
    head, so that the effects of one rack follow that rack only. An effect outside a rack runs
    on its own, or on the process-wide one of MySharedData when it is given that.

    The position is plain data that only its rack's audio callback reads and writes. Other
    threads read what the callback publishes at the end of its update (getPublishedPosition,
    and in automation what the automators need), and ask for a new tempo through requestTempo,
    which the callback takes at its next block. */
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

    /** The position the rack's audio callback reads and writes in place (and the effects of
        its slots read during the callback). */
    juce::AudioPlayHead::PositionInfo position;

    /** Audio thread, once position is up to date for the block: publishes its tempo, quarter-note
        position, time signature and playing state for other threads (and automation's fields). */
    void publish() noexcept;

    /** Any thread: what publish() last published (only those four fields are set). */
    juce::AudioPlayHead::PositionInfo getPublishedPosition() const noexcept;

    /** Any thread: asks for the tempo to become bpm at the next block (a later request before
        then replaces it). */
    void requestTempo (double bpm) noexcept;

    /** The tempo asked for and not yet taken (or the one published when none waits). */
    double getRequestedOrPublishedTempo() const noexcept;

    /** Audio thread, at the start of a block: a requested tempo is written into position. */
    void applyRequests() noexcept;

    /** What the automators of the rack's effects read, kept in step with position. */
    AutomationTransport automation;

    /** The position a new play head starts with. */
    static juce::AudioPlayHead::PositionInfo initialPosition();

private:
    enum PublishedFlags
    {
        hasTempo = 1,
        hasPpq = 2,
        hasSignature = 4,
        isPlaying = 8
    };

    std::atomic<double> publishedTempo { 0.0 }, publishedPpq { 0.0 };
    std::atomic<int> publishedNumerator { 4 }, publishedDenominator { 4 }, publishedFlags { 0 };
    /** A tempo asked for by requestTempo; 0 when none waits. */
    std::atomic<double> requestedTempo { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPlayHead)
};
