// A damaged rack state is refused whole: the chain keeps its effects and the rack its state.
#include "RackFixtures.h"

using namespace rack_test;

namespace
{
// Looks an effect up by exact name. An unknown name gives a default description, whose empty name
// is what the fixture's setup asserts against.
juce::PluginDescription catalogueEntry (BrimvaleProcessor& rack, const juce::String& name)
{
    for (const auto& d : rack.sharedData->knownPluginList.getTypes())
        if (d.name == name)
            return d;
    return {};
}

// Reads a committed crash input of the given fuzz target from the source tree. A file that cannot
// be read leaves the block empty, and the test's size check stops on that instead of applying
// nothing.
juce::MemoryBlock load (const char* target, const char* name)
{
    juce::MemoryBlock block;
    juce::File (BRIMVALE_SOURCE_DIR).getChildFile ("tests/fuzz").getChildFile (target).getChildFile ("crashes").getChildFile (name).loadFileAsData (block);
    return block;
}
} // namespace

// Starts each test from a rack with two loaded effects and a snapshot of its state. Tests alter a
// copy of that snapshot, apply it as a restore, then compare the rack with what it was.
class DamagedRackState : public RackTest
{
protected:
    void SetUp() override
    {
        RackTest::SetUp();
        prepare (44100.0, 256);
        for (auto [slot, name] : { std::pair<int, const char*> { 0, "Gain" }, { 1, "BitCrusher" } })
        {
            auto d = catalogueEntry (*rack, name);
            ASSERT_TRUE (d.name.isNotEmpty()) << name;
            node (slot).setLiveMode (false);
            chain().getSlot (slot)->loadPlugin (d, true);
        }
        // Loading finishes later, so the snapshot has to wait for both effects. Taken earlier, it
        // could describe a rack still being filled, and later comparisons would fail for that
        // reason alone.
        ASSERT_TRUE (waitFor ([&] { return node (0).getPlugin() != nullptr && node (1).getPlugin() != nullptr; }));
        pump (100);
        waitFor ([&] { return ! rack->isLoading(); });
        rack->getStateInformation (before);
    }

    juce::MemoryBlock stateNow()
    {
        juce::MemoryBlock block;
        rack->getStateInformation (block);
        return block;
    }

    /** Applies the bytes as a host restore does and lets everything it would start finish. */
    void apply (const void* data, size_t size)
    {
        rack->setStateInformation (data, (int) size);
        testing_support::waitForLoads (*rack);
        pump (20);
    }

    // Processes one stereo block at a constant 0.25 and fails on the first NaN or infinity in
    // either channel. The level itself is not checked.
    bool processesCleanly()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        fill (buffer, 0.25f);
        juce::MidiBuffer midi;
        rack->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
        return true;
    }

    // Serves both as the source of the damaged inputs and as the reference that the state is
    // compared with afterwards.
    juce::MemoryBlock before;
};

TEST_F (DamagedRackState, TruncationsAndHostileCountsLeaveTheStateAndTheEffectsAsTheyWere)
{
    // Kept only to compare addresses: an effect removed and loaded again would show up as a
    // different instance even if its settings matched.
    auto* gain = node (0).getPlugin();
    auto* crusher = node (1).getPlugin();

    struct Case
    {
        juce::String what;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    // Runs from 1/16 to 15/16, so no case is the whole state. A state of 1600 bytes would be cut
    // to 100, 200 and so on up to 1500 bytes.
    for (int k = 1; k < 16; ++k)
        cases.push_back ({ "cut at " + juce::String (k) + "/16", juce::MemoryBlock (before.getData(), before.getSize() * (size_t) k / 16) });
    cases.push_back ({ "14-byte property count", load ("rack_state", "hang-14-byte-property-count") });
    cases.push_back ({ "19-byte child count", load ("rack_state", "alloc-19-byte-child-count") });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_GT (c.bytes.getSize(), 0u);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        apply (c.bytes.getData(), c.bytes.getSize());
        // The limit also covers the wait for loads and the message pumping in apply, so it catches
        // a hang, not a small slowdown.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
        EXPECT_EQ (node (0).getPlugin(), gain);
        EXPECT_EQ (node (1).getPlugin(), crusher);
        EXPECT_TRUE (stateNow() == before);
        EXPECT_TRUE (processesCleanly());
    }
}

TEST_F (DamagedRackState, AnEffectCountBelowTheChainLeavesTheSlotsBeyondItAlone)
{
    auto* crusher = node (1).getPlugin();
    auto tree = juce::ValueTree::readFromData (before.getData(), before.getSize());
    ASSERT_TRUE (tree.isValid());
    // Only the count changes, from the outside: slot 0 is still below it, slot 1 is not.
    tree.getChildWithName ("effectsChain").setProperty ("numOfEffects", 1, nullptr);
    juce::MemoryBlock fewer;
    {
        // The inner scope ends the stream before the block is read, because the stream trims the
        // block to the bytes written when it is destroyed.
        juce::MemoryOutputStream out (fewer, false);
        tree.writeToStream (out);
    }

    apply (fewer.getData(), fewer.getSize());
    pump (100);
    EXPECT_EQ (chain().getNumSlots(), 4);
    ASSERT_NE (node (0).getPlugin(), nullptr);
    // Slot 0 is checked by name, not by address, so a fresh instance of the same effect passes
    // too.
    EXPECT_EQ (node (0).getPlugin()->getName(), "Gain");
    EXPECT_EQ (node (1).getPlugin(), crusher); // neither emptied nor loaded again
    EXPECT_TRUE (processesCleanly());
}
