// Teardown order: an effect's threads, and those of the effects it embeds, stop before any of
// its members is destroyed, whichever way it goes (deleted, or removed from a slot first).
#include "FrameworkFixtures.h"

#include "framework/EffectInstance.h"
#include "shell/NativeEffectBridge.h"
#include "support/MessageLoop.h"

using namespace framework_test;

namespace
{
std::atomic<bool> outerMemberAlive { false };
std::atomic<bool> childSawDestroyedMember { false };

/** An embedded effect whose state load runs until its thread is asked to stop, reading a
    member of the effect that holds it all the while. */
class SlowChild : public TestEffect
{
public:
    SlowChild() : TestEffect (true, "Slow Child") {}

    void loadScene (juce::ValueTree) override
    {
        entered = true;
        while (! juce::Thread::currentThreadShouldExit())
        {
            if (! outerMemberAlive)
                childSawDestroyedMember = true;
            juce::Thread::sleep (1);
        }
    }

    std::atomic<bool> entered { false };
};

struct MemberGuard
{
    MemberGuard() { outerMemberAlive = true; }
    ~MemberGuard() { outerMemberAlive = false; }
};

/** Holds the child as a member; the guard, declared after it, is destroyed before it. */
class Outer : public TestEffect
{
public:
    Outer() : TestEffect (true, "Outer") {}
    EffectInstance<SlowChild> child;
    MemberGuard guard;
};

/** Starts the child's state load and waits until it runs. */
void startChildLoad (SlowChild& child)
{
    EffectInstance<TestEffect> source;
    juce::MemoryBlock state;
    source.getStateInformation (state);
    child.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (waitFor ([&] { return child.entered.load(); }));
}
} // namespace

TEST (Teardown, EmbeddedEffectsStopTheirThreadsBeforeAnyMemberOfTheirHolderGoes)
{
    testing_support::TestPlatform platform;

    struct Case
    {
        const char* what;
        bool removeFromSlotFirst;
    };
    for (const auto& c : { Case { "deleted", false }, Case { "removed from a slot, then deleted", true } })
    {
        SCOPED_TRACE (c.what);
        childSawDestroyedMember = false;
        auto* outer = new EffectInstance<Outer>();
        startChildLoad (outer->child);
        ASSERT_TRUE (outer->child.getLoadSaveThread().isThreadRunning());

        if (c.removeFromSlotFirst)
        {
            // What a slot does before it deletes the effect it held.
            NativeEffectBridge::get().stopBackgroundWork (*outer);
            EXPECT_TRUE (outer->isShuttingDown());
            EXPECT_TRUE (outer->child.isShuttingDown());
            EXPECT_FALSE (outer->child.getLoadSaveThread().isThreadRunning());
        }

        delete outer;
        EXPECT_FALSE (childSawDestroyedMember.load());
    }
}

TEST (Teardown, AnEffectThatIsShuttingDownStartsNoMoreWork)
{
    testing_support::TestPlatform platform;
    EffectInstance<TestEffect> effect;
    const float before = valueOf (effect.param (0));

    EffectInstance<TestEffect> source;
    source.param (0).valueObject->setValue (before + 3.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    effect.shutdown();
    effect.shutdown(); // a second call does nothing
    effect.setStateInformation (state.getData(), (int) state.getSize());
    testing_support::pumpMessages (50);
    EXPECT_FALSE (effect.getLoadSaveThread().isThreadRunning());
    EXPECT_EQ (effect.sceneLoads.load(), 0);
    EXPECT_EQ (valueOf (effect.param (0)), before);
}

// Its EffectInstance's destructor never runs: the base destructor stops the effect's own work
// without asking for the extent only a complete object has.
TEST (Teardown, AnEffectWhoseConstructionFailsPartWayStopsWhatItHadStarted)
{
    testing_support::TestPlatform platform;
    struct Failing : public TestEffect
    {
        Failing()
        {
            getLoadSaveThread().runJob (LoadSaveWorker::readSettingsMode, {});
            throw std::runtime_error ("construction failed");
        }
    };

    EXPECT_THROW (EffectInstance<Failing> {}, std::runtime_error);
    EXPECT_EQ (LoadSaveWorker::runsUnderWay(), 0);
}

namespace
{
/** A holder the test holds at the start of its scene until the child's own load is running. */
class Holder : public HolderEffect
{
public:
    void beforeChildLoad() override
    {
        inScene = true;
        while (! go && ! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
    }

    std::atomic<bool> inScene { false }, go { false };
};

juce::MemoryBlock stateOf (InternalPlugin& effect)
{
    juce::MemoryBlock state;
    effect.getStateInformation (state);
    return state;
}
} // namespace

// The child's load waits, before it starts, for every load that began before it: the holder's
// among them, which in turn waits for the child's load to stop. Asked to stop, the child's load
// gives up at once instead of being killed when a time-out runs out.
TEST (Teardown, AChildLoadWaitingOnItsHoldersLoadStopsWhenAskedAndIsNeverKilled)
{
    testing_support::TestPlatform platform;
    EffectInstance<Holder> holder;
    ASSERT_TRUE (waitForLoadSave (holder));

    EffectInstance<Holder> source;
    source.child.param (0).valueObject->setValue (7.0f);
    const auto holderState = stateOf (source);
    const auto childState = stateOf (source.child);

    holder.setStateInformation (holderState.getData(), (int) holderState.getSize());
    ASSERT_TRUE (waitFor ([&] { return holder.inScene.load(); }));

    // The child's own load starts now, after the holder's, and waits for it.
    holder.child.setStateInformation (childState.getData(), (int) childState.getSize());
    ASSERT_TRUE (waitFor ([&] { return holder.child.getLoadSaveThread().isThreadRunning(); }));
    juce::Thread::sleep (20);
    ASSERT_TRUE (holder.child.getLoadSaveThread().isThreadRunning());
    EXPECT_EQ (holder.child.sceneLoads.load(), 0);

    holder.go = true;
    ASSERT_TRUE (waitFor ([&] { return holder.childLoadMs.load() >= 0.0; }, 20000));
    EXPECT_LT (holder.childLoadMs.load(), 2000.0);
    ASSERT_TRUE (waitForLoadSave (holder));

    // The holder's part is applied to the child after all.
    ASSERT_TRUE (waitFor ([&] { return holder.child.sceneLoads.load() > 0 && ! holder.child.isLoading(); }));
    waitForLoadSave (holder.child);
    EXPECT_EQ (valueOf (holder.child.param (0)), 7.0f);
}
