// When a restored state counts as arrived: from the ask until the load-save thread has applied
// it, including the part an effect hands on to an effect it embeds.
#include "FrameworkFixtures.h"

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
} // namespace

TEST (LoadSaveWorker, AStateLoadIsPendingFromTheAskUntilItsValuesAreIn)
{
    testing_support::TestPlatform platform;
    TestEffect source;
    source.param (0).valueObject->setValue (7.0f);
    const auto state = stateOf (source);

    TestEffect target;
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
    HolderEffect source;
    source.child.param (0).valueObject->setValue (4.0f);
    const auto state = stateOf (source);

    HolderEffect target;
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
