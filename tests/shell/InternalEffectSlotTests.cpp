// Chain slots holding the framework's own internal effects (Gain, Compressor).
#include "ChainFixture.h"

#include "framework/InternalPlugin.h"
#include "shell/NativePlugins.h"
#include "support/MessageLoop.h"

using namespace chain_test;

namespace
{
constexpr int gainType = 40;
constexpr int compressorType = 37;

// A type that the catalogue does not hold gives an empty description, which can be told by its
// empty name.
juce::PluginDescription catalogueEntry (int type)
{
    for (auto& e : NativePlugins::entries())
        if (e.type == type)
            return NativePlugins::describe (e);
    return {};
}

/** On a thread holding the effect's load-save lock: waits until the effect's load-save thread
    runs (waiting for the lock), then keeps the lock a while longer. */
void holdUntilRunning (InternalPlugin& effect, int moreMs)
{
    // Gives up after 20000 sleeps of at least 1 ms, about 20 s or more, so a thread that never
    // starts cannot block the test for good.
    for (int waited = 0; waited < 20000 && ! effect.getLoadSaveThread().isThreadRunning(); ++waited)
        juce::Thread::sleep (1);
    // The caller still owns the lock during this time, which keeps the load-save thread waiting
    // while the test changes the slot.
    juce::Thread::sleep (moreMs);
}
} // namespace

class InternalEffectSlot : public ChainTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so that the bridge installed after it is the one the test
        // works with.
        ChainTest::SetUp();
        NativeEffectBridge::install (previousBridge); // the framework's effects, not the stand-ins
    }

    // Null for an empty slot and also for a plug-in that is not an internal effect.
    InternalPlugin* effectIn (PluginReferencer& slot) { return dynamic_cast<InternalPlugin*> (slot.effect->getPlugin()); }
};

TEST_F (InternalEffectSlot, AnInternalEffectIsBuiltPreparedAtTheSharedRateAndLinkedToTheSlot)
{
    // A rate below 44100 is chosen so that a lower limit applied on the way to the effect would
    // show.
    data().setProcessingSpec (22050.0, 256);
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    auto d = catalogueEntry (gainType);
    ASSERT_TRUE (d.name.isNotEmpty());

    slot.loadPlugin (d, true);
    deliver();

    auto* gain = effectIn (slot);
    ASSERT_NE (gain, nullptr);
    EXPECT_TRUE (slot.effect->isNativeEffect());
    EXPECT_EQ (gain->getPluginType(), gainType);
    EXPECT_EQ (gain->getSampleRate(), 22050.0) << "prepared at the host's rate, not raised to 44100";
    EXPECT_EQ (gain->getBlockSize(), 256);
    EXPECT_EQ (gain->getPlayHead(), &data().playHead);

    // The slot's switch and mix are the effect's own; the slot parameters share its values.
    EXPECT_EQ (slot.effect->enabledParam.getValueObject(), gain->enabledParam.getValueObject());
    EXPECT_EQ (slot.effect->mixParam.getValueObject(), gain->mixParam.getValueObject());
    // k counts the slot's parameters and i the effect's. They part when an entry is null or is
    // "Enabled", which the slot links separately: with "Enabled" at 0, the effect's parameter 1
    // would be the slot's 0.
    int k = 0;
    for (int i = 0; i < gain->getNumParams(); ++i)
    {
        auto* p = gain->getControlParameter (i);
        if (p == nullptr || p->getName (100) == "Enabled")
            continue;
        EXPECT_EQ (slot.effect->params[k]->getValueObject(), p->getValueObject()) << p->getName (100);
        EXPECT_EQ (slot.params[k]->getValueObject(), p->getValueObject());
        ++k;
    }
    // Without this, an effect whose parameters were all skipped would pass with nothing compared.
    EXPECT_GT (k, 0);
    EXPECT_EQ (host.getControlParameterName (2000), slot.effect->params[0]->getName (100));
}

TEST_F (InternalEffectSlot, ReplacingAnEffectWhileItsLoadSaveThreadRunsIsSafe)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    auto gainDescription = catalogueEntry (gainType);
    slot.loadPlugin (gainDescription, true);
    deliver();
    auto* gain = effectIn (slot);
    ASSERT_NE (gain, nullptr);

    // The effect's own present state is used, so that what the thread applies later is valid for
    // it.
    juce::MemoryBlock state;
    gain->getStateInformation (state);

    // Something else holds the effect's load-save lock until its load-save thread runs, and a
    // while longer, so that the thread is running (waiting for the lock, then applying the
    // state) when the slot changes.
    std::atomic<bool> holding { false };
    std::thread other ([&] {
        const juce::ScopedLock sl (gain->getLoadSaveLock());
        holding = true;
        holdUntilRunning (*gain, 200);
    });
    // The lock must be taken before the state is set. Otherwise the load-save thread could get it
    // first and be done before the slot changes.
    while (! holding)
        juce::Thread::sleep (1);

    gain->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (testing_support::waitFor ([&] { return gain->getLoadSaveThread().isThreadRunning(); }));

    auto compressor = catalogueEntry (compressorType);
    slot.loadPlugin (compressor, true);
    deliver();
    other.join();

    // Fetched anew, because the pointer in gain belongs to the replaced effect and must not be
    // used after the change.
    auto* replacement = effectIn (slot);
    ASSERT_NE (replacement, nullptr);
    EXPECT_EQ (replacement->getPluginType(), compressorType);

    // And emptied while its own thread runs.
    juce::MemoryBlock compressorState;
    replacement->getStateInformation (compressorState);
    std::atomic<bool> holdingAgain { false };
    std::thread again ([&] {
        const juce::ScopedLock sl (replacement->getLoadSaveLock());
        holdingAgain = true;
        holdUntilRunning (*replacement, 100);
    });
    while (! holdingAgain)
        juce::Thread::sleep (1);
    replacement->setStateInformation (compressorState.getData(), (int) compressorState.getSize());
    ASSERT_TRUE (testing_support::waitFor ([&] { return replacement->getLoadSaveThread().isThreadRunning(); }));

    slot.removePlugin();
    deliver();
    again.join();
    EXPECT_EQ (slot.effect->getPlugin(), nullptr);
}

TEST_F (InternalEffectSlot, TheSlotTreeGivesBackTheEffectsStateAndTheSlotsValues)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    auto d = catalogueEntry (gainType);
    slot.loadPlugin (d, true);
    deliver();
    auto* gain = effectIn (slot);
    ASSERT_NE (gain, nullptr);

    // A scene's slot: the gain's first parameter moved, Mix 25 %.
    auto* first = slot.effect->params[0];
    // The target is at least 0.3 away from the present value: 1.0 moves to 0.2, and 0.5 to 0.8.
    const float moved = first->getValue() > 0.5f ? 0.2f : 0.8f;
    first->updateValue (moved, false, 0.0);
    juce::MemoryBlock state;
    gain->getStateInformation (state);
    // Moved to the opposite value once the state is captured, 0.8 for a saved 0.2, so only
    // applying the state can bring the saved one back.
    first->updateValue (1.0f - moved, false, 0.0);

    juce::ValueTree tree ("effect0");
    slot.effect->mixParam.valueObject->setValue (25.0f);
    slot.effect->enabledParam.saveScene (tree);
    slot.effect->mixParam.saveScene (tree);
    slot.effect->liveParam.saveScene (tree);
    // Mix goes back to 100 after the saving, so the 25 expected at the end has to come from the
    // tree.
    slot.effect->mixParam.valueObject->setValue (100.0f);
    tree.setProperty ("state", juce::String::toHexString (state.getData(), (int) state.getSize()), nullptr);
    slot.effect->stateTree = tree;

    // The slot already holds this effect. The load keeps the instance and applies the tree to it,
    // which is why gain and first stay usable below.
    slot.loadPlugin (d, false);
    deliver();
    // The effect's state is applied on its load-save thread, so deliver() alone does not guarantee
    // that the parameter has its value.
    ASSERT_TRUE (testing_support::waitForLoads (*gain));

    EXPECT_EQ (effectIn (slot), gain) << "the same instance";
    EXPECT_NEAR (first->getValue(), moved, 1e-4f);
    EXPECT_FLOAT_EQ (slot.effect->mixParam.getCurrentValue(), 25.0f);
}
