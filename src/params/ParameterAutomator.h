#pragma once

#include <JuceHeader.h>

#include "params/AutomatorLink.h"
#include "params/ParameterValueObject.h"
#include "params/WaveGenerator.h"

#include <atomic>

class MidiParam;

/** What the automators read of the host's transport and the audio device: the tempo, the
    beats per bar and the sample rate. One is shared by the whole process; the framework's
    master processor feeds it from the host's play head on every block and from prepareToPlay,
    and the automators read it from any thread. Every field is a single atomic value. */
class AutomationTransport
{
public:
    /** Copies what the automators use of a host position (the fields the host gives). */
    void setFromPosition (const juce::AudioPlayHead::PositionInfo& position) noexcept;
    void setTempo (double bpm) noexcept                   { tempo.store (bpm); }
    void setBeatsPerBar (int numerator) noexcept          { beatsPerBar.store (numerator); }
    void setSampleRate (double newSampleRate) noexcept    { sampleRate.store (newSampleRate); }

    /** The host's tempo, 0 when it gives none. */
    double getTempo() const noexcept                      { return tempo.load(); }
    /** The time signature's numerator, 0 when the host gives none. */
    int getBeatsPerBar() const noexcept                   { return beatsPerBar.load(); }
    /** The device's sample rate (44.1 kHz until the first preparation; 0 means unknown). */
    double getSampleRate() const noexcept                 { return sampleRate.load(); }

    /** The tempo to run at: the host's, or 120 bpm when it gives none (or a useless one). */
    static double usableTempo (double bpm) noexcept       { return std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0; }

private:
    // The shared play head starts at 120 bpm in 4/4, the shared data at 44.1 kHz.
    std::atomic<double> tempo { 120.0 };
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<double> sampleRate { 44100.0 };
};

/** Moves one MidiParam with a tempo-synced low-frequency waveform: around a base value, by a
    depth in percent of the parameter's range, at a rate counted in measures of the host's
    tempo, with a waveform, a skew and a phase.

    The four controls are value objects of their own so that ordinary sliders can bind to them
    and MIDI can learn them. runAutomationBlock() runs on the audio thread once per block and
    is the only writer of the generator while the automator runs: control changes on the
    message thread reach it as atomic flags taken at the start of the next block. Scene loading
    runs on the load-save thread while the audio thread is kept out (the state-load guard). */
class ParameterAutomator : public ParameterValueObject::Listener,
                           public juce::ChangeBroadcaster,
                           public AutomatorLink
{
public:
    explicit ParameterAutomator (MidiParam* p);
    ~ParameterAutomator() override;

    /** Switches automation on or off; a change message follows a real change. Turning it off
        leaves the parameter where the last step put it. */
    void setAutomating (bool on);
    bool isAutomating() const noexcept { return enabled.load(); }

    void PVO_Changed (ParameterValueObject& changed) override;

    /** Sizes the generator (display queue, ramps, tables) for a sample rate. Only while the
        audio thread does not run the automator: at construction and while its processor
        prepares. */
    void prepare (double sampleRate);

    /** Computes the generator's increments from the rate, the tempo and the sample rate. */
    void updateRate();

    /** One step for a block, on the audio thread, at the shared transport's tempo. */
    void runAutomationBlock (int numSamples) override;
    /** One step for a block at the tempo of the processor's own play head (0: none given). */
    void runAutomationBlock (int numSamples, double playHeadTempo);

    /** Writes the automator's keys and its generator's into an "Automator" node. */
    void saveScene (juce::ValueTree automatorNode) const;
    /** Restores them from an "Automator" node; numbers that are not finite or lie outside a
        control's range are replaced by defaults or limited. */
    void loadScene (juce::ValueTree automatorNode);

    //==========================================================================
    juce::SharedResourcePointer<AutomationTransport> transport;
    WaveGenerator generator;
    // param, baseValue and enabled come with AutomatorLink.
    std::atomic<double> lastBpm { 120.0 };
    ParameterValueObject::Ptr depth, rate, skew, phase;

    /** Below this many measures per cycle the rate gives a cycle of 256 s. */
    static constexpr double shortestRate = 1.0 / 256.0;

private:
    float computeTarget (float waveValue) const noexcept;
    enum ControlChange : juce::uint32 { rateChanged = 1, skewChanged = 2, phaseChanged = 4 };
    /** Takes the rate, skew and phase controls named by changed into the generator. */
    void applyControls (juce::uint32 changed);

    std::atomic<juce::uint32> pendingControls { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE (ParameterAutomator)
};
