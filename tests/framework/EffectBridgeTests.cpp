/*
 * Checks the process-wide bridge through which a caller holding only a juce::AudioPluginInstance
 * creates an internal effect, reaches its parts and stops its background work.
 */
#include "FrameworkFixtures.h"

#include "shell/NativeEffectBridge.h"

using namespace framework_test;

TEST (EffectBridge, TheProcessBridgeBuildsAndDescribesInternalEffects)
{
    // Declared before the effect, so it is destroyed after it.
    testing_support::TestPlatform platform;
    auto& bridge = NativeEffectBridge::get();

    std::unique_ptr<juce::AudioPluginInstance> gain (bridge.create (40));
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "Gain");
    // A type number the bridge cannot build gives null, not a substitute effect.
    EXPECT_EQ (bridge.create (7), nullptr);

    auto* effect = dynamic_cast<InternalPlugin*> (gain.get());
    auto parts = bridge.partsOf (*gain);
    ASSERT_TRUE (parts.isValid());
    // Compared by address: the parts point at the effect's own parameters, so they are valid only
    // while the effect lives.
    EXPECT_EQ (parts.enabled, &effect->enabledParam);
    EXPECT_EQ (parts.mix, &effect->mixParam);
    EXPECT_EQ (parts.live, &effect->liveParam);
    EXPECT_EQ (parts.params->getNumParams(), 1);
    EXPECT_EQ (parts.broadcaster, static_cast<juce::ChangeBroadcaster*> (effect));
    EXPECT_TRUE (bridge.loadsDefaultPreset (*gain));
    effect->setLoadDefaultPreset (false);
    EXPECT_FALSE (bridge.loadsDefaultPreset (*gain));
}

TEST (EffectBridge, StoppingBackgroundWorkEndsARunningStateLoad)
{
    testing_support::TestPlatform platform;
    auto e = std::make_unique<EffectInstance<TestEffect>>();
    juce::MemoryBlock state;
    e->getStateInformation (state);

    {
        // The scope ends before stopBackgroundWork is called: a load waiting for this lock could
        // not finish while the test still held it.
        const juce::ScopedLock sl (e->getLoadSaveLock());
        e->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (waitFor ([&] { return e->isLoading(); }));
        e->getLoadSaveThread().signalThreadShouldExit();
    }
    NativeEffectBridge::get().stopBackgroundWork (*e);
    EXPECT_FALSE (e->getLoadSaveThread().isThreadRunning());
    e.reset(); // the lock is not held while the effect goes
}
