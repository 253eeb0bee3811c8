#pragma once

#include <JuceHeader.h>

#include "params/AutomatorLink.h"
#include "params/ParameterValueObject.h"
#include "params/WaveGenerator.h"
#include "services/AutomationTransport.h"

#include <atomic>

class MidiParam;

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

    /** Writes the automator's keys (base, switch, phase, skew, depth, rate and the rate's beat
        rule) and its generator's into an "Automator" node. */
    void saveScene (juce::ValueTree automatorNode) const;
    /** Restores them from an "Automator" node; numbers that are missing or not finite are
        replaced by defaults, those outside a control's range are limited to it. */
    void loadScene (juce::ValueTree automatorNode);

    //==========================================================================
    /** The transport the automator runs on: the one its parameter's processor hands it (that
        processor's rack), else the process-wide one. */
    class Source
    {
    public:
        explicit Source (const AutomatorLink& ownerLink) noexcept : link (ownerLink) {}
        const AutomationTransport* operator->() const noexcept;

    private:
        const AutomatorLink& link;
        juce::SharedResourcePointer<AutomationTransport> processWide;
    };
    Source transport { *this };
    WaveGenerator generator;
    // param, baseValue and enabled come with AutomatorLink.
    std::atomic<double> lastBpm { 120.0 };
    ParameterValueObject::Ptr depth, rate, skew, phase;

    /** The controls a new automator starts with, and a scene without them restores. */
    static constexpr float defaultDepth = 50.0f;
    static constexpr float defaultRate = 1.0f;
    static constexpr BeatQuantizations::Beat defaultRateRule = BeatQuantizations::common;

    /** Below this many measures per cycle the rate gives a cycle of 256 s. */
    static constexpr double shortestRate = 1.0 / 256.0;

private:
    float computeTarget (float waveValue) const noexcept;
    enum ControlChange : juce::uint32
    {
        rateChanged = 1,
        skewChanged = 2,
        phaseChanged = 4
    };
    /** Takes the rate, skew and phase controls named by changed into the generator. */
    void applyControls (juce::uint32 changed);

    std::atomic<juce::uint32> pendingControls { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterAutomator)
    JUCE_DECLARE_NON_COPYABLE (ParameterAutomator)
};
