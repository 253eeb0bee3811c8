#pragma once

#include <JuceHeader.h>

#include "services/RecentMidiHistory.h"
#include "ui/ChannelLevels.h"

#include <array>
#include <atomic>

class InternalPlugin;
class MidiParam;

/** The processing wrapper of one internal effect: the preparation and the block processing
    around the effect's own code (meters, the master's runaway guard, dry copy and mix, the
    MIDI, automation and modulation step, the master's transport copy), and what they keep
    between blocks. Owned by the effect, which forwards its processor calls here. */
class EffectProcessing
{
public:
    explicit EffectProcessing (InternalPlugin& ownerToUse) : owner (ownerToUse) {}

    /** The effect's prepareToPlay: sizes the scratch buffers, then prepares the effect. */
    void prepare (double sampleRate, int samplesPerBlock);
    /** The effect's processBlock around processBlock_internal. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    void processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi);
    void mixToBuffer (juce::AudioBuffer<float>& buffer);
    void keepDryCopy (const juce::AudioBuffer<float>& block) { dryCopy.makeCopyOf (block, true); }

    static int programChangeStep (int& lastProgram, int number) noexcept;

    /** Returns once every block that began before the call has ended (never on the audio
        thread). A state applied outside the load-save thread sets the loading flag first, so
        the blocks that begin later stay silent and only the one running then is waited for. */
    void waitForBlocksBegunBefore() const noexcept;

    /** Master only: copy the host's position (true) or run the transport free (false). Written
        on the message thread, read by the audio thread. */
    bool getFollowHost() const noexcept { return followHost.load (std::memory_order_relaxed); }
    void setFollowHost (bool follow) noexcept { followHost.store (follow, std::memory_order_relaxed); }

    float getMidiInLevel() const noexcept { return midiInLevel; }
    float getMidiOutLevel() const noexcept { return midiOutLevel; }
    float getCpuLoad() const noexcept { return cpuLoad.load(); }
    int getLastProgramChange() const noexcept { return lastProgramChange; }
    const RecentMidiHistory& getRecentMidi() const noexcept { return recentMidi; }

private:
    /** Steps the meters by the block's levels; keeps each metered channel's peak in
        measuredPeaks. */
    void updateLevels (ChannelLevels& rms, ChannelLevels& peak, const juce::AudioBuffer<float>& buffer);
    /** Silences each channel with a sample beyond 20 or a NaN (the master's runaway guard);
        channels below knownPeaks are judged by measuredPeaks, which must be this block's. */
    void guardAgainstRunaway (juce::AudioBuffer<float>& buffer, int knownPeaks);
    /** True when no sample is a NaN or infinite; the same use of measuredPeaks. */
    bool isFinite (const juce::AudioBuffer<float>& buffer, int knownPeaks) const noexcept;
    static bool isFinite (const float* data, int n) noexcept;
    void copyHostPosition();
    void advanceFreeRunningPosition (int numSamples);
    void runAutomatorStep (MidiParam& p, int numSamples);
    void runModulationStep (MidiParam& p, int numSamples);

    InternalPlugin& owner;

    /** The MIDI this processor received most recently (written only while it is a rack, by its
        audio callback), which a MIDI monitor of the rack reads. */
    RecentMidiHistory recentMidi;
    /** Whether a rack copies its host's position (else it runs free); set by the mix controls
        on the message thread, read by the audio callback. */
    std::atomic<bool> followHost { true };
    float midiInLevel = 0.0f;
    float midiOutLevel = 0.0f;
    std::atomic<float> cpuLoad { 0.0f };
    // Blocks that began and ended: a waiter takes the first count and waits for the second.
    std::atomic<juce::uint64> blocksBegun { 0 }, blocksEnded { 0 };
    int lastProgramChange = -1;
    juce::AudioBuffer<float> dryCopy;
    /** The peaks of the block updateLevels measured last, one per metered channel. */
    std::array<float, ChannelLevels::maxChannels> measuredPeaks {};
    int numMeasuredPeaks = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    double lastPpqPosition = 0.0; // the quarter-note position the shared play head falls back on
    juce::MidiBuffer midiCopy, effectMidi, learnScratch;

    JUCE_DECLARE_NON_COPYABLE (EffectProcessing)
};
