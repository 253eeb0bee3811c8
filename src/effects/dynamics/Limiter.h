#pragma once

#include <JuceHeader.h>

#include "effects/dynamics/Compressor.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

/** "Limiter" (type 16): three compressor stages run in place one after the other: a downward
    compressor with a fast attack, an automatic release, a soft knee and a slight soft clip,
    then a downward expander (the "Gate" stage) and an
    upward compressor (the "Expand" stage), and the output's ceiling after them: the stages alone
    would let a loud burst's onset through well above full scale (the expand stage still lifts
    it by what it lifted the quiet signal before).

    Parameters, by index, linked to the stages' own: 0 "PreGain" (shown "Pregain"), 1..4 the
    compress stage's threshold, ratio, attack and release ("Comp Threshold", "Comp Ratio",
    "Comp Attack", "Comp Release"), 5..8 the expand stage's ("Exp ..."), 9..12 the gate stage's
    ("Gate ..."), 13 "PostGain" (shown "Post Gain"). The stages' modes and fixed settings are
    made by the constructor; the scene holds nothing of its own. */
class LimiterProcessor : public InternalPlugin
{
public:
    LimiterProcessor();
    ~LimiterProcessor() override;

    const juce::String getName() const override { return "Limiter"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    MidiParam* param (int i) const { return params[i]; }

    /** The stage colours of the editor. */
    static juce::Colour stageColour (int stage);

    EffectInstance<CompressorProcessor> compressStage, expandStage, gateStage;

    /** The output's ceiling: no sample leaves the limiter above it (0 dBFS). Samples up to
        ceilingKnee x ceiling pass unchanged, louder ones bend softly towards the ceiling. */
    static constexpr float ceiling = 1.0f;
    static constexpr float ceilingKnee = 0.7f;
    /** The ceiling's curve for one sample. */
    static float limitToCeiling (float x) noexcept;

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 16;
    static constexpr int numParameters = 14;

private:
    void updateLatency();
    void applyCeiling (juce::AudioBuffer<float>& buffer) const noexcept;
    void runStages (juce::AudioBuffer<float>& buffer);
    juce::MidiBuffer noMidi;
    int reportedLatency = 0;
    /** A mono block runs through the stages as two equal channels (they need a stereo pair). */
    juce::AudioBuffer<float> monoPair;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterProcessor)
};
