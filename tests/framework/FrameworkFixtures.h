#pragma once

#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "support/MessageLoop.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <functional>

namespace framework_test
{
using testing_support::waitFor;


/** A play head that answers with whatever the test stores (or nothing). */
struct FixedPlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

/** A minimal effect: multiplies every sample by `factor`, or runs `process` when set. Three own
    parameters with save scopes 0, 1 and 2. */
class TestEffect : public InternalPlugin
{
public:
    explicit TestEffect (bool withInput = true, const juce::String& effectName = "Test Effect")
        : InternalPlugin (withInput ? BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                                    : BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (effectName)
    {
        const char* ids[] = { "scopeZero", "scopeOne", "scopeTwo" };
        for (int i = 0; i < 3; ++i)
        {
            auto* p = new MidiParam (ids[i], juce::NormalisableRange<float> (0.0f, 1.0f));
            p->setRange (0.0f, 10.0f);
            p->saveScope = i;
            params.add (p);
        }
        initParams();
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override { ++prepareCount; }
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (process)
            process (buffer, midi);
        else
            buffer.applyGain (factor);
    }
    juce::Component* createNativeUI() override { return nullptr; }
    void loadScene (juce::ValueTree tree) override
    {
        loadedScene = tree.getProperty ("extra");
        ++sceneLoads;
        if (duringSceneLoad)
            duringSceneLoad();
    }
    void saveScene (juce::ValueTree tree) override { tree.setProperty ("extra", extra, nullptr); }

    MidiParam& param (int i) { return *getControlParameter (i); }

    juce::String name;
    float factor = 2.0f;
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> process;
    /** Called from loadScene, on whichever thread applies the state. */
    std::function<void()> duringSceneLoad;
    int prepareCount = 0;
    juce::var extra { "scene data" }, loadedScene;
    std::atomic<int> sceneLoads { 0 };
};

/** Holds a child effect and applies the child's part of a state from its own load, as effects
    that embed others do; beforeChildLoad() runs on the load-save thread just before. */
class HolderEffect : public TestEffect
{
public:
    HolderEffect() : TestEffect (true, "Holder") {}

    void loadScene (juce::ValueTree tree) override
    {
        beforeChildLoad();
        auto part = tree.getOrCreateChildWithName ("child", nullptr);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        child.loadFromTree (part);
        childLoadMs = juce::Time::getMillisecondCounterHiRes() - start;
        TestEffect::loadScene (tree);
    }

    void saveScene (juce::ValueTree tree) override
    {
        TestEffect::saveScene (tree);
        auto part = tree.getOrCreateChildWithName ("child", nullptr);
        child.saveToTree (part);
    }

    virtual void beforeChildLoad() {}

    EffectInstance<TestEffect> child { true, "Held Child" };
    std::atomic<double> childLoadMs { -1.0 };
};

/** Fills every channel with a constant. */
inline void fill (juce::AudioBuffer<float>& b, float v)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), v, b.getNumSamples());
}

/** Runs the message loop until every state load asked of the plug-in has been applied and its
    load-save thread has finished, then delivers what that thread handed to the message thread
    (the favourites it read, say), so a busy machine's late timer cannot make the result depend
    on timing. */
inline bool waitForLoadSave (InternalPlugin& p)
{
    const bool finished = testing_support::waitForLoads (p);
    juce::SharedResourcePointer<MessageThreadMailbox>()->drain();
    return finished;
}

inline float valueOf (MidiParam& p) { return InternalPlugin::valueOf (p); }

/** A fixture that makes test effects on the test platform, each prepared (after its first
    load-save run) and given the fixture's play head; the master's wrapper when asked. */
struct PreparedEffects : public ::testing::Test
{
    testing_support::TestPlatform platform;
    FixedPlayHead head;

    std::unique_ptr<TestEffect> makePrepared (bool master, double rate, int block)
    {
        auto e = std::make_unique<EffectInstance<TestEffect>>();
        if (master)
            e->setAsMasterProcessor (true);
        waitForLoadSave (*e);
        e->prepareToPlay (rate, block);
        e->setPlayHead (&head);
        return e;
    }
};

} // namespace framework_test
