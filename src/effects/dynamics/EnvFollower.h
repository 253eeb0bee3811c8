#pragma once

#include <JuceHeader.h>

#include "dsp/ADSR_Generator.h"
#include "framework/InternalPlugin.h"
#include "params/LockFreeQueue.h"

/** "Envelope Follower" (type 1, not in the catalogue): turns the loudness of its input into a
    control value between 0 and 1. Each block's RMS level is compared with the threshold; above
    it the embedded envelope starts its attack, below it its release, and the envelope's level
    after the block is the output (envelopeOut). The audio passes unchanged. The envelope-driven
    filter runs one on its input and links its parameters.

    Parameters, by index: 0 "Mode" (a toggle the follower itself does not read), 1 "Threshold"
    (-100..-6 dB, -40 dB at the middle of the control), then linked copies of the envelope's
    2 "Attack", 3 "Decay", 4 "Sustain" (switched to 0..100 %), 5 "Release", 6 "Attack Slope",
    7 "Release Slope". Its own Enabled starts off; it keeps nothing in the scene.

    Threads: the measurement and the envelope run on the audio thread. Once per 10 ms of audio
    the block level (dB) and the envelope go into levelQueue and envelopeQueue for the level
    graph, the queues' single reader. */
class EnvFollowerProcessor : public InternalPlugin
{
public:
    EnvFollowerProcessor();
    ~EnvFollowerProcessor() override;

    enum ParameterIndex
    {
        modeIndex = 0,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex,
        numParameters
    };

    const juce::String getName() const override { return "Envelope Follower"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float newValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    /** The follower's work on one block: measures it, starts or ends the envelope, advances it
        and sets envelopeOut. The block is only read. Audio thread; embedders call it directly. */
    void followBlock (const juce::AudioBuffer<float>& buffer);

    /** The level the last block measured, in dB (at least -100). */
    float getLastLevelDb() const noexcept { return lastLevelDb; }

    MidiParam* param (int i) const { return params[i]; }

    ADSR_Generator envelope;
    float envelopeOut[2] { 0.0f, 0.0f };
    float levelLeft = 0.0f, levelRight = 0.0f;
    LockFreeQueue levelQueue, envelopeQueue;

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 1;

private:
    void feedDisplay (int numSamples, float levelDb, float envelopeLevel);

    float lastLevelDb = -100.0f;
    // The display points: one per displayInterval samples, the loudest block level since the last.
    int displayInterval = 441, samplesToNextPoint = 0;
    float loudestSincePoint = -100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerProcessor)
};
