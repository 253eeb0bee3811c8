// The chain of slots: construction, numbering, control indices and safe growth.
#include "ChainFixture.h"

using namespace chain_test;

namespace
{
// Counts delivered callbacks, not sends: JUCE merges change messages that are still pending, so
// several sends can arrive as one.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class EffectsHostTest : public ChainTest
{
};

TEST_F (EffectsHostTest, ANewHostHasOneSlotAndItsChainParametersAtFull)
{
    // The counter is shared by the whole process, so the expected names are relative to it: with 0
    // hosts before, they end in 1 and 2.
    const int before = EffectsHost::effectsHostCount;
    EffectsHost first, second;

    EXPECT_EQ (first.displayName.toString(), "Effect Host " + juce::String (before + 1));
    EXPECT_EQ (second.displayName.toString(), "Effect Host " + juce::String (before + 2));
    EXPECT_EQ (first.getNumSlots(), 1);
    EXPECT_EQ (first.getNumParams(), 0);
    EXPECT_TRUE (first.chainName.isEmpty());
    EXPECT_EQ (first.uiState.getType().toString(), "UIState");

    EXPECT_EQ (first.fxMix.getName (100), "Master FX Mix");
    EXPECT_FLOAT_EQ (first.fxMix.getCurrentValue(), 100.0f);
    // The default is on the 0 to 1 scale while the current value is in real units, so 1.0 here and
    // 100 above both mean full mix.
    EXPECT_FLOAT_EQ (first.fxMix.getDefaultValue(), 1.0f);
    EXPECT_EQ (first.fxMix.getLabel(), "%");
    EXPECT_EQ (first.fxEnable.getName (100), "FX Enable");
    EXPECT_FLOAT_EQ (first.fxEnable.getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (first.chainMix.getCurrentValue(), 1.0f);

    // These are the parameters of the node inside the slot. The slot has ten more of its own, with
    // "FX" IDs, which the next test checks.
    auto& node = *first.getSlot (0)->effect;
    ASSERT_EQ (node.getNumParams(), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (node.params[i]->getParameterID(), "plugEffectParam" + juce::String (i));
        EXPECT_EQ (node.params[i]->getName (100), "p" + juce::String (i));
    }
    EXPECT_FLOAT_EQ (node.enabledParam.getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (node.mixParam.getCurrentValue(), 100.0f);
    EXPECT_FLOAT_EQ (node.liveParam.getCurrentValue(), 0.0f);
    EXPECT_FALSE (node.isNativeEffect());
    EXPECT_EQ (node.getParamAsValue (0), nullptr);
    EXPECT_EQ (node.stateTree.getType().toString(), "plugEffectNode");
}

TEST_F (EffectsHostTest, AppendedSlotsAreNumberedInOrderWithTheirOwnParameters)
{
    EffectsHost host;
    ChangeCounter counter;
    host.addChangeListener (&counter);
    host.addEffect();
    host.addEffect();
    ASSERT_EQ (host.getNumSlots(), 3);
    for (int s = 0; s < 3; ++s)
    {
        auto& slot = *host.getSlot (s);
        ASSERT_EQ (slot.getNumParams(), 10);
        for (int i = 0; i < 10; ++i)
        {
            // Slots count from 1 in the ID and parameters from 0: s = 1 and i = 3 give "2.3",
            // hence "FX2.3" and "Param 2.3".
            const auto suffix = juce::String (s + 1) + "." + juce::String (i);
            EXPECT_EQ (slot.params[i]->getParameterID(), "FX" + suffix);
            EXPECT_EQ (slot.params[i]->getName (100), "Param " + suffix);
        }
    }
    deliver();
    // At least one rather than two, because the messages of both appends may be merged.
    EXPECT_GE (counter.count, 1);

    // A slot's change message reaches the host's listeners.
    counter.count = 0;
    host.getSlot (2)->sendChangeMessage();
    deliver();
    EXPECT_EQ (counter.count, 1);
    // The counter is declared after the host and destroyed before it, so it has to be detached
    // first.
    host.removeChangeListener (&counter);
}

TEST_F (EffectsHostTest, ControlIndicesAddressSlotParameters)
{
    EffectsHost host;
    host.addEffect();
    // Twelve parameters exceed the ten of an empty node, so indices 10 and 11 are valid only
    // because the plug-in is loaded. Slot 0 stays empty for comparison.
    auto twelve = addFake ("twelve", plainScript (12));
    auto& slot1 = *host.getSlot (1);
    slot1.loadPlugin (twelve, true);
    deliver();
    ASSERT_EQ (slot1.effect->getNumParams(), 12);

    struct Case
    {
        int index;
        MidiParam* expected;
        juce::String name;
    };
    // An index is 2000 + 50 * slot + parameter. 2053 is slot 1, parameter 3; 2062 is parameter 12,
    // one past the last of twelve; 2049 is slot 0, parameter 49; 2100 would be slot 2. In the
    // empty slot both cases expect the name "hmmm", whether or not a parameter exists there.
    const std::vector<Case> cases {
        { 2053, slot1.effect->params[3], "Param3" },
        { 2061, slot1.effect->params[11], "Param11" },
        { 2062, nullptr, "" }, // past the plug-in's parameters
        { 2099, nullptr, "" },
        { 2000, host.getSlot (0)->effect->params[0], "hmmm" }, // slot 0 holds nothing
        { 2049, nullptr, "hmmm" },
        { 1999, nullptr, "" },
        { 0, nullptr, "" },
        { -5, nullptr, "" },
        { 2100, nullptr, "" }, // slot 2 does not exist
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (host.getControlParameter (c.index), c.expected);
        EXPECT_EQ (host.getControlParameterName (c.index), c.name);
    }
}

TEST_F (EffectsHostTest, AThreadThatIsBeingStoppedAddsNoSlot)
{
    EffectsHost host;
    // Flushes messages left from construction, so the count of 0 expected below concerns
    // addEffect() alone.
    deliver();
    ChangeCounter counter;
    host.addChangeListener (&counter);

    struct Adder : juce::Thread
    {
        explicit Adder (EffectsHost& h) : juce::Thread ("adder"), host (h) {}
        void run() override
        {
            // The thread marks itself as stopping before the append, so the outcome does not
            // depend on timing.
            signalThreadShouldExit();
            host.addEffect();
        }
        EffectsHost& host;
    } adder (host);
    adder.startThread();
    while (adder.isThreadRunning())
        deliver (5);

    deliver();
    EXPECT_EQ (host.getNumSlots(), 1);
    EXPECT_EQ (counter.count, 0);

    // A running thread adds its slot once the message thread lets it have the lock.
    struct Grower : juce::Thread
    {
        explicit Grower (EffectsHost& h) : juce::Thread ("grower"), host (h) {}
        void run() override { host.addEffect(); }
        EffectsHost& host;
    } grower (host);
    grower.startThread();
    // This thread has to keep handling messages while it waits: the append needs the message
    // thread's consent, and a plain blocking join would leave both waiting for each other.
    while (grower.isThreadRunning())
        deliver (5);
    EXPECT_EQ (host.getNumSlots(), 2);
    host.removeChangeListener (&counter);
}

TEST_F (EffectsHostTest, GrowingToTheSceneMaximumNeverMovesTheSlotArray)
{
    EffectsHost host;
    juce::CriticalSection callbackLock;
    host.setCallbackLock (&callbackLock);

    // An unchanged start address after the last append shows that the array was not moved while it
    // grew to maxSlots.
    auto* const storage = host.slots.begin();
    while (host.getNumSlots() < EffectsHost::maxSlots)
        host.addEffect();
    EXPECT_EQ (host.slots.begin(), storage) << "the audio thread may be walking the array";

    // Past the maximum an append may move the array: it waits for the processor's callback lock,
    // which the audio thread holds for a whole block (here one that lasts 150 ms from the moment
    // the append begins, however late this thread gets there).
    struct Block : juce::Thread
    {
        explicit Block (juce::CriticalSection& l) : juce::Thread ("audio"), lock (l) {}
        void run() override
        {
            const juce::ScopedLock sl (lock);
            // Raised only with the lock held; the test waits for it, so the append cannot slip in
            // before the block begins.
            holding = true;
            // Holds the block open until the append is about to start, so the 150 ms are not used
            // up while the test thread is delayed.
            while (! appending && ! threadShouldExit())
                juce::Thread::sleep (1);
            juce::Thread::sleep (150);
        }
        juce::CriticalSection& lock;
        std::atomic<bool> holding { false }, appending { false };
    } audio (callbackLock);
    audio.startThread();
    while (! audio.holding)
        juce::Thread::sleep (1);

    // Read before the flag is raised, so the whole 150 ms sleep falls inside the measured time.
    // The 100 ms threshold leaves room for timer inaccuracy, yet is far above what an append that
    // did not wait would take.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    audio.appending = true;
    host.addEffect();
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 100.0);
    EXPECT_EQ (host.getNumSlots(), EffectsHost::maxSlots + 1);
    audio.stopThread (1000);
}
