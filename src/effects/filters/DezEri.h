#pragma once

#include <JuceHeader.h>

#include "effects/dynamics/EnvFollower.h"
#include "effects/filters/AutoFilter.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

/** "DezEri" (type 20): an auto filter whose mix, cutoff, resonance, LFO rate and LFO amount the
    level envelope of the incoming audio pushes. An embedded envelope follower turns the input's
    level into an envelope e (0..1) each block; five signed amounts say how far e moves each
    target: a target's normalised value becomes its base + e x amount, limited to 0..1 and
    reached by a 50 ms ramp; the cutoff moves by e x Freq Mod over the filter's mel axis.

    Parameters, by index: 0 "Mix" (the effect's own, shared with the filter's), 1 the follower's
    "Mode" (shown "Trigger Mode" when on: a full attack-decay-sustain-release on each crossing of
    the threshold; "Track Mode" when off: attack, hold, release), 2 "Threshold", 3..8 the
    envelope's Attack, Decay, Sustain, Release, Attack Slope, Release Slope (Decay and Sustain
    are enabled in trigger mode only), 9 "Mix Mod", 10 "Freq Mod", 11 "Res Mod", 12 "LFO F Mod",
    13 "LFO Amp Mod" (-100..100 %), then the filter's 14 "Base" (shown "Freq"), 15 "Res",
    16 "Freq" (shown "LFO Freq"), 17 "Amp" (shown "LFO %"), 18 "Skew" (shown "Warp"), 19 "Phase".
    Its own Enabled starts off. The scene holds the filter's and the follower's states.

    Threads: the audio thread pushes the four targets through their modulation once per block,
    without notifications (nothing is allocated or posted per block; hosts keep seeing the
    base values); the filter applies the moved values itself. MIDI and automation of the
    parameters run once per block, in the framework's wrapper. */
class DezEriProcessor : public InternalPlugin
{
public:
    DezEriProcessor();
    ~DezEriProcessor() override;

    enum ParameterIndex
    {
        mixIndex = 0,
        modeIndex,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex,
        mixModIndex,
        freqModIndex,
        resModIndex,
        lfoFreqModIndex,
        lfoAmpModIndex,
        baseIndex,
        resIndex,
        lfoFreqIndex,
        lfoAmpIndex,
        warpIndex,
        phaseIndex,
        numParameters
    };

    const juce::String getName() const override { return "DezEri"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    MidiParam* param (int i) const { return params[i]; }
    /** The envelope level the last block ended with (0..1). */
    float getEnvelopeLevel() const noexcept { return envelopeLevel.load (std::memory_order_relaxed); }

    EffectInstance<EnvFollowerProcessor> follower;
    EffectInstance<AutoFilterProcessor> autoFilter;

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 20;

protected:
    void handleMailboxEntry (int kind) override;

private:
    enum
    {
        mailModeChanged = firstSubclassMail
    };

    void createParameters();
    /** The Mode's name and the Decay and Sustain switches; message thread. */
    void showMode();
    void forceRanges();

    juce::MidiBuffer noMidi;
    std::atomic<float> envelopeLevel { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DezEriProcessor)
};
