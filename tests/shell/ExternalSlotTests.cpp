// External plug-ins in a chain slot: a real LV2 plug-in from the system's bundles, and scripted
// fakes where a fault must be provoked.
#include "ChainFixture.h"
#include "support/Lv2Lookup.h"

#include "platform/Platform.h"

#include <cmath>
#include <thread>

using namespace chain_test;

// The tests look at three layers: the plug-in instance, the slot's effect with its mirrored
// parameters, and the slot's own "FX" parameters that follow those. A load is followed by
// deliver() before its outcome is read.
class ExternalSlot : public ChainTest
{
protected:
    // Gives back the slot whether or not the load worked, so a test has to check fakeIn() or
    // getPlugin() before it relies on an instance. Calling it again with the same host and index
    // replaces the plug-in in that slot, which the tests on replacement make use of.
    PluginReferencer& loaded (EffectsHost& host, juce::PluginDescription d, int slot = 0)
    {
        // An index needs one slot more than its value, hence <=: index 0 needs one slot, and a
        // host that already has it gets no other.
        while (host.getNumSlots() <= slot)
            host.addEffect();
        auto& s = *host.getSlot (slot);
        s.loadPlugin (d, true);
        deliver();
        return s;
    }
};

TEST_F (ExternalSlot, ParametersAreMirroredWithANumericRangeOnlyWhenBothEndTextsAreAscendingNumbers)
{
    // One scripted parameter and what the slot should make of it. Where numeric is false, the
    // expected range is the plain 0..1 and the units are empty, whatever the script says.
    struct Case
    {
        ParamScript script;
        bool numeric;
        float lo, hi;
        const char* units;
    };
    // Each rejected row breaks the rule in its own way: no number at all, equal ends, falling
    // ends, an empty end, and exponent notation, which does not count as a number here although
    // 1e3 to 2e3 would ascend. A rejected range takes its unit with it: "Flat" has "Hz" but
    // expects an empty label.
    const std::vector<Case> cases {
        { { "Gain", "-60", "6", "dB", 0.9f, 0.3f }, true, -60.0f, 6.0f, "dB" },
        { { "Switch", "Off", "On", "", 0.0f, 1.0f }, false, 0.0f, 1.0f, "" },
        { { "Flat", "10", "10", "Hz", 0.0f, 0.25f }, false, 0.0f, 1.0f, "" },
        { { "Falling", "5", "-5", "st", 0.0f, 0.5f }, false, 0.0f, 1.0f, "" },
        { { "Empty", "", "1", "", 0.0f, 0.75f }, false, 0.0f, 1.0f, "" },
        { { "Fraction", "0.5", "2.5", "s", 0.5f, 0.0f }, true, 0.5f, 2.5f, "s" },
        { { "VeryLongParameterName", "1e3", "2e3", "", 0.0f, 1e-9f }, false, 0.0f, 1.0f, "" },
    };

    PluginScript script;
    // The script's parameters follow the order of the cases, so one index serves both in the loop
    // below.
    for (auto& c : cases)
        script.params.push_back (c.script);

    EffectsHost host;
    auto& slot = loaded (host, addFake ("ranges", script));
    ASSERT_NE (fakeIn (slot), nullptr);
    auto& node = *slot.effect;
    ASSERT_GE (node.getNumParams(), (int) cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        auto* p = node.params[(int) i];
        SCOPED_TRACE (c.script.name.toStdString());
        // Names are cut to ten characters in the mirror itself: "VeryLongParameterName" becomes
        // "VeryLongPa" even though getName() would allow 100.
        EXPECT_EQ (p->getName (100), c.script.name.substring (0, 10));
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, c.lo);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, c.hi);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().skew, 1.0f);
        EXPECT_EQ (p->getLabel(), juce::String (c.units));
        // getCurrentValue() is in the parameter's own units, so it can be compared directly with
        // the plug-in's 0..1 value only where the range is 0..1; for "Gain", 0.3 over -60..6 would
        // read -60 + 0.3 * 66 = -40.2. The expected value goes through flushTiny because of the
        // 1e-9 row, where even a tiny difference would fail EXPECT_FLOAT_EQ.
        if (c.numeric)
            EXPECT_FLOAT_EQ (p->getDefaultValue(), c.script.defaultValue);
        else
            EXPECT_FLOAT_EQ (p->getCurrentValue(), ParameterValueObject::flushTiny (c.script.value)) << "takes the plug-in's value";
    }

    // The slot's "FX" parameters follow the node's.
    EXPECT_EQ (slot.params[0]->getName (100), "Gain");
    // The pointers are compared, not the values: both parameters work on one value object, so
    // neither can drift from the other.
    EXPECT_EQ (slot.params[0]->getValueObject(), node.params[0]->getValueObject());
}

TEST_F (ExternalSlot, TheSlotArrayGrowsWithThePlugInAndNeverShrinks)
{
    auto twelve = plainScript (12);
    // The prefix tells which plug-in last named a slot parameter. The last two characters keep the
    // names distinct and within ten characters, so that they are not cut: "Param4" gives
    // "Twelvem4".
    for (auto& p : twelve.params)
        p.name = "Twelve" + p.name.getLastCharacters (2);
    auto big = addFake ("twelve", twelve);
    auto small = addFake ("five", plainScript (5));

    EffectsHost host;
    auto& slot = loaded (host, big);
    auto& node = *slot.effect;
    ASSERT_EQ (node.getNumParams(), 12);
    // The IDs come from the position in the slot's array and not from the plug-in's parameter
    // names.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (node.params[i]->getParameterID(), "plugEffectParam" + juce::String (i));
    EXPECT_GE (slot.getNumParams(), 12);

    // The smaller plug-in takes over entries 0 to 4 only. Entries 5 to 11 stay in the array with
    // the names the larger one gave them, so the count of a slot's parameters says nothing about
    // how many the present plug-in has.
    slot.loadPlugin (small, true);
    deliver();
    ASSERT_EQ (fakeIn (slot)->getParameters().size(), 5);
    EXPECT_EQ (node.getNumParams(), 12);
    EXPECT_EQ (node.params[4]->getName (100), "Param4");
    for (int i = 5; i < 12; ++i)
        EXPECT_TRUE (node.params[i]->getName (100).startsWith ("Twelve")) << i;

    // A slot parameter moved by the rack moves the plug-in's parameter, and back.
    node.params[2]->updateValue (0.75f, true, 0.0);
    // The move towards the plug-in is read only after deliver(). The way back, started by
    // setValueNotifyingHost() below, is expected at once and is read without it.
    deliver();
    EXPECT_FLOAT_EQ (fakeIn (slot)->getParameters()[2]->getValue(), 0.75f);
    fakeIn (slot)->getParameters()[3]->setValueNotifyingHost (0.4f);
    EXPECT_FLOAT_EQ (node.params[3]->getValue(), 0.4f);
}

// A plug-in arriving in a slot keeps its own values, in a fresh slot and in one whose parameters
// still hold an earlier plug-in's: the slot takes them over instead of sending its own.
TEST_F (ExternalSlot, APlugInKeepsItsOwnParameterValuesWhenItArrivesInASlot)
{
    // The two numbers of each row differ, 0.9 and 0.3 for "Gain" for instance, so a plug-in that
    // was set to its defaults on arrival would not pass for one that kept its values.
    PluginScript script;
    script.params = {
        { "Gain", "-60", "6", "dB", 0.9f, 0.3f },   // numeric range
        { "Time", "0", "1000", "ms", 0.5f, 0.85f }, // numeric range
        { "Switch", "Off", "On", "", 0.0f, 1.0f },  // plain 0..1
        { "Level", "0", "1", "", 0.2f, 0.6f },
    };
    // The earlier plug-in's values, 0.05 and the 0.1 set below, match none of the arriving ones,
    // so any value left over in the slot and sent on would show.
    auto earlier = plainScript (4);
    for (auto& p : earlier.params)
        p.value = 0.05f;

    for (bool reused : { false, true })
    {
        SCOPED_TRACE (reused ? "slot held another plug-in" : "fresh slot");
        EffectsHost host;
        if (reused)
        {
            auto& first = loaded (host, addFake ("earlier", earlier));
            ASSERT_NE (fakeIn (first), nullptr);
            // Moved through the slot's parameter, so that the slot itself has a value of its own
            // to send when the next plug-in arrives.
            first.effect->params[1]->updateValue (0.1f, true, 0.0);
            deliver();
        }

        auto& slot = loaded (host, addFake (reused ? "arriving-reused" : "arriving-fresh", script));
        // A value the slot sends reaches the plug-in only with a deliver(), so one more round
        // gives a late one the chance to do its damage before the values are read.
        deliver();
        auto* plugin = fakeIn (slot);
        ASSERT_NE (plugin, nullptr);
        for (size_t i = 0; i < script.params.size(); ++i)
        {
            SCOPED_TRACE (script.params[i].name.toStdString());
            EXPECT_FLOAT_EQ (plugin->getParameters()[(int) i]->getValue(), script.params[i].value);
            // The tolerance leaves room for rounding, since the value may be mapped into a range
            // such as -60..6 and back.
            EXPECT_NEAR (slot.effect->params[(int) i]->getValue(), script.params[i].value, 1e-6);
        }
    }
}

TEST_F (ExternalSlot, SavedStateAndSlotValuesAreAppliedAfterTheLoad)
{
    auto d = addFake ("stateful", plainScript (3));
    EffectsHost host;
    auto& slot = *host.getSlot (0);
    auto& node = *slot.effect;

    // What a scene stores for the slot: Mix 30 %, switched off, and the plug-in's state.
    juce::ValueTree tree ("effect0");
    node.mixParam.valueObject->setValue (30.0f);
    node.enabledParam.valueObject->setValue (0.0f);
    node.mixParam.saveScene (tree);
    node.enabledParam.saveScene (tree);
    node.liveParam.saveScene (tree);
    // Back to other values than those just saved. Without this, 30 and 0 would still be in place
    // after the load, and the checks would pass even if the tree were ignored.
    node.mixParam.valueObject->setValue (100.0f);
    node.enabledParam.valueObject->setValue (1.0f);
    const juce::String state ("0.25");
    // The state travels as hex text of its UTF-8 bytes, without a terminator: "0.25" becomes "30
    // 2e 32 35". The fake reads it as the value of its first parameter.
    tree.setProperty ("state", juce::String::toHexString (state.toRawUTF8(), (int) state.getNumBytesAsUTF8()), nullptr);
    // The tree has to be in place before loadPlugin(), which is called with false here, unlike the
    // loads that bring no saved state.
    node.stateTree = tree;

    slot.loadPlugin (d, false);
    deliver();

    auto* plugin = fakeIn (slot);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->restoredState, "0.25");
    EXPECT_FLOAT_EQ (plugin->getParameters()[0]->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (node.params[0]->getValue(), 0.25f) << "the slot mirrors the restored value";
    EXPECT_FLOAT_EQ (node.mixParam.getCurrentValue(), 30.0f);
    EXPECT_EQ (node.enabledParam.getCurrentValue(), 0.0f);
    EXPECT_EQ (node.pluginIdentifier, d.createIdentifierString());
}

TEST_F (ExternalSlot, AFailedReplacementLeavesTheSlotWithItsPlugInAttachedAndNamed)
{
    auto good = addFake ("good", plainScript (4));
    auto badScript = plainScript (2);
    badScript.failure = "scripted failure";
    auto bad = addFake ("bad", badScript);

    EffectsHost host;
    auto& slot = loaded (host, good);
    auto* plugin = fakeIn (slot);
    ASSERT_NE (plugin, nullptr);
    // An open window is one more thing a replacement would take away, so it shows whether the old
    // plug-in was touched before the new one was known to work.
    PluginWindows::openFor (plugin);
    ASSERT_EQ (activePluginWindows.size(), 1);

    slot.loadPlugin (bad, true);
    deliver();

    EXPECT_EQ (fakeIn (slot), plugin) << "the old plug-in stays loaded";
    EXPECT_EQ (slot.effect->pluginIdentifier, good.createIdentifierString()) << "and the slot still names it";
    EXPECT_EQ (activePluginWindows.size(), 1) << "its window stays open";
    plugin->getParameters()[1]->setValueNotifyingHost (0.6f);
    EXPECT_FLOAT_EQ (slot.effect->params[1]->getValue(), 0.6f) << "the slot still listens to it";

    auto notices = platform.notices();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "Sorry, Plugin cannot load. scripted failure");
    EXPECT_TRUE (platform.messages().empty()) << "a notice, not an alert box";

    // Asking again tries again (and fails again), rather than taking the failed name as loaded.
    slot.loadPlugin (bad, true);
    deliver();
    EXPECT_EQ (platform.notices().size(), 2);
    EXPECT_EQ (fakeIn (slot), plugin);
}

TEST_F (ExternalSlot, APlugInWithoutMatchingFormatOrNotInTheKnownListLoadsNothing)
{
    EffectsHost host;
    auto& slot = *host.getSlot (0);

    // This description is put in the known list, so the load gets past the list and fails at the
    // format. The second one below differs in name and unique id, which is enough for the list not
    // to hold it.
    juce::PluginDescription alien;
    alien.name = "Alien";
    alien.pluginFormatName = "NoSuchFormat";
    alien.fileOrIdentifier = "/nowhere/Alien.so";
    alien.uniqueId = 77;
    data().knownPluginList.addType (alien);

    slot.loadPlugin (alien, true);
    deliver();
    EXPECT_EQ (slot.effect->getPlugin(), nullptr);
    auto notices = platform.notices();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_EQ (notices[0], "Sorry, Plugin cannot load. No compatible plug-in format exists for this plug-in");

    // Emptied so that the check further down sees only what the second load reports.
    platform.clearMessages();
    juce::PluginDescription unknown = alien;
    unknown.name = "Unknown";
    unknown.uniqueId = 78;
    slot.loadPlugin (unknown, true);
    deliver();
    EXPECT_EQ (slot.effect->getPlugin(), nullptr);
    EXPECT_TRUE (platform.notices().isEmpty()) << "a plug-in the list does not hold is skipped silently";
    EXPECT_EQ (slot.effect->enabledParam.getCurrentValue(), 1.0f);
}

TEST_F (ExternalSlot, AHostBlockOfAnyLengthReachesThePlugInWithExactlyThatManySamples)
{
    // The rate and block size are set before the load, because the plug-in is prepared with them
    // when it arrives.
    data().setProcessingSpec (48000.0, 512);
    EffectsHost host;
    auto& slot = loaded (host, addFake ("blocks", plainScript (1)));
    auto* plugin = fakeIn (slot);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->preparedRate, 48000.0);
    EXPECT_EQ (plugin->preparedBlock, 512);

    // The lengths go below and above the prepared 512, and full blocks return after short ones, so
    // a length remembered from an earlier block would be noticed.
    const std::vector<int> lengths { 512, 1, 17, 300, 511, 2, 512, 1024, 64 };
    juce::AudioBuffer<float> input (2, 2048);
    juce::MidiBuffer midi;
    for (int n : lengths)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                input.setSample (c, i, 0.5f);
        // This buffer refers to the memory of input and copies nothing; the 2048 samples there are
        // enough for the longest block, 1024. Writing into block would therefore alter input.
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, n);
        auto out = slot.effect->processSlot (block, n, midi);
        ASSERT_EQ (out.getNumSamples(), n);
        // The fake halves what it gets, so 0.5 comes back as 0.25. The last sample is looked at
        // because a run cut short would miss it first.
        EXPECT_FLOAT_EQ (out.getSample (0, n - 1), 0.25f) << "the processed audio covers the whole block";
        EXPECT_FLOAT_EQ (block.getSample (0, n - 1), 0.5f) << "the input is left as it was";
    }
    // Comparing the whole list also rules out splitting and padding: 1024 has to arrive as one
    // call and not as two of 512, and 1 must not be filled up.
    EXPECT_EQ (plugin->blockSizes, lengths);

    // A mono block reaches a stereo plug-in with the second channel silent.
    juce::AudioBuffer<float> mono (1, 100);
    // A new AudioBuffer holds undefined samples, so it is cleared before the single impulse is
    // set. If the mono channel were copied to the second one, that impulse would show there with a
    // magnitude of 0.5.
    mono.clear();
    mono.setSample (0, 5, 1.0f);
    auto out = slot.effect->processSlot (mono, 100, midi);
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (out.getSample (0, 5), 0.5f);
    EXPECT_FLOAT_EQ (out.getMagnitude (1, 0, 100), 0.0f);

    // An empty slot processes nothing.
    slot.removePlugin();
    deliver();
    EXPECT_EQ (slot.effect->processSlot (mono, 100, midi).getNumSamples(), 0);
}

//==============================================================================
namespace
{
const char* overdriveUri = "http://drobilla.net/plugins/mda/Overdrive";

using testing_support::findLv2;
} // namespace

TEST_F (ExternalSlot, ARealLv2PlugInLoadsIntoASlotMirrorsItsParametersAndProcessesAudio)
{
    auto description = findLv2 (overdriveUri);
    ASSERT_TRUE (description.name.isNotEmpty()) << "mda-lv2 is installed by scripts/setup.sh";
    // A plug-in missing from the known list is skipped silently, so it must be added before the
    // load.
    data().knownPluginList.addType (description);
    data().setProcessingSpec (44100.0, 256);

    EffectsHost host;
    auto& slot = loaded (host, description);
    auto* plugin = slot.effect->getPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_FALSE (slot.effect->isNativeEffect());
    EXPECT_EQ (slot.effect->pluginIdentifier, description.createIdentifierString());
    EXPECT_TRUE (slot.effect->enabledParam.isEnabled());

    const auto& hostParams = plugin->getParameters();
    ASSERT_GE (hostParams.size(), 3);
    ASSERT_GE (slot.effect->getNumParams(), hostParams.size());
    // The plug-in is asked for names of at most ten characters, the length to which the slot cuts
    // its own.
    for (int i = 0; i < hostParams.size(); ++i)
        EXPECT_EQ (slot.effect->params[i]->getName (100), hostParams[i]->getName (10));
    EXPECT_EQ (slot.params[0]->getName (100), hostParams[0]->getName (10));

    // Full drive through the slot's own parameter.
    slot.effect->params[0]->updateValue (1.0f, true, 0.0);
    deliver();
    EXPECT_FLOAT_EQ (hostParams[0]->getValue(), 1.0f);

    juce::AudioBuffer<float> input (2, 256);
    juce::MidiBuffer midi;
    double inEnergy = 0.0, outEnergy = 0.0, difference = 0.0;
    int bad = 0;
    for (int block = 0; block < 8; ++block)
    {
        // The phase runs on by 256 samples per block while only 200 are processed, so the plug-in
        // sees a small jump between blocks. That does not matter here, as only energies are
        // compared.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                input.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (block * 256 + i) / 44100.0));
        auto out = slot.effect->processSlot (input, 200, midi); // a short host block
        ASSERT_EQ (out.getNumSamples(), 200);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 200; ++i)
            {
                const float x = input.getSample (c, i), y = out.getSample (c, i);
                // Counted and checked once after the loop, since a failing plug-in could otherwise
                // report each of the 8 * 2 * 200 = 3200 samples.
                if (! std::isfinite (y))
                    ++bad;
                inEnergy += x * x;
                outEnergy += y * y;
                difference += (y - x) * (y - x);
            }
    }
    EXPECT_EQ (bad, 0);
    // Both limits are relative to the input: the output needs more than 1 % of its energy, and the
    // difference between the two more than 0.1 %, which an unchanged copy would not reach.
    EXPECT_GT (outEnergy, 0.01 * inEnergy) << "the plug-in passes signal";
    EXPECT_GT (difference, 1e-3 * inEnergy) << "and changes it";

    // Emptying the slot deletes the plug-in.
    slot.removePlugin();
    deliver();
    EXPECT_EQ (slot.effect->getPlugin(), nullptr);
}

// The chain run walks a slot's parameters on the audio thread without the slot lock, so loading
// a plug-in with many parameters publishes the grown array while the one a callback walks
// stays readable until the callback ends.
TEST_F (ExternalSlot, ManyParametersNeverFreeTheArrayACallbackWalks)
{
    auto many = addFake ("many", plainScript (200));

    EffectsHost host;
    host.addEffect();
    auto& node = *host.getSlot (0)->effect;

    std::vector<MidiParam*> walked;
    {
        // The scope plays the audio callback, on this same thread. The array pointer and the count
        // are read inside it, as a callback would do, and the load happens while it is still open.
        const handover::ReadScope callback;
        auto* const* before = node.params.begin();
        const int beforeCount = node.getNumParams();

        auto& slot = loaded (host, many);
        ASSERT_EQ (&node, slot.effect.get());
        handover::reclaim(); // the message thread's timer: the old array must wait

        // This reads the old array after the growth and after a reclaim(), the moment at which an
        // array freed too early would be touched. The entries are copied out because the array may
        // go once the scope ends.
        for (int i = 0; i < beforeCount; ++i)
            walked.push_back (before[i]);
    }
    // With the scope closed, the old array may be freed. The saved pointers remain usable, because
    // the parameters they point to live on in the grown array.
    handover::reclaim();

    ASSERT_EQ (node.getNumParams(), 200);
    for (size_t i = 0; i < walked.size(); ++i)
        EXPECT_EQ (walked[i], node.params[(int) i]) << "the first entries stay the same objects";
    EXPECT_EQ (node.params[199]->getName (100), "Param199");
}

// While another thread holds the plug-in's own callback lock (the message thread linking its
// parameters, say), the slot's run on the audio thread does not wait for it: the block passes
// through unprocessed (the slot returns no audio of its own) and the next one runs as usual.
TEST_F (ExternalSlot, ASlotRunDoesNotWaitForThePlugInsCallbackLock)
{
    auto d = addFake ("locked", plainScript (2));
    EffectsHost host;
    auto& slot = loaded (host, d);
    auto* plugin = slot.effect->getPlugin();
    ASSERT_NE (plugin, nullptr);

    juce::AudioBuffer<float> input (2, 64);
    input.clear();
    juce::MidiBuffer midi;

    juce::WaitableEvent held, release;
    std::thread holder ([&] {
        const juce::ScopedLock cl (plugin->getCallbackLock());
        held.signal();
        // The limit of 10 s is well above the 2 s given to the audio run, so the lock is still
        // held when that run is judged.
        release.wait (10000);
    });
    ASSERT_TRUE (held.wait (20000));

    // -1 means the run has not returned, 0 that it gave back no audio, and 2 that the plug-in
    // processed the block.
    std::atomic<int> channels { -1 };
    juce::WaitableEvent ran;
    std::thread audio ([&] {
        channels = slot.effect->processSlot (input, 64, midi).getNumChannels();
        ran.signal();
    });
    // The result is kept before the lock is released. A run that did wait for the lock would give
    // false here, yet still end after release.signal(), so both threads can be joined.
    const bool finishedWhileHeld = ran.wait (2000);
    release.signal();
    holder.join();
    audio.join();

    EXPECT_TRUE (finishedWhileHeld);
    EXPECT_EQ (channels.load(), 0);
    EXPECT_EQ (slot.effect->processSlot (input, 64, midi).getNumChannels(), 2);
}
