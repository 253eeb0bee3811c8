#pragma once

#include <JuceHeader.h>

#include "dsp/ReverbTank.h"
#include "effects/filters/AutoFilter.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"

#include <atomic>

/** The internal effect "Reverb" (type 10): the input passes an embedded auto filter, then an
    algorithmic reverb (juce::Reverb's, run by ReverbTank), then a pre-delay line of up to half
    a second, and comes out as 0.66 of the dry input plus 0.33 of the delayed reverb.

    Parameters, by index: 0 "Mix" (linked copy of the effect's own), 1 "PreDelay" (0..200 ms),
    2 "Size", 3 "Damping", 4 "Width" (0..100 %), 5 "Freeze" (0..1, reaches the reverb divided
    by 100 like the others, so it never freezes it).

    The reverb's settings are taken from the parameters on the audio thread at the start of a
    block (a change on another thread only raises a flag), so the reverb is set up only on the
    thread that runs it. The embedded filter's settings are saved in the scene's child
    "filter". */
class ReverbProcessor : public InternalPlugin
{
public:
    enum ParameterIndex
    {
        mixIndex = 0,
        preDelayIndex,
        sizeIndex,
        dampingIndex,
        widthIndex,
        freezeIndex,
        numParameters
    };

    static constexpr INTERNAL_PLUGIN_TYPE typeNumber = 10;
    static constexpr float dryShare = 0.66f, wetShare = 0.33f;

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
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
    float valueOf (int i) const { return at (i)->getCurrentValue(); }

    /** The reverb settings the parameters give now (wet 1, dry 0: the dry part is mixed here). */
    juce::Reverb::Parameters settingsFromParameters() const;
    /** The settings the reverb runs with (audio thread, or tests with no audio running). */
    const juce::Reverb::Parameters& getAppliedSettings() const { return applied; }

    ReverbTank reverb;
    EffectInstance<AutoFilterProcessor> filter;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> delayBuffer;
    int delayWritePosition = 0;

    /** The number of samples processed in one piece (the prepared block size, at least 512,
        at most the pre-delay line's length). */
    int getCapacity() const noexcept { return capacity; }

private:
    /** Parameter i: during a block from the array published when it began (the processing
        wrapper's read scope keeps it alive), else looked up. */
    MidiParam* at (int i) const { return blockParams != nullptr ? blockParams[i] : params[i]; }

    MidiParam* const* blockParams = nullptr;
    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n);

    juce::Reverb::Parameters applied;
    std::atomic<bool> settingsChanged { true };
    int capacity = 512;
    double preparedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
