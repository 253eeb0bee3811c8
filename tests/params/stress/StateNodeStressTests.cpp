// A parameter's state node belongs to the message thread: a load on the load-save thread hands
// the node it read over instead of replacing it under the message thread's writes.
#include "../TestEffect.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace params_test;

namespace
{
juce::ValueTree sceneWithValue (const juce::String& id, double value, int tag)
{
    juce::ValueTree scene ("scene");
    juce::ValueTree node (juce::Identifier { id });
    node.setProperty ("value", value, nullptr);
    node.setProperty ("tag", tag, nullptr);
    scene.appendChild (node, nullptr);
    return scene;
}

void loadOnOtherThread (MidiParam& p, const juce::ValueTree& scene)
{
    std::thread loader ([&] { p.loadScene (scene); });
    loader.join();
}

/** Runs every mailbox entry waiting now: once the threads that posted them have ended, all
    they handed to the message thread has arrived when this returns. */
void deliverMailbox()
{
    juce::SharedResourcePointer<MessageThreadMailbox>()->drain();
}
} // namespace

TEST (ParameterStateNode, ALoadOffTheMessageThreadHandsItsNodeOverInsteadOfReplacingIt)
{
    TestEffect fx;
    auto* p = fx.add ("Level", { 0.0f, 100.0f });
    fx.registerParams();
    const auto before = p->paramState;

    loadOnOtherThread (*p, sceneWithValue ("Level", 40.0, 1));
    EXPECT_FALSE (p->paramState.hasProperty ("tag")) << "the load wrote the node on its own thread";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return (int) p->paramState["tag"] == 1; }));
    EXPECT_TRUE (p->paramState == before) << "the node keeps its identity; its contents change";

    // Two loads before the message thread looks: the later node is the one taken.
    loadOnOtherThread (*p, sceneWithValue ("Level", 10.0, 2));
    loadOnOtherThread (*p, sceneWithValue ("Level", 20.0, 3));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return (int) p->paramState["tag"] == 3; }));
    deliverMailbox();
    EXPECT_EQ ((int) p->paramState["tag"], 3);
}

TEST (ParameterStateNode, AValueWrittenAfterALoadOutlivesTheLoadsNode)
{
    TestEffect fx;
    auto* p = fx.add ("Level", { 0.0f, 100.0f });
    fx.registerParams();

    loadOnOtherThread (*p, sceneWithValue ("Level", 40.0, 1));
    p->updateValue (0.25f, false, 0.0); // on the message thread, before the hand-over is taken
    EXPECT_EQ ((int) p->paramState["tag"], 1);
    EXPECT_NEAR ((double) p->paramState["value"], 0.25, 1.0e-6);

    deliverMailbox(); // the load's node, handed over, may not replace the newer value
    EXPECT_NEAR ((double) p->paramState["value"], 0.25, 1.0e-6);
}

// Run under the thread-race detector: the load-save thread restores scenes while the message
// thread writes the node from value changes and delivers the mailbox.
TEST (ParameterStateNode, LoadsOnTheLoadSaveThreadWhileTheMessageThreadWritesTheNode)
{
    TestEffect fx;
    auto* p = fx.add ("Level", { 0.0f, 100.0f });
    p->saveScope = 2; // the node only: ranges stay as they are
    fx.registerParams();

    constexpr int loads = 300;
    std::atomic<bool> done { false };
    std::thread loader ([&] {
        for (int i = 1; i <= loads; ++i)
            p->loadScene (sceneWithValue ("Level", (double) (i % 100), i));
        done = true;
    });

    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    juce::Random random (18);
    while (! done)
    {
        p->updateValue (random.nextFloat(), false, 0.0);
        mailbox->drain();
        EXPECT_TRUE (p->paramState.hasProperty ("value"));
    }
    loader.join();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return (int) p->paramState["tag"] == loads; }));
}
