// Replacing and emptying an internal effect while its load-save thread is applying a state.
#include "ChainFixture.h"

using namespace chain_test;

class NativeReplace : public ChainTest
{
protected:
    // Returns once the effect reports that it is loading, so the caller's next step meets a
    // running thread. The reference is good only until the slot is changed, and the tests here
    // ignore it.
    FakeNativeEffect& busyEffect (PluginReferencer& slot, int type)
    {
        auto d = native (type);
        slot.loadPlugin (d, true);
        deliver();
        auto* effect = nativeIn (slot);
        EXPECT_NE (effect, nullptr);
        effect->setStateInformation ("state", 5);
        // Without this wait the slot could change before the thread has started, and the test
        // would pass without trying anything.
        while (! effect->loading)
            juce::Thread::sleep (1);
        return *effect;
    }
};

TEST_F (NativeReplace, ReplacingAnEffectWhoseLoadSaveThreadRunsStopsTheThreadFirst)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    busyEffect (slot, 1);

    auto replacement = native (2);
    slot.loadPlugin (replacement, true);
    deliver();

    ASSERT_NE (nativeIn (slot), nullptr);
    EXPECT_EQ (nativeIn (slot)->pluginType, 2);
    // The counters belong to the class and not to an instance, so they can still be read after the
    // effect is deleted. One alive means the replacement only.
    EXPECT_EQ (FakeNativeEffect::alive().load(), 1) << "the old effect is gone";
    EXPECT_EQ (FakeNativeEffect::deletedWithThreadRunning().load(), 0) << "its thread had stopped before";
    EXPECT_GE (bridge.stops, 1);
    EXPECT_EQ (slot.effect->enabledParam.getName (100), "Enabled");

    // The chain can run the new effect at once.
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    EXPECT_EQ (slot.effect->processSlot (block, 64, midi).getNumSamples(), 64);
}

TEST_F (NativeReplace, EmptyingAnEffectWhoseLoadSaveThreadRunsStopsTheThreadFirst)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    busyEffect (slot, 3);

    slot.removePlugin();
    deliver();

    EXPECT_EQ (slot.effect->getPlugin(), nullptr);
    EXPECT_EQ (FakeNativeEffect::alive().load(), 0);
    EXPECT_EQ (FakeNativeEffect::deletedWithThreadRunning().load(), 0);
}

TEST_F (NativeReplace, AnExternalPlugInReplacingABusyEffectWaitsForItsThread)
{
    auto d = addFake ("after", plainScript (2));
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    busyEffect (slot, 4);

    // The audio thread keeps running the slot while the message thread replaces the effect.
    std::atomic<bool> stop { false };
    // Counts the runs, so that the check at the end can tell that the audio thread really took
    // part.
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (! stop)
        {
            buffer.clear();
            // The result is ignored, since a run during the change may give back no audio. What
            // counts is that the slot can be run at any point of the replacement.
            slot.effect->processSlot (buffer, 128, midi);
            ++blocks;
        }
    });

    slot.loadPlugin (d, true);
    deliver();
    // Set only after deliver(), so the audio thread runs across the whole change.
    stop = true;
    audio.join();

    EXPECT_NE (fakeIn (slot), nullptr);
    EXPECT_EQ (FakeNativeEffect::alive().load(), 0);
    EXPECT_EQ (FakeNativeEffect::deletedWithThreadRunning().load(), 0);
    EXPECT_GT (blocks.load(), 0);
}
