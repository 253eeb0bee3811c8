// When a restored state counts as arrived: from the ask until the load-save thread has applied
// it, including the part an effect hands on to an effect it embeds.
#include "FrameworkFixtures.h"

#include "presets/PresetFile.h"

using namespace framework_test;

namespace
{
juce::MemoryBlock stateOf (InternalPlugin& effect)
{
    juce::MemoryBlock state;
    effect.getStateInformation (state);
    return state;
}

/** Waits on this thread alone, delivering no message, until the thread has stopped. */
bool stopsWithoutMessages (LoadSaveWorker& worker)
{
    for (int waited = 0; waited < 20000 && worker.isThreadRunning(); ++waited)
        juce::Thread::sleep (1);
    return ! worker.isThreadRunning();
}

/** An effect whose load-save thread can be held, once it has begun a settings read or a preset
    save, until the test lets it go (or the thread is asked to stop). */
class HeldEffect : public TestEffect
{
public:
    void settingsLoaded (juce::ValueTree) override { holdIfAsked(); }
    void getStateInformation (juce::MemoryBlock& data) override
    {
        if (juce::Thread::getCurrentThread() == &getLoadSaveThread())
            holdIfAsked();
        TestEffect::getStateInformation (data);
    }

    void holdIfAsked()
    {
        if (! holdNext.exchange (false))
            return;
        held = true;
        while (! go && ! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
    }

    std::atomic<bool> holdNext { false }, held { false }, go { false };
};
} // namespace

TEST (LoadSaveWorker, AStateLoadIsPendingFromTheAskUntilItsValuesAreIn)
{
    testing_support::TestPlatform platform;
    EffectInstance<TestEffect> source;
    source.param (0).valueObject->setValue (7.0f);
    const auto state = stateOf (source);

    EffectInstance<TestEffect> target;
    ASSERT_TRUE (waitForLoadSave (target));
    target.setStateInformation (state.getData(), (int) state.getSize());
    // The load waits for its message: the thread has not started, yet the values are not in.
    EXPECT_FALSE (target.isLoading());
    EXPECT_TRUE (target.getLoadSaveThread().isStateLoadPending());

    ASSERT_TRUE (waitFor ([&] { return ! target.getLoadSaveThread().isStateLoadPending(); }));
    EXPECT_EQ (valueOf (target.param (0)), 7.0f);
}

TEST (LoadSaveWorker, AnEmbeddedEffectsLoadIsPendingBeforeItsHoldersLoadEnds)
{
    testing_support::TestPlatform platform;
    EffectInstance<HolderEffect> source;
    source.child.param (0).valueObject->setValue (4.0f);
    const auto state = stateOf (source);

    EffectInstance<HolderEffect> target;
    ASSERT_TRUE (waitForLoadSave (target));
    target.setStateInformation (state.getData(), (int) state.getSize());

    // The holder's load runs and ends while no message is delivered: the child's part waits
    // for the message thread, and the child says so.
    target.getLoadSaveThread().getLoadBroadcaster().dispatchPendingMessages();
    ASSERT_TRUE (stopsWithoutMessages (target.getLoadSaveThread()));
    EXPECT_FALSE (target.getLoadSaveThread().isStateLoadPending());
    EXPECT_TRUE (target.child.getLoadSaveThread().isStateLoadPending());
    EXPECT_EQ (valueOf (target.child.param (0)), 0.0f);

    ASSERT_TRUE (testing_support::waitForLoads (target, target.child));
    EXPECT_EQ (valueOf (target.child.param (0)), 4.0f);
}

// A state load asked for while the thread is busy with other work (a settings read, a preset
// save) runs once that work has ended; the work itself is finished, not cut short.
TEST (LoadSaveWorker, AStateLoadAskedWhileTheThreadIsBusyRunsWhenTheBusyJobEnds)
{
    testing_support::TestPlatform platform;
    EffectInstance<TestEffect> source;
    source.param (0).valueObject->setValue (7.0f);
    source.getPresetMetaData().setProperty ("name", "Kept", nullptr);
    const auto state = stateOf (source);

    struct Case
    {
        const char* busyWith;
        std::function<void (HeldEffect&)> start;
    };
    const Case cases[] = {
        { "the settings read", [] (HeldEffect& e) { e.setAsMasterProcessor (true); } },
        { "a preset save", [] (HeldEffect& e) {
             e.getLoadSaveThread().getSaveBroadcaster().sendChangeMessage();
             e.getLoadSaveThread().getSaveBroadcaster().dispatchPendingMessages();
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.busyWith);
        EffectInstance<HeldEffect> target;
        ASSERT_TRUE (waitForLoadSave (target));

        // The load is asked for; before its message arrives the thread takes up the other job.
        target.setStateInformation (state.getData(), (int) state.getSize());
        target.holdNext = true;
        c.start (target);
        ASSERT_TRUE (waitFor ([&] { return target.held.load(); }));
        target.getLoadSaveThread().getLoadBroadcaster().dispatchPendingMessages();
        EXPECT_TRUE (target.getLoadSaveThread().isStateLoadPending());

        target.go = true;
        ASSERT_TRUE (waitForLoadSave (target));
        EXPECT_EQ (valueOf (target.param (0)), 7.0f);
        EXPECT_EQ (target.getCurrentPresetName(), "Kept");
    }
    EXPECT_TRUE (PresetFile::find ("Test Effect", "Kept").existsAsFile()) << "the save was finished";
}
