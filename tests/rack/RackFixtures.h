#pragma once

#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "support/MessageLoop.h"
#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"
#include "shell/XYPad.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>

namespace rack_test
{
using testing_support::waitFor;


/** A play head that answers with whatever the test stores. */
struct TestPlayHead : public juce::AudioPlayHead
{
    TestPlayHead()
    {
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setBpm (120.0);
        position.setPpqPosition (0.0);
        position.setIsPlaying (true);
    }
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

/** A stereo slot effect with `count` plain 0..1 parameters ("<prefix>0", "<prefix>1", ...)
    and a block that leaves the audio as it is; tests give it the block they need. */
class SlotTestEffect : public InternalPlugin
{
public:
    SlotTestEffect (const juce::String& effectName, const juce::String& prefix, int count)
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (effectName)
    {
        for (int i = 0; i < count; ++i)
            params.add (new MidiParam (prefix + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        pluginType = 40;
        initParams();
    }
    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

private:
    const juce::String name;
};

/** A slot effect that records the length of every block it gets and multiplies by `factor`. */
class ProbeEffect : public SlotTestEffect
{
public:
    ProbeEffect() : SlotTestEffect ("Probe", "probe", 2) {}
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const int n = buffer.getNumSamples();
        if (lengths.size() < 64)
            lengths.add (n);
        buffer.applyGain (factor);
    }
    void getStateInformation (juce::MemoryBlock& block) override { block = stateBytes; }

    juce::Array<int> lengths;
    float factor = 0.0f;
    juce::MemoryBlock stateBytes;
};

inline void fill (juce::AudioBuffer<float>& b, float v)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), v, b.getNumSamples());
}

inline void pump (int ms = 50) { testing_support::pumpMessages (ms); }

/** A rack made as the plug-in client makes it, prepared, with a test play head. */
class RackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rack = std::make_unique<EffectInstance<BrimvaleProcessor>>();
        rack->setAsMasterProcessor (true);
        rack->setPlayHead (&playHead);
        pump (100);
        waitFor ([this] { return ! rack->isLoading(); });
    }

    void TearDown() override
    {
        rack.reset();
        pump (20);
    }

    void prepare (double rate = 48000.0, int block = 512)
    {
        rack->setRateAndBufferSizeDetails (rate, block);
        rack->prepareToPlay (rate, block);
    }

    EffectsHost& chain() { return rack->chain(); }
    PluginEffect& node (int slot) { return *chain().getSlot (slot)->effect; }
    MidiParam& param (int i) { return *rack->getControlParameter (i); }

    /** Empties every slot now (on the message thread). */
    void emptyAllSlots()
    {
        for (int s = 0; s < chain().getNumSlots(); ++s)
            node (s).removePlugin();
        pump (20);
    }

    /** Installs a probe in a slot, switched on, not live. */
    ProbeEffect& installProbe (int slot, float factor = 0.0f)
    {
        auto* probe = new EffectInstance<ProbeEffect>();
        probe->factor = factor;
        node (slot).setPlugin (probe);
        node (slot).setLiveMode (false);
        node (slot).enabledParam.updateValue (1.0f, false, 0.0);
        node (slot).mixParam.updateValue (1.0f, false, 0.0);
        pump (20);
        return *probe;
    }

    testing_support::TestPlatform platform;
    TestPlayHead playHead;
    std::unique_ptr<BrimvaleProcessor> rack;
};

} // namespace rack_test
