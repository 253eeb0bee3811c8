/*
 * Checks how an effect's state is written to a memory block and read back, whether by a host, as a
 * preset, through a parent's tree or from the older XML form. The usual path is to fill a source
 * effect, take its bytes with stateOf, hand them to a second instance, wait with waitForLoadSave
 * and compare parameters, scene and trees. The wait matters because a load can go on in a
 * load-save thread after the call that started it has returned. The sceneLoads counter tells a
 * state that was applied from one that was refused.
 */
#include "FrameworkFixtures.h"
#include "support/MessageLoop.h"

#include <thread>

using namespace framework_test;

namespace
{
struct StateBlock : public ::testing::Test
{
    // Fixture members are built before a test's body runs and destroyed after its locals, so the
    // platform outlives the effects a test creates on its stack.
    testing_support::TestPlatform platform;

    static juce::MemoryBlock stateOf (InternalPlugin& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** Sets the three own parameters, Enabled and Volume to recognisable values. */
    static void setValues (TestEffect& e, float base)
    {
        // A base of 3 gives 3, 4 and 5. The values differ, so a parameter that is mixed up with
        // its neighbour or not restored shows.
        for (int i = 0; i < 3; ++i)
            e.param (i).valueObject->setValue (base + (float) i);
        // An Enabled that no state has touched reads 1 in the master test below, so 0 tells a
        // restored value from one left alone.
        e.enabledParam.valueObject->setValue (0.0f);
        e.audioNode.volumeParam->valueObject->setValue (-12.0f);
    }
};
} // namespace

TEST_F (StateBlock, WrittenTwiceGivesIdenticalBytesAndReplacesTheBlock)
{
    EffectInstance<TestEffect> e;
    setValues (e, 3.0f);
    auto first = stateOf (e);
    auto second = stateOf (e);
    // Two empty blocks would compare equal as well, so the size is checked first.
    EXPECT_GT (first.getSize(), 0u);
    EXPECT_EQ (first, second);

    // The block's old contents are replaced, not appended to.
    juce::MemoryBlock reused ("junk that must go away", 22);
    e.getStateInformation (reused);
    // Comparing whole blocks covers their size too, so any of the 22 old bytes left before or
    // after the state would fail here.
    EXPECT_EQ (reused, first);

    // The tree is typed after the effect's name without blanks.
    auto tree = juce::ValueTree::readFromData (first.getData(), first.getSize());
    EXPECT_EQ (tree.getType().toString(), "TestEffect");
    EXPECT_TRUE (tree.getChildWithName ("session").isValid());
    EXPECT_EQ (tree["extra"].toString(), "scene data");
}

TEST_F (StateBlock, HostRestoreKeepsTheSessionAndAPresetDropsIt)
{
    struct Case
    {
        const char* what;
        bool keepSession;
        float expected[3];
    };
    // Both cases load bytes saved from 3, 4 and 5. A 0 marks a parameter the load leaves out: the
    // host restore brings back 3 and 4 but not 5, the preset load just 3.
    const Case cases[] = {
        // save scope 0 always, 1 only with a session, 2 never from a state
        { "host restore", true, { 3.0f, 4.0f, 0.0f } },
        { "preset load", false, { 3.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EffectInstance<TestEffect> source;
        setValues (source, 3.0f);
        auto block = stateOf (source);

        EffectInstance<TestEffect> target;
        // The block is written the same way in both cases, session child included, so this flag
        // decides what is kept, not the content.
        target.setStateFromData (block.getData(), (int) block.getSize(), c.keepSession);
        ASSERT_TRUE (waitForLoadSave (target));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (valueOf (target.param (i)), c.expected[i], 1e-5) << "parameter " << i;

        EXPECT_EQ (valueOf (target.enabledParam), 0.0f); // applied on every effect but the master
        EXPECT_NEAR (valueOf (*target.audioNode.volumeParam), -12.0f, 1e-4);
        EXPECT_EQ (target.loadedScene.toString(), "scene data");
        EXPECT_EQ (target.getStateTree().getChildWithName ("session").isValid(), c.keepSession);
        EXPECT_TRUE (target.isStateRequested());

        // The host hears of the loaded values after the load; that does not make the freshly
        // loaded state "changed", but the user's next move does.
        testing_support::pumpMessages (100);
        // Read after the message loop has run, since a late notification could otherwise mark the
        // effect dirty unnoticed.
        EXPECT_FALSE (target.isDirty());
        target.param (0).updateValue (0.9f, true, 0.0);
        testing_support::pumpMessages (100);
        EXPECT_TRUE (target.isDirty());
    }
}

TEST_F (StateBlock, TheMasterWritesItsEnabledButDoesNotApplyIt)
{
    EffectInstance<TestEffect> source;
    source.enabledParam.valueObject->setValue (0.0f);
    auto block = stateOf (source);

    EffectInstance<TestEffect> master;
    master.setAsMasterProcessor (true);
    waitForLoadSave (master);
    master.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (waitForLoadSave (master));
    EXPECT_EQ (valueOf (master.enabledParam), 1.0f);
    // One scene load shows that the block was applied, so the Enabled of 1 comes from skipping
    // that one value, not from refusing the whole state.
    EXPECT_EQ (master.sceneLoads.load(), 1);
}

TEST_F (StateBlock, TheMastersHostRestoreIsWholeWhenItReturnsAndDropsHostWritesMadeMeanwhile)
{
    EffectInstance<TestEffect> source;
    setValues (source, 3.0f);
    const auto block = stateOf (source);

    EffectInstance<TestEffect> master;
    master.setAsMasterProcessor (true);
    ASSERT_TRUE (waitForLoadSave (master));
    // The host's audio thread writes a parameter while the restore runs (after the parameters,
    // during the scene).
    master.duringSceneLoad = [&] { std::thread host ([&] { master.param (0).setValueNotifyingHost (0.9f); }); host.join(); };
    // Called on the test's own thread, where the master finishes the restore before returning. The
    // checks below therefore come without waitForLoadSave; adding one would hide a restore that
    // ends late.
    master.setStateInformation (block.getData(), (int) block.getSize());
    master.duringSceneLoad = nullptr;

    EXPECT_FALSE (master.getLoadSaveThread().isThreadRunning());
    EXPECT_EQ (master.sceneLoads.load(), 1);
    // A write of 0.9 gives 9, as the last check of this test shows, so 3 means it was dropped. The
    // hook joins its thread, so the write is over before the scene load goes on.
    EXPECT_NEAR (valueOf (master.param (0)), 3.0f, 1e-5) << "the host's write during the restore";
    EXPECT_NEAR (valueOf (master.param (1)), 4.0f, 1e-5);
    EXPECT_NEAR (valueOf (*master.audioNode.volumeParam), -12.0f, 1e-4);
    EXPECT_FALSE (master.isLoading());

    master.param (0).setValueNotifyingHost (0.9f);
    EXPECT_NEAR (valueOf (master.param (0)), 9.0f, 1e-5) << "a host write after the restore";
}

TEST_F (StateBlock, AMastersHostRestoreFromAHostThreadRunsOnTheMessageThreadOrElseInTheBackground)
{
    EffectInstance<TestEffect> source;
    setValues (source, 3.0f);
    const auto block = stateOf (source);

    struct Case
    {
        const char* what;
        bool messageThreadRuns;
    };
    // A message thread that never takes the restore up (busy here, joining the host's thread)
    // holds the host for a few seconds; the state is then applied on the load-save thread.
    for (auto c : { Case { "the message thread runs", true }, Case { "the message thread is held up", false } })
    {
        SCOPED_TRACE (c.what);
        EffectInstance<TestEffect> master;
        master.setAsMasterProcessor (true);
        ASSERT_TRUE (waitForLoadSave (master));
        std::atomic<bool> onMessageThread { false };
        // The hook runs on whichever thread loads the scene, so it records where the restore was
        // carried out.
        master.duringSceneLoad = [&] { onMessageThread = juce::MessageManager::existsAndIsCurrentThread(); };

        std::atomic<bool> returned { false };
        std::atomic<int> scenesAtReturn { -1 };
        std::thread host ([&] {
            master.setStateInformation (block.getData(), (int) block.getSize());
            // Sampled on the host's thread as soon as the call returns: 1 means the scene was
            // loaded by then, not some time later.
            scenesAtReturn = master.sceneLoads.load();
            returned = true;
        });
        // This wait lets messages be handled while the host's thread sits in its call. The other
        // case goes straight to join(), which handles none.
        if (c.messageThreadRuns)
            ASSERT_TRUE (waitFor ([&] { return returned.load(); }, 20000));
        host.join();

        if (c.messageThreadRuns)
        {
            EXPECT_EQ (scenesAtReturn.load(), 1);
            EXPECT_TRUE (onMessageThread.load());
        }
        else
        {
            // Here the call may return with the load still to finish, so the count is read after a
            // wait and scenesAtReturn is not checked.
            ASSERT_TRUE (waitForLoadSave (master));
            EXPECT_EQ (master.sceneLoads.load(), 1);
            EXPECT_FALSE (onMessageThread.load());
        }
        EXPECT_NEAR (valueOf (master.param (0)), 3.0f, 1e-5);
        // The hook refers to onMessageThread, which is declared after master and so destroyed
        // before it. Clearing the hook keeps it from outliving what it refers to.
        master.duringSceneLoad = nullptr;
    }
}

TEST_F (StateBlock, AcceptsTheLegacyBinaryXmlBlock)
{
    EffectInstance<TestEffect> source;
    setValues (source, 5.0f);
    auto tree = source.SaveVar (true);
    auto xml = tree.createXml();

    struct Case
    {
        const char* what;
        bool truncateLengthField; // the length field claims more bytes than the block holds
    };
    for (const auto& c : { Case { "exact length", false }, Case { "length beyond the block", true } })
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        // Stored low byte first, the number is 0x56, 0x43, 0x32, 0x21, which reads "VC2!" as in
        // the hand-made blocks of the next test.
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u);
        if (c.truncateLengthField)
        {
            const auto claimed = (juce::uint32) block.getSize() * 4;
            auto* bytes = static_cast<juce::uint8*> (block.getData());
            // Bytes 4 to 7 hold the text length, low byte first. A block of 300 bytes would claim
            // 1200, or 0x04B0, stored as B0 04 00 00, while its real size stays 300.
            for (int k = 0; k < 4; ++k)
                bytes[4 + k] = (juce::uint8) (claimed >> (8 * k));
        }

        EffectInstance<TestEffect> target;
        target.setStateInformation (block.getData(), (int) block.getSize());
        ASSERT_TRUE (waitForLoadSave (target));
        EXPECT_NEAR (valueOf (target.param (0)), 5.0f, 1e-5);
        EXPECT_NEAR (valueOf (target.param (1)), 6.0f, 1e-5);
    }
}

TEST_F (StateBlock, UnreadableBlocksChangeNothingButTheRequestedFlag)
{
    EffectInstance<TestEffect> target;
    target.param (0).valueObject->setValue (7.0f);

    const char eight[] = { 'V', 'C', '2', '!', 4, 0, 0, 0 }; // too short for the XML form
    // The header is consistent here: its length of 5 matches the five characters after the first 8
    // bytes, so it is the text itself that has to be rejected.
    const char xmlGarbage[] = { 'V', 'C', '2', '!', 5, 0, 0, 0, '<', 'x', 'x', '!', '>' };
    juce::MemoryBlock random (64);
    // The cast keeps the low byte, giving a fixed pattern that starts 11, 48, 85, 122. It does not
    // begin with the magic, and a failure can be repeated.
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) (i * 37 + 11);

    struct Case
    {
        const char* what;
        const void* data;
        int size;
    };
    const Case cases[] = {
        { "empty block", "", 0 },
        { "null data", nullptr, 12 },
        { "8 bytes starting with the magic", eight, 8 },
        { "XML that does not parse", xmlGarbage, (int) sizeof (xmlGarbage) },
        { "random bytes", random.getData(), (int) random.getSize() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The target is shared by all cases, so a flag left set by the previous block would hide
        // one that fails to set it.
        target.setStateRequested (false);
        target.setStateInformation (c.data, c.size);
        waitForLoadSave (target);
        EXPECT_TRUE (target.isStateRequested());
        EXPECT_EQ (valueOf (target.param (0)), 7.0f);
        EXPECT_EQ (target.sceneLoads.load(), 0);
    }
}

TEST_F (StateBlock, ATreeWithoutChildrenIsStoredButNotApplied)
{
    EffectInstance<TestEffect> target;
    juce::ValueTree bare ("TestEffect");
    bare.setProperty ("name", "Bare", nullptr);
    target.LoadVar (bare, true);
    waitForLoadSave (target);
    // ValueTree's == asks whether both refer to the same underlying tree, so an equal copy would
    // not pass.
    EXPECT_EQ (target.getStateTree(), bare);
    EXPECT_EQ (target.sceneLoads.load(), 0);
}

TEST_F (StateBlock, ChildEffectsRoundTripThroughTheirParent)
{
    EffectInstance<TestEffect> first, second;
    first.param (0).valueObject->setValue (1.0f);
    second.param (0).valueObject->setValue (2.0f);

    juce::ValueTree parent ("Composite");
    parent.appendChild (juce::ValueTree ("Other"), nullptr);
    // Each save puts the effect's tree at the front and replaces nothing: Other alone, then first
    // and Other, then second, first and Other.
    first.saveToTree (parent);
    second.saveToTree (parent); // stands first now
    ASSERT_EQ (parent.getNumChildren(), 3);
    EXPECT_EQ (parent.getChild (0).getType().toString(), "TestEffect");
    EXPECT_EQ (parent.getChild (2).getType().toString(), "Other");
    EXPECT_FALSE (parent.getChild (0).getChildWithName ("session").isValid());

    EffectInstance<TestEffect> restored;
    // Both saved children have the same type, and the one nearest the front is taken, so 2 is
    // expected and not 1.
    restored.loadFromTree (parent);
    ASSERT_TRUE (waitForLoadSave (restored));
    EXPECT_EQ (valueOf (restored.param (0)), 2.0f); // the child saved last

    // A parent without a child of the type still empties the meta and state trees.
    restored.getPresetMetaData().setProperty ("name", "Something", nullptr);
    juce::ValueTree empty ("Composite");
    restored.loadFromTree (empty);
    // The name set above makes the emptying visible. The type checks that follow show that valid,
    // empty trees remain.
    EXPECT_EQ (restored.getPresetMetaData().getNumProperties(), 0);
    EXPECT_EQ (restored.getPresetMetaData().getType().toString(), "meta");
    EXPECT_EQ (restored.getStateTree().getType().toString(), "state");
}

TEST_F (StateBlock, MetadataTravelsWithTheState)
{
    EffectInstance<TestEffect> source;
    source.getPresetMetaData().setProperty ("name", "Warm Pad", nullptr);
    source.getPresetMetaData().appendChild (juce::ValueTree ("asset"), nullptr);
    // With false the session child is left out, while the metadata's properties and children land
    // directly on the state's root.
    auto tree = source.SaveVar (false);
    EXPECT_EQ (tree["name"].toString(), "Warm Pad");
    EXPECT_TRUE (tree.getChildWithName ("asset").isValid());
    EXPECT_FALSE (tree.getChildWithName ("session").isValid());
    EXPECT_EQ (source.getCurrentPresetName(), "Warm Pad");
}

TEST_F (StateBlock, SavedRestoredAndSavedAgainGivesTheSameBytes)
{
    EffectInstance<TestEffect> source;
    setValues (source, 2.0f);
    auto saved = stateOf (source);

    EffectInstance<TestEffect> target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (waitForLoadSave (target));
    testing_support::pumpMessages (50);
    EXPECT_FALSE (target.isDirty()); // session knowledge, not written into the state
    // The source's third parameter holds 4, which a restore does not bring back, so equal bytes
    // also require that this value stays out of the block.
    EXPECT_EQ (stateOf (target), saved);
}

TEST_F (StateBlock, TruncatedAndScrambledBlocksNeverCrashOrHalfApply)
{
    EffectInstance<TestEffect> source;
    setValues (source, 4.0f);
    auto valid = stateOf (source);

    EffectInstance<TestEffect> target;
    juce::Random random (1234);
    // Lengths run 0, 23, 46 and so on, so the empty block comes first and cuts fall at many places
    // in the data.
    for (size_t length = 0; length < valid.getSize(); length += 23)
    {
        juce::MemoryBlock cut (valid.getData(), length);
        // About half of the cuts from 23 bytes up also get one byte overwritten. The fixed seed
        // makes each run damage the same places.
        if (length > 16 && random.nextBool())
            cut[(size_t) random.nextInt ((int) length)] = (char) random.nextInt (256);
        // One target takes the blocks in turn, so harm done by one would carry over to the next
        // and to the final whole block.
        target.setStateInformation (cut.getData(), (int) cut.getSize());
        ASSERT_TRUE (waitForLoadSave (target));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (std::isfinite (valueOf (target.param (i))));
    }

    // A whole block still applies afterwards.
    target.setStateInformation (valid.getData(), (int) valid.getSize());
    ASSERT_TRUE (waitForLoadSave (target));
    EXPECT_NEAR (valueOf (target.param (0)), 4.0f, 1e-5);
}
