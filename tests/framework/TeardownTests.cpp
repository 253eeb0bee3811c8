// Teardown order: an effect's threads, and those of the effects it embeds, stop before any of
// its members is destroyed, whichever way it goes (deleted, or removed from a slot first).
#include "FrameworkFixtures.h"

#include "framework/EffectInstance.h"
#include "shell/NativeEffectBridge.h"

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
    SlowChild child;
    MemberGuard guard;
};

/** Starts the child's state load and waits until it runs. */
void startChildLoad (SlowChild& child)
{
    TestEffect source;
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

    TestEffect source;
    source.param (0).valueObject->setValue (before + 3.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    effect.shutdown();
    effect.shutdown(); // a second call does nothing
    effect.setStateInformation (state.getData(), (int) state.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (effect.getLoadSaveThread().isThreadRunning());
    EXPECT_EQ (effect.sceneLoads.load(), 0);
    EXPECT_EQ (valueOf (effect.param (0)), before);
}
