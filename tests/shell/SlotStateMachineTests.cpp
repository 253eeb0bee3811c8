// A chain slot's requests, refreshes and emptying, with stand-in internal effects.
#include "ChainFixture.h"

#include <thread>

using namespace chain_test;

namespace
{
// Counts callbacks, not changes: a ChangeBroadcaster may merge several change messages into one
// callback, so the tests compare the count only with zero or with an earlier reading.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Builds the tree by moving the node's own parameters to the wanted values, saving them and moving
// them back. The node ends with the values it had, so a later reading of 40 must come from loading
// the tree. "Enabled" is saved as it stands.
juce::ValueTree savedSlotTree (PluginEffect& node, float mixPercent, bool live, const juce::String& hexState)
{
    juce::ValueTree tree ("plugEffectNode");
    const float mixBefore = node.mixParam.getCurrentValue();
    node.mixParam.valueObject->setValue (mixPercent);
    node.mixParam.saveScene (tree);
    node.mixParam.valueObject->setValue (mixBefore);
    node.enabledParam.saveScene (tree);
    const float liveBefore = node.liveParam.getCurrentValue();
    node.liveParam.valueObject->setValue (live ? 1.0f : 0.0f);
    node.liveParam.saveScene (tree);
    node.liveParam.valueObject->setValue (liveBefore);
    // An empty hexState leaves the property out instead of storing an empty one.
    if (hexState.isNotEmpty())
        tree.setProperty ("state", hexState, nullptr);
    return tree;
}
} // namespace

class SlotStateMachine : public ChainTest
{
};

TEST_F (SlotStateMachine, TwoRequestsBeforeTheMessageGiveOneRefreshWithTheLastDescription)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);

    // The two types differ so that pluginType tells which request won.
    auto first = native (1), second = native (2);
    slot.loadPlugin (first, false);
    slot.loadPlugin (second, false);
    EXPECT_EQ (bridge.created, 0) << "a request only records the description";
    EXPECT_EQ (slot.effect->getPlugin(), nullptr);

    deliver();
    EXPECT_EQ (bridge.created, 1);
    ASSERT_NE (nativeIn (slot), nullptr);
    EXPECT_EQ (nativeIn (slot)->pluginType, 2);
    EXPECT_TRUE (slot.effect->isNativeEffect());
    // One living effect, together with one creation, rules out that the first request was built
    // and then replaced.
    EXPECT_EQ (FakeNativeEffect::alive().load(), 1);
}

TEST_F (SlotStateMachine, ADescriptionWithoutNameIsIgnored)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    ChangeCounter counter;
    slot.addChangeListener (&counter);

    juce::PluginDescription unnamed = native (1);
    // Only the name is cleared. The rest remains a usable native description, so the missing name
    // alone must cause the refusal.
    unnamed.name = {};
    slot.loadPlugin (unnamed, true);
    deliver();

    EXPECT_EQ (counter.count, 0);
    // 0 is the uniqueId of a default PluginDescription: the slot did not record the request
    // either.
    EXPECT_EQ (slot.getDescription().uniqueId, 0);
    EXPECT_EQ (bridge.created, 0);
    // The counter is declared after the host and is destroyed before it, so it has to leave the
    // slot's listener list first.
    slot.removeChangeListener (&counter);
}

// Loads the same description three times into one slot: fresh, with a saved tree, and as a reset.
// The effect pointer taken after the first load is compared after each later one, and
// defaultPresetLoads goes 1, 1, 2.
TEST_F (SlotStateMachine, ResetTrueKeepsTheEffectAndLoadsItsDefaultPresetResetFalseReappliesTheSlotTree)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    auto& node = *slot.effect;

    auto d = native (3);
    slot.loadPlugin (d, true); // a fresh choice: no saved values
    deliver();
    auto* effect = nativeIn (slot);
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (effect->defaultPresetLoads, 1);
    EXPECT_EQ (node.enabledParam.getName (100), "Enabled") << "the slot switch is the effect's own";

    // A saved slot: Mix 40 %, live, and the effect's own state "AB CD" (blanks ignored).
    node.stateTree = savedSlotTree (node, 40.0f, true, "41 42 43");
    slot.loadPlugin (d, false);
    deliver();
    EXPECT_EQ (nativeIn (slot), effect) << "the same effect stays";
    EXPECT_FLOAT_EQ (node.mixParam.getCurrentValue(), 40.0f);
    EXPECT_FLOAT_EQ (effect->mixParam.getCurrentValue(), 40.0f) << "Mix is linked to the effect's Mix";
    EXPECT_EQ (node.liveParam.getCurrentValue(), 1.0f);
    EXPECT_EQ (node.enabledParam.midiMode, 2);
    // The hex bytes 41, 42 and 43 are the characters A, B and C.
    EXPECT_EQ (effect->restoredState, "ABC");
    // Still 1: a load with a saved tree must not put the default preset over the restored state.
    EXPECT_EQ (effect->defaultPresetLoads, 1);

    // Reset: the instance stays, the tree goes, "enabled" is on and the default preset loads.
    node.enabledParam.updateValue (0.0f, false, 0.0);
    slot.loadPlugin (d, true);
    // Checked before deliver(), because loadPlugin itself drops the tree and switches the slot on.
    // Only the preset load waits for the message.
    EXPECT_FALSE (node.stateTree.isValid());
    EXPECT_EQ (node.enabledParam.getCurrentValue(), 1.0f);
    deliver();
    EXPECT_EQ (nativeIn (slot), effect);
    EXPECT_EQ (effect->defaultPresetLoads, 2);
    EXPECT_EQ (bridge.created, 1);
}

TEST_F (SlotStateMachine, EmptyingAnEmptySlotDoesNothingEmptyingALoadedOneRenamesItsParameters)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    ChangeCounter counter;
    slot.addChangeListener (&counter);

    slot.removePlugin();
    // Gives a posted change the chance to arrive; without it a count of zero would prove nothing.
    deliver();
    EXPECT_EQ (counter.count, 0);
    EXPECT_FALSE (slot.removalPending);

    auto d = native (1);
    slot.loadPlugin (d, true);
    deliver();
    ASSERT_NE (nativeIn (slot), nullptr);
    EXPECT_EQ (slot.params[0]->getName (100), "Gain") << "the FX parameters mirror the node's";

    slot.removePlugin();
    // Removal has two stages: the call marks it pending and switches the slot off at once, and the
    // delivered message takes the plug-in out and clears the mark.
    EXPECT_TRUE (slot.removalPending);
    EXPECT_EQ (slot.effect->enabledParam.getCurrentValue(), 0.0f);
    deliver();

    EXPECT_EQ (slot.effect->getPlugin(), nullptr);
    // The effect must be destroyed, not just detached from the slot.
    EXPECT_EQ (FakeNativeEffect::alive().load(), 0);
    EXPECT_FALSE (slot.removalPending);
    EXPECT_TRUE (slot.effect->pluginIdentifier.isEmpty());
    EXPECT_FALSE (slot.effect->enabledParam.isEnabled());
    // An assertion and not an expectation, since the loop below indexes ten parameters.
    ASSERT_GE (slot.params.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        // The names run from "p.0" to "p.9", with range 0 to 1 and no label, so nothing of the
        // removed effect's "Gain" remains.
        EXPECT_EQ (slot.params[i]->getName (100), "p." + juce::String (i));
        EXPECT_EQ (slot.params[i]->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (slot.params[i]->getNormalisableRange().end, 1.0f);
        EXPECT_TRUE (slot.params[i]->getLabel().isEmpty());
    }
    EXPECT_EQ (host.getControlParameterName (2000), "hmmm");

    // A second emptying finds nothing to do.
    const int before = counter.count;
    slot.removePlugin();
    deliver();
    EXPECT_EQ (counter.count, before);
    slot.removeChangeListener (&counter);
}

TEST_F (SlotStateMachine, AnInternalTypeTheFactoryDoesNotKnowChangesNothing)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    auto d = native (1);
    slot.loadPlugin (d, true);
    deliver();
    auto* effect = nativeIn (slot);

    // The request has a name, so it is not dropped like a nameless one. It gets as far as the
    // refresh, where the loaded effect must survive.
    auto unknown = native (42);
    slot.loadPlugin (unknown, true);
    deliver();
    EXPECT_EQ (nativeIn (slot), effect);
}

TEST_F (SlotStateMachine, ANativeRequestWithoutTypeEmptiesTheSlotAndKeepsScannedPlugins)
{
    auto scanned = addFake ("scanned", plainScript (2));
    // Stops after the first native entry: the final count expects exactly one to come back.
    for (auto& t : data().knownPluginList.getTypes())
        if (t.category == "Native")
        {
            data().knownPluginList.removeType (t); // a catalogue entry went missing
            break;
        }
    // Taken after the removal, so it includes the scanned plug-in and lacks one native entry.
    const int withScan = data().knownPluginList.getNumTypes();

    EffectsHost host;
    auto& slot = *host.getSlot (0);
    auto d = native (1);
    slot.loadPlugin (d, true);
    deliver();
    ASSERT_NE (nativeIn (slot), nullptr);

    juce::PluginDescription none;
    // A name is needed, or the request would be ignored before it reached the slot. The type is
    // left at its default.
    none.name = "none";
    none.category = "Native";
    slot.loadPlugin (none, false);
    deliver();

    EXPECT_EQ (slot.effect->getPlugin(), nullptr);
    EXPECT_NE (data().knownPluginList.getTypeForIdentifierString (scanned.createIdentifierString()), nullptr)
        << "the user's scanned plug-ins stay in the list";
    EXPECT_EQ (data().knownPluginList.getNumTypes(), withScan + 1) << "the missing catalogue entry is back";
}

TEST_F (SlotStateMachine, LiveModeSwitchesTheLookAndMidiModeOfEnabledAndNeverLeavesASlotOff)
{
    struct Case
    {
        const char* what;
        bool liveBefore;
        float enabledBefore;
        bool live;
        float enabledAfter;
        int midiMode;
        juce::Colour colour;
    };
    // Each row sets a starting state, calls setLiveMode once and lists the outcome. In the second
    // row a live slot with its switch at 0 leaves live mode and must end with the switch at 1 and
    // midiMode 1.
    const std::vector<Case> cases {
        { "entering live mode", false, 1.0f, true, 1.0f, 2, PluginEffect::liveColour() },
        { "a switched-off live slot leaving live mode is switched on", true, 0.0f, false, 1.0f, 1, PluginEffect::enabledColour() },
        { "a slot that was not live keeps its switch", false, 0.0f, false, 0.0f, 1, PluginEffect::enabledColour() },
    };

    EffectsHost host;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& node = *host.getSlot (0)->effect;
        node.setLiveMode (c.liveBefore);
        // Set after setLiveMode, which can itself turn the switch on, as the second row shows.
        node.enabledParam.updateValue (c.enabledBefore, false, 0.0);

        node.setLiveMode (c.live);
        EXPECT_EQ (node.liveParam.getCurrentValue(), c.live ? 1.0f : 0.0f);
        EXPECT_EQ (node.enabledParam.getCurrentValue(), c.enabledAfter);
        EXPECT_EQ (node.enabledParam.midiMode, c.midiMode);
        EXPECT_EQ (node.enabledParam.getValueObject()->colour, c.colour);
    }
    EXPECT_EQ (PluginEffect::enabledColour(), juce::Colours::gold.withAlpha ((juce::uint8) 0x80));
    EXPECT_EQ (PluginEffect::liveColour(), juce::Colours::lightblue);

    // Moving "Live" itself puts the slot in live mode once the message arrives.
    auto& node = *host.getSlot (0)->effect;
    // The last row left live mode off with midiMode 1, so the 2 below can only come from this
    // move.
    node.liveParam.updateValue (1.0f, true, 0.0);
    deliver();
    EXPECT_EQ (node.enabledParam.midiMode, 2);
}

// A refresh that finds the slot held by the audio thread neither waits for it nor skips the
// slot's saved values: they follow as soon as the slot is free.
TEST_F (SlotStateMachine, ASlotTreeThatMeetsTheSlotHeldByTheAudioThreadIsAppliedOnceItIsFree)
{
    auto external = addFake ("held", plainScript (2));
    struct Case
    {
        const char* what;
        juce::PluginDescription description;
    };
    for (const auto& c : { Case { "an internal effect", native (5) }, Case { "an external plug-in", external } })
    {
        SCOPED_TRACE (c.what);
        EffectsHost host;
        auto& slot = *host.getSlot (0);
        auto& node = *slot.effect;
        auto d = c.description;
        slot.loadPlugin (d, true);
        // Called directly instead of through deliver(), so that the refresh runs on this thread at
        // a known moment.
        slot.applyPendingRequest();
        auto* plugin = node.getPlugin();
        ASSERT_NE (plugin, nullptr);
        // Looks the plug-in up afresh at each call and reads the state from whichever of the two
        // kinds the slot holds.
        auto restoredState = [&] {
            if (auto* fake = fakeIn (slot))
                return fake->restoredState;
            return nativeIn (slot)->restoredState;
        };

        // The audio thread is in the slot's block while the slot is refreshed with a saved tree.
        std::atomic<bool> held { false }, release { false };
        // Plays the audio thread: it takes slotLock, reports that through held, and keeps the lock
        // until release is set.
        std::thread audio ([&] {
            const juce::ScopedLock sl (node.slotLock);
            held = true;
            while (! release)
                juce::Thread::sleep (1);
        });
        // Without this wait the refresh could run before the lock is taken, and the test would
        // pass without any contention.
        ASSERT_TRUE (testing_support::waitFor ([&] { return held.load(); }));
        node.stateTree = savedSlotTree (node, 40.0f, false, "41 42 43");
        const auto started = juce::Time::getMillisecondCounter();
        slot.loadPlugin (d, false);
        slot.applyPendingRequest();
        // The subtraction is unsigned, so it stays right even if the millisecond counter wraps in
        // between.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u) << "the message thread did not wait";
        // The lock is still held, so the saved state must not have reached the plug-in yet.
        EXPECT_EQ (restoredState(), "");

        release = true;
        audio.join();
        // Polled, since the test demands that the values follow the release but not at which
        // moment.
        ASSERT_TRUE (testing_support::waitFor ([&] { return restoredState() == "ABC"; }));
        EXPECT_EQ (node.getPlugin(), plugin) << "the same instance";
        EXPECT_FLOAT_EQ (node.mixParam.getCurrentValue(), 40.0f);
    }
}
