/*
 * Checks the effect chain an effect owns once it is made master: how it is created, how it fills
 * and grows, and which play head its plug-ins get. Each test makes a local effect the master and
 * then works on the host that getExistingEffectsHost returns. Plug-in loads are followed by a
 * spell of message pumping, and slots are inspected only after that.
 */
#include "FrameworkFixtures.h"

#include "shell/EffectHost.h"
#include "shell/NativePlugins.h"
#include "shell/PluginEffects.h"
#include "support/MessageLoop.h"

using namespace framework_test;

namespace
{
struct MasterChain : public ::testing::Test
{
    // Built before the test body and destroyed after it, so it outlives the effects a test creates
    // locally.
    testing_support::TestPlatform platform;

    static juce::PluginDescription gainDescription()
    {
        for (const auto& entry : NativePlugins::entries())
            if (entry.type == 40)
                return NativePlugins::describe (entry);
        return {};
    }

    // The null checks run from slot to effect to plug-in, so an absent slot or an empty one gives
    // false.
    static bool holdsPlugin (EffectsHost& host, int s)
    {
        auto* slot = host.getSlot (s);
        return slot != nullptr && slot->effect != nullptr && slot->effect->getPlugin() != nullptr;
    }
};
} // namespace

TEST_F (MasterChain, TheMasterGetsOneChainOfFourSlots)
{
    EffectInstance<TestEffect> e;
    EXPECT_EQ (e.getExistingEffectsHost(), nullptr);
    e.setAsMasterProcessor (false); // the argument is not used
    EXPECT_TRUE (e.isMasterProcessor());
    auto* host = e.getExistingEffectsHost();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getNumSlots(), 4);
    EXPECT_EQ (host->displayName.toString(), "FXHost");
    EXPECT_EQ (host->chainName, "Effects Host");
    EXPECT_EQ (host->getSlot (0)->hostName, "FXHost");

    e.setAsMasterProcessor (true);
    EXPECT_EQ (e.getExistingEffectsHost(), host); // no second chain
    EXPECT_EQ (e.getEffectsHost(), host);
    waitForLoadSave (e);
}

TEST_F (MasterChain, LoadEffectFillsTheFirstEmptySlotThenAppendsOne)
{
    EffectInstance<TestEffect> e;
    e.setAsMasterProcessor (true);
    waitForLoadSave (e);
    auto& host = *e.getExistingEffectsHost();

    auto load = [&] { return e.loadEffect (std::make_unique<juce::PluginDescription> (gainDescription())); };
    auto settle = [] { testing_support::pumpMessages (100); };

    ASSERT_TRUE (load());
    settle();
    ASSERT_TRUE (load());
    settle();
    auto d = gainDescription();
    // Bypasses loadEffect to leave a gap: with 0, 1 and 3 full, the next load must take 2 rather
    // than append.
    host.getSlot (3)->loadPlugin (d, false);
    settle();
    ASSERT_TRUE (holdsPlugin (host, 0));
    ASSERT_TRUE (holdsPlugin (host, 1));
    ASSERT_FALSE (holdsPlugin (host, 2));
    ASSERT_TRUE (holdsPlugin (host, 3));

    ASSERT_TRUE (load());
    settle();
    EXPECT_TRUE (holdsPlugin (host, 2));
    EXPECT_EQ (host.getNumSlots(), 4);

    // No slot is empty now, so the chain grows from 4 to 5 and the plug-in lands at index 4.
    ASSERT_TRUE (load());
    settle();
    EXPECT_EQ (host.getNumSlots(), 5);
    EXPECT_TRUE (holdsPlugin (host, 4));

    // A chain change hands every loaded slot plug-in the master's own transport, which follows
    // the master's play head.
    FixedPlayHead head;
    e.setPlayHead (&head);
    // Called directly, not through a change message, so the checks below need no pumping.
    e.changeListenerCallback (&host);
    EXPECT_EQ (host.getSlot (2)->effect->getPlugin()->getPlayHead(), &e.getTransport());
    EXPECT_EQ (&dynamic_cast<InternalPlugin*> (host.getSlot (2)->effect->getPlugin())->getTransport(), &e.getTransport());
}
