// The rack's scene: the chain node, slot states as hex text, control points and their colours,
// values from a state or preset checked, and the whole state through the host's calls.
#include "RackFixtures.h"

#include <thread>

using namespace rack_test;
using CP = BrimvaleProcessor::ControlPoint;

// Each byte becomes two lower-case digits, zeros included, with one space between bytes and none
// at the ends; an empty block gives an empty text.
TEST (SceneText, StateBlocksAsHexText)
{
    const juce::uint8 one[] = { 0x0a };
    const juce::uint8 two[] = { 0x00, 0xff };
    EXPECT_EQ (BrimvaleProcessor::toHexText (juce::MemoryBlock (one, 1)), "0a");
    EXPECT_EQ (BrimvaleProcessor::toHexText (juce::MemoryBlock (two, 2)), "00 ff");
    EXPECT_EQ (BrimvaleProcessor::toHexText (juce::MemoryBlock()), "");
}

TEST (SceneText, ColoursAsLowerCaseArgbWithoutLeadingZeros)
{
    struct Case
    {
        juce::uint32 argb;
        const char* text;
    };
    // Unlike the slot state text, colours lose their leading zeros: alpha 0 turns 0x0000ff00 into
    // "ff00". Reading must restore the full ARGB value from the short text.
    for (auto c : { Case { 0xff00ff00, "ff00ff00" }, Case { 0x0000ff00, "ff00" }, Case { 0x80123456, "80123456" } })
    {
        juce::ValueTree node ("ControlPoint0");
        BrimvaleProcessor::writeControlPoint (node, CP::defaultFor (0), juce::Colour (c.argb));
        EXPECT_EQ (node["color"].toString(), juce::String (c.text));

        CP p;
        juce::Colour back;
        BrimvaleProcessor::readControlPoint (node, p, back, CP::defaultFor (0));
        EXPECT_EQ (back.getARGB(), c.argb);
    }
}

TEST (SceneText, ControlPointValuesFromOutsideAreChecked)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* property;
        juce::var value;
        float CP::*coordinate;
        float expected;
    };
    // Finite values are limited to 0..1, while NaN and infinity give way to the matching
    // coordinate of the defaults passed as the last argument: for point 3, start_y is 0 and end_x
    // is 0.5.
    const Case coordinates[] = {
        { "start_x", 1.5, &CP::start_x, 1.0f },
        { "start_x", -0.2, &CP::start_x, 0.0f },
        { "start_y", nan, &CP::start_y, 0.0f }, // the default of point 3
        { "end_x", inf, &CP::end_x, 0.5f },
        { "end_y", 0.3, &CP::end_y, 0.3f },
    };
    for (const auto& c : coordinates)
    {
        juce::ValueTree node ("ControlPoint3");
        node.setProperty (c.property, c.value, nullptr);
        CP p = CP::defaultFor (3);
        // 0.9 equals neither expected start_x, so a read that left the current value alone would
        // fail both start_x rows.
        p.start_x = 0.9f;
        juce::Colour colour;
        BrimvaleProcessor::readControlPoint (node, p, colour, CP::defaultFor (3));
        EXPECT_FLOAT_EQ (p.*(c.coordinate), c.expected) << c.property << " " << c.value.toString();
    }

    struct IndexCase
    {
        int plug, param, plugOut, paramOut;
    };
    // plugIndex is limited to 0..11 and paramIndex to 0..49, each on its own: 4 with 1000000 keeps
    // slot 4 and gives parameter 49.
    for (auto c : { IndexCase { 2000000000, 3, 11, 3 }, IndexCase { -5, -1, 0, 0 }, IndexCase { 4, 1000000, 4, 49 } })
    {
        juce::ValueTree node ("ControlPoint0");
        node.setProperty ("plugIndex", c.plug, nullptr);
        node.setProperty ("paramIndex", c.param, nullptr);
        CP p;
        juce::Colour colour;
        BrimvaleProcessor::readControlPoint (node, p, colour, CP::defaultFor (0));
        EXPECT_EQ (p.plugIndex, c.plugOut);
        EXPECT_EQ (p.paramIndex, c.paramOut);
    }

    // Missing properties keep the current values (the coordinates are still limited).
    CP p = CP::defaultFor (5);
    // This and the next value differ from point 5's defaults, false and 1, so falling back to the
    // defaults for a missing property would show.
    p.invert = true;
    p.paramIndex = 7;
    juce::Colour colour (0xff123456);
    BrimvaleProcessor::readControlPoint (juce::ValueTree ("ControlPoint5"), p, colour, CP::defaultFor (5));
    EXPECT_TRUE (p.invert);
    EXPECT_EQ (p.paramIndex, 7);
    EXPECT_EQ (colour.getARGB(), 0xff123456u);
}

//==============================================================================
TEST_F (RackTest, SceneWritesTheChainAndTheControlPoints)
{
    auto& probe = installProbe (1);
    const juce::uint8 bytes[] = { 0x0a, 0x00, 0xff };
    probe.stateBytes = juce::MemoryBlock (bytes, 3);

    juce::ValueTree tree ("Brimvale");
    tree.appendChild (juce::ValueTree ("effectsChain"), nullptr); // an old chain node goes
    rack->saveScene (tree);
    // One effectsChain and eight control points; had the old chain node stayed, there would be
    // ten.
    EXPECT_EQ (tree.getNumChildren(), 9);

    auto effects = tree.getChildWithName ("effectsChain");
    EXPECT_EQ ((int) effects["numOfEffects"], chain().getNumSlots());
    EXPECT_EQ (effects.getNumChildren(), chain().getNumSlots());

    auto slot1 = effects.getChildWithName ("effect1");
    EXPECT_EQ (slot1["state"].toString(), "0a 00 ff");
    EXPECT_EQ (slot1["pluginName"].toString(), node (1).pluginIdentifier);
    EXPECT_TRUE (slot1.getChildWithName ("enabled").isValid());
    EXPECT_TRUE (slot1.getChildWithName ("Mix").isValid());
    EXPECT_TRUE (slot1.getChildWithName ("Live").isValid());
    EXPECT_TRUE (slot1.getChildWithName ("linkages").isValid());

    // An empty slot writes only its empty "linkages".
    auto slot3 = effects.getChildWithName ("effect3");
    ASSERT_EQ (slot3.getNumChildren(), 1);
    EXPECT_EQ (slot3.getChild (0).getType().toString(), "linkages");
    EXPECT_EQ (slot3.getNumProperties(), 0);

    auto cp2 = tree.getChildWithName ("ControlPoint2");
    EXPECT_EQ ((int) cp2["plugIndex"], 1);
    // Control parameters start at 5, so the colour of point 2 comes from parameter 7, whose value
    // object holds it.
    EXPECT_EQ (cp2["color"].toString(), juce::String::toHexString ((int) param (7).valueObject->colour.getARGB()));
}

// The cases run in turn on one rack, so the chain carries over: 4 slots through the first three,
// then 6, then 12. A count below 1 or a missing one is read as 1, and 13 is cut to 12.
TEST_F (RackTest, SceneNumberOfEffectsIsLimitedAndTheChainNeverShrinksNorEmptiesSlotsBeyondIt)
{
    struct Case
    {
        juce::var count;
        int slotsAfter;
        int slotsRead;
    };
    // The chain has four slots; a scene asks for 0, -3, nothing, 6 or 13.
    for (auto c : { Case { 0, 4, 1 }, Case { -3, 4, 1 }, Case { juce::var(), 4, 1 }, Case { 6, 6, 6 }, Case { 13, 12, 12 } })
    {
        // The probe in the last slot gives the first three cases something that must survive,
        // since only slot 0 is read there; in the last two cases it must be removed.
        installProbe (chain().getNumSlots() - 1);
        // These pointers are only compared, never dereferenced, because loadScene may have removed
        // the plug-in. They are collected before the chain grows, so held can be shorter than the
        // new chain; the cases that grow it read every slot and so never index held.
        std::vector<juce::AudioPluginInstance*> held;
        for (int s = 0; s < chain().getNumSlots(); ++s)
            held.push_back (node (s).getPlugin());

        juce::ValueTree tree ("Brimvale");
        juce::ValueTree effects ("effectsChain");
        if (! c.count.isVoid())
            effects.setProperty ("numOfEffects", c.count, nullptr);
        tree.appendChild (effects, nullptr);
        rack->loadScene (tree);
        pump (20);
        EXPECT_EQ (chain().getNumSlots(), c.slotsAfter) << c.count.toString();
        // Every slot the scene counts, but holds no plug-in for, is emptied; the slots beyond
        // its count keep what they hold.
        for (int s = 0; s < chain().getNumSlots(); ++s)
        {
            if (s < c.slotsRead)
                EXPECT_EQ (node (s).getPlugin(), nullptr) << s;
            else
                EXPECT_EQ (node (s).getPlugin(), held[(size_t) s]) << s;
        }
    }
}

// Two flags order the threads: the holder sets locked once it owns slot 0's lock, and the main
// thread then sets saving, which starts the holder's 300 ms. Without the wait for locked,
// saveScene could take the lock first and no delay would be measured.
TEST_F (RackTest, SceneReadsEachSlotUnderItsSlotLock)
{
    installProbe (0);
    // The lock is held for 300 ms from the moment the save begins, however late it gets there.
    std::atomic<bool> locked { false }, saving { false };
    std::thread holder ([&] {
        const juce::ScopedLock sl (node (0).slotLock);
        locked = true;
        while (! saving)
            juce::Thread::yield();
        juce::Thread::sleep (300);
    });
    while (! locked)
        juce::Thread::yield();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    saving = true;
    juce::ValueTree tree ("Brimvale");
    rack->saveScene (tree);
    // 200 ms leaves room for timing error below the 300 ms hold. A failed EXPECT still goes on to
    // join(), which must run, since destroying a joinable std::thread ends the program.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 200.0);
    holder.join();
}

TEST_F (RackTest, StateRoundTripRestoresSlotsAndControlPoints)
{
    // A chain with a catalogue effect in slot 2 and changed control points.
    juce::PluginDescription gain;
    for (const auto& d : rack->sharedData->knownPluginList.getTypes())
        if (d.name == "Gain")
            gain = d;
    ASSERT_TRUE (gain.name.isNotEmpty());
    node (2).setLiveMode (false);
    chain().getSlot (2)->loadPlugin (gain, true);
    ASSERT_TRUE (waitFor ([&] { return node (2).getPlugin() != nullptr; }));

    rack->controlPoints[6]->start_x = 0.25f;
    rack->controlPoints[6]->invert = true;
    // Parameter 11 belongs to point 6 (11 - 5), the same point that is changed above.
    param (11).valueObject->colour = juce::Colour (0xff00ff00);

    juce::MemoryBlock block;
    rack->getStateInformation (block);

    auto other = std::make_unique<EffectInstance<BrimvaleProcessor>>();
    other->setAsMasterProcessor (true);
    pump (50);
    // The second rack finishes its own start-up loading before the state arrives, so the later
    // wait is for the restored plug-in.
    waitFor ([&] { return ! other->isLoading(); });
    other->setStateInformation (block.getData(), (int) block.getSize());
    pump (50);
    ASSERT_TRUE (waitFor ([&] { return ! other->isLoading() && other->chain().getSlot (2)->effect->getPlugin() != nullptr; }));
    pump (50);

    EXPECT_EQ (other->chain().getSlot (2)->effect->getPlugin()->getName(), "Gain");
    EXPECT_FLOAT_EQ (other->controlPoints[6]->start_x, 0.25f);
    EXPECT_TRUE (other->controlPoints[6]->invert);
    EXPECT_EQ (other->getControlParameter (11)->valueObject->colour.getARGB(), 0xff00ff00u);

    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_TRUE (again == block);
    // Only on a mismatch are both states written out as XML, stateA from the first rack and stateB
    // from the restored one, so that they can be compared as text.
    if (! (again == block))
    {
        auto a = juce::ValueTree::readFromData (block.getData(), block.getSize());
        auto b = juce::ValueTree::readFromData (again.getData(), again.getSize());
        juce::File (juce::String (BRIMVALE_BINARY_DIR) + "/stateA.xml").replaceWithText (a.toXmlString());
        juce::File (juce::String (BRIMVALE_BINARY_DIR) + "/stateB.xml").replaceWithText (b.toXmlString());
    }
}

TEST_F (RackTest, ControlPointWithoutLengthGivesNoNaN)
{
    juce::ValueTree tree ("Brimvale");
    rack->saveScene (tree);
    auto cp0 = tree.getChildWithName ("ControlPoint0");
    cp0.setProperty ("end_x", 0.0, nullptr);
    cp0.setProperty ("end_y", 1.0, nullptr); // start (0, 1) equals the end
    // NaN is replaced by point 0's default start_y, 1, so start and end both lie at (0, 1) and the
    // length between them is zero.
    cp0.setProperty ("start_y", std::numeric_limits<double>::quiet_NaN(), nullptr);
    rack->loadScene (tree);
    pump (20);

    for (float x : { 0.0f, 0.3f, 1.0f })
    {
        param (3).setValueNotifyingHost (x);
        param (4).setValueNotifyingHost (0.0f);
        const float v = rack->calculate_CP_Value (0);
        EXPECT_TRUE (std::isfinite (v));
        // With Y at 0 and no length to scale by, the value is a step: 1 at X 0, and 0 at X 0.3 and
        // 1.
        EXPECT_FLOAT_EQ (v, x == 0.0f ? 1.0f : 0.0f);
    }
}
