/*
 * Checks how a control learns MIDI messages and is then driven by them. Arming the learner makes
 * processMidi() consume the next note or controller; the mapping itself, its settings entry and
 * the notice appear only once the message loop has run. After that, matching events reach
 * onMidiMatched() with a normalised value. Most tests therefore arm, process a block, pump
 * messages and only then look at the mappings. The later tests cover naming rules, message
 * comparison and the modes that decide how a parameter reacts to a match.
 */
#include "TestEffect.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <thread>

using namespace params_test;

namespace
{
/** A learner that records what it is handed. */
struct RecordingLearner : MidiLearner
{
    // The time handed over is the event's sample position in its block, so an event added at 5 is
    // recorded as 5.0.
    void onMidiMatched (float value, double time) override { matches.push_back ({ value, time }); }
    std::vector<std::pair<float, double>> matches;
};

juce::MidiBuffer block (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    juce::MidiBuffer b;
    for (auto& e : events)
        b.addEvent (e.first, e.second);
    return b;
}

// Processes one block with no device name and drops the output. The current value matters only to
// tests with fine controllers, which move relative to it.
void run (MidiLearner& l, juce::MidiBuffer in, float current = 0.0f)
{
    juce::MidiBuffer out;
    l.processMidi (in, out, {}, current);
}

/** Learns m the way the user does: arm, play it, let the message thread take it over. */
void learn (MidiLearner& l, const juce::MidiMessage& m)
{
    // The count is taken before arming, so waiting also works for a learner that already has
    // mappings, as when a fine partner is learnt second.
    const auto before = l.mappings.size();
    l.mapNextMidi();
    run (l, block ({ { m, 0 } }));
    pumpMessagesUntil ([&] { return l.mappings.size() > before; });
}

struct LearnerFixture : ::testing::Test
{
    testing_support::TestPlatform platform;
};

//==============================================================================
TEST_F (LearnerFixture, LearningANoteMapsItAndConfirmsItOnTheMessageThread)
{
    RecordingLearner l;
    l.setId ("Cutoff");
    l.mapNextMidi();
    EXPECT_TRUE (l.learnArmed);
    ASSERT_EQ (platform.notices().size(), 1);
    EXPECT_EQ (platform.notices()[0], " Waiting for Midi ");
    platform.clearMessages();

    // The learning message arrives on the audio thread; nothing is shown from there.
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    // The thread is joined but the message loop has not run yet, so the checks that follow see
    // only what processMidi() did by itself: it disarmed the learner and left the rest for later.
    std::thread ([&l, note] { run (l, block ({ { note, 12 } })); }).join();
    EXPECT_FALSE (l.learnArmed);
    EXPECT_TRUE (l.matches.empty()); // the learning message is consumed
    EXPECT_TRUE (platform.notices().isEmpty());
    EXPECT_TRUE (l.mappings.isEmpty());

    pumpMessagesUntil ([&] { return ! l.mappings.isEmpty(); });
    ASSERT_EQ (l.mappings.size(), 1);
    // A note stores its velocity divided by 127, here about 0.787, whereas a controller stores its
    // raw value.
    EXPECT_NEAR (l.mappings[0]->midiValueNormalized, 100.0f / 127.0f, 1e-6);
    ASSERT_EQ (platform.notices().size(), 1);
    EXPECT_EQ (platform.notices()[0], "Mapped " + note.getDescription());

    auto entry = l.getMidiMapNode().getChild (0);
    EXPECT_EQ (entry.getType().toString(), "mapEntry");
    EXPECT_EQ (entry["type"].toString(), "NoteOn");
    EXPECT_EQ ((int) entry["channel"], 1);
    EXPECT_EQ ((int) entry["number"], 60);
    EXPECT_FALSE (entry.hasProperty ("controllerNumber"));
    // Comparing two ValueTrees tests whether they refer to the same node, so this proves that the
    // map lives inside the settings under the learner's id and is not a copy.
    EXPECT_EQ (l.settings.getChildWithName ("Cutoff").getChildWithName ("midiMap"), l.getMidiMapNode());

    // Now the note drives the control: on with its velocity, off (or velocity 0) to 0.
    run (l, block ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 5 },
                     { juce::MidiMessage::noteOff (1, 60), 9 },
                     { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 11 },
                     { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), 13 },
                     { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), 14 } }));
    // Three of the five events match: the full-velocity note, the note-off and the note-on with
    // velocity 0. The other two differ in channel or note number.
    ASSERT_EQ (l.matches.size(), 3u);
    EXPECT_FLOAT_EQ (l.matches[0].first, 1.0f);
    EXPECT_EQ (l.matches[0].second, 5.0);
    EXPECT_EQ (l.matches[1].first, 0.0f);
    EXPECT_EQ (l.matches[2].first, 0.0f);
}

TEST_F (LearnerFixture, ControllersMatchOnTheirChannelAndNumberWithNormalisedValues)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::controllerEvent (1, 7, 64));
    ASSERT_EQ (l.mappings.size(), 1);
    EXPECT_EQ (l.mappings[0]->midiValueNormalized, 64.0f); // the raw value at learn time
    auto entry = l.getMidiMapNode().getChild (0);
    EXPECT_EQ (entry["type"].toString(), "Control");
    EXPECT_EQ ((int) entry["controllerNumber"], 7);
    EXPECT_EQ ((int) entry["controllerValue"], 64);

    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 7, 127), 0 },
                     { juce::MidiMessage::controllerEvent (2, 7, 10), 1 },
                     { juce::MidiMessage::controllerEvent (1, 8, 10), 2 },
                     { juce::MidiMessage::controllerEvent (1, 7, 0), 3 } }));
    // Channel 2 and controller 8 are passed over; 127 becomes 1.0 and 0 becomes 0.0.
    ASSERT_EQ (l.matches.size(), 2u);
    EXPECT_FLOAT_EQ (l.matches[0].first, 1.0f);
    EXPECT_FLOAT_EQ (l.matches[1].first, 0.0f);
    EXPECT_FLOAT_EQ (l.currentValue, 0.0f);
}

TEST_F (LearnerFixture, AFineControllerMovesWithinTheCoarseStep)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::controllerEvent (1, 7, 0));  // coarse
    learn (l, juce::MidiMessage::controllerEvent (1, 39, 0)); // its fine partner
    ASSERT_EQ (l.mappings.size(), 2);
    l.mappings[1]->fine = true; // as the parameter editor flips it
    // The flag was set directly on the mapping object, so the mappings are published again before
    // the next block is processed.
    l.publishMappings();

    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 39, 100), 3 } }), 0.5f);
    ASSERT_EQ (l.matches.size(), 1u);
    const float step = 1.0f / 127.0f;
    // The coarse step is 1/127. For 0.5 the remainder is 0.003937, which leaves 63/127 = 0.496063
    // as the base. The fine value adds 100/127 of one step, 0.0062, giving about 0.502263, still
    // below 64/127 = 0.503937.
    const float expected = 100.0f / 127.0f / 127.0f + (0.5f - std::fmod (0.5f, step));
    EXPECT_NEAR (l.matches[0].first, expected, 1e-6);
    EXPECT_GT (l.matches[0].first, 63.0f / 127.0f);
    EXPECT_LT (l.matches[0].first, 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (l.currentValue, 0.5f); // a fine match does not move the coarse value
}

TEST_F (LearnerFixture, TheMapListsTheNewestMappingFirstWhileMappingsKeepLearningOrder)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 64));
    learn (l, juce::MidiMessage::controllerEvent (3, 74, 5));
    ASSERT_EQ (l.mappings.size(), 2);
    EXPECT_TRUE (l.mappings[0]->message.isNoteOn());
    EXPECT_TRUE (l.mappings[1]->message.isController());
    // The two orders run opposite ways: with two mappings, child 0 of the map describes
    // mappings[1]. Code that pairs them by index has to reverse it.
    auto map = l.getMidiMapNode();
    ASSERT_EQ (map.getNumChildren(), 2);
    EXPECT_EQ (map.getChild (0)["type"].toString(), "Control");
    EXPECT_EQ ((int) map.getChild (0)["channel"], 3);
    EXPECT_EQ (map.getChild (1)["type"].toString(), "NoteOn");
}

TEST_F (LearnerFixture, OnlyNotesAndControllersAreLearnt)
{
    RecordingLearner l;
    l.mapNextMidi();
    // None of these may be learnt, and none may use up the armed state, or the user's next note
    // would be missed.
    run (l, block ({ { juce::MidiMessage::programChange (1, 5), 0 },
                     { juce::MidiMessage::pitchWheel (1, 9000), 1 },
                     { juce::MidiMessage::createSysExMessage ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10), 2 } }));
    pumpMessages (30);
    EXPECT_TRUE (l.learnArmed); // still waiting
    EXPECT_TRUE (l.mappings.isEmpty());
}

TEST_F (LearnerFixture, ClearMapForgetsMappingsLeavesAnEmptyMapAndSendsNoChange)
{
    RecordingLearner l;
    learn (l, juce::MidiMessage::controllerEvent (1, 7, 1));
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } counter;
    l.addChangeListener (&counter);
    l.mapNextMidi();
    // Delivers change messages still pending from learning and arming, so that after the reset the
    // counter can only see those caused by clearMap().
    pumpMessages (30);
    counter.calls = 0;

    l.clearMap();
    pumpMessages (30);
    EXPECT_EQ (counter.calls, 0);
    EXPECT_FALSE (l.learnArmed);
    EXPECT_TRUE (l.mappings.isEmpty());
    // The map node stays in place without children, so a caller can tell a cleared map from an
    // invalid tree.
    EXPECT_TRUE (l.getMidiMapNode().isValid());
    EXPECT_EQ (l.getMidiMapNode().getNumChildren(), 0);
    run (l, block ({ { juce::MidiMessage::controllerEvent (1, 7, 100), 0 } }));
    EXPECT_TRUE (l.matches.empty());
    // The counter is declared after the learner and dies first, so it has to be unregistered here.
    l.removeChangeListener (&counter);
}

TEST_F (LearnerFixture, AMappingFromAnotherDeviceMatchesOnlyWhenNoDeviceIsNamed)
{
    RecordingLearner l;
    MidiMessageParsed m;
    m.device = "Pads";
    m.message = juce::MidiMessage::controllerEvent (1, 1, 0);
    // Maps without arming or processing a block, and the device named in the message joins the
    // learner's device list.
    l.mapMidiCommand (m);
    EXPECT_EQ (l.devices, juce::StringArray ("Pads"));

    juce::MidiBuffer out;
    auto in = block ({ { juce::MidiMessage::controllerEvent (1, 1, 127), 0 } });
    // The same buffer is processed three times. "Keys" differs from the mapping's device and is
    // refused, "Pads" equals it, and an empty device name accepts a mapping from any device, which
    // makes two matches.
    l.processMidi (in, out, "Keys", 0.0f);
    EXPECT_TRUE (l.matches.empty());
    l.processMidi (in, out, "Pads", 0.0f);
    l.processMidi (in, out, "", 0.0f);
    EXPECT_EQ (l.matches.size(), 2u);
}

TEST_F (LearnerFixture, ArmedControlsTakeTheClickAndTheMenuListsMappingsNewestFirst)
{
    RecordingLearner l;
    for (int cc : { 10, 11, 12 })
    {
        MidiMessageParsed m;
        m.message = juce::MidiMessage::controllerEvent (1, cc, 0);
        l.mapMidiCommand (m);
    }

    auto menu = l.getLearnMenu();
    juce::Array<int> ids;
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ids.add (it.getItem().itemID);
        texts.add (it.getItem().text);
    }
    // The heading has id 0, and mapping ids start at 3 in learning order. The newest of three,
    // controller 12 at index 2, therefore has id 5 and is listed first.
    EXPECT_EQ (ids, juce::Array<int> ({ 221, 222, 0, 5, 4, 3 }));
    EXPECT_EQ (texts[0], "Add Midi Trigger");
    EXPECT_EQ (texts[1], "Clear Shortcuts");
    EXPECT_EQ (texts[2], "Mapped:");
    EXPECT_EQ (texts[3], juce::MidiMessage::controllerEvent (1, 12, 0).getDescription());

    l.handleLearnMenuResult (4); // choosing a mapping changes nothing
    EXPECT_EQ (l.mappings.size(), 3);
    l.handleLearnMenuResult (221);
    EXPECT_TRUE (l.learnArmed);
    platform.clearMessages();
    juce::Component target;
    // The notices were cleared just before, so the waiting text checked next comes from this call:
    // an armed learner takes the click and repeats its prompt.
    EXPECT_TRUE (l.displayMenuIfAppropriate (&target));
    EXPECT_EQ (platform.notices().strings.getLast(), " Waiting for Midi ");
    l.handleLearnMenuResult (222);
    EXPECT_TRUE (l.mappings.isEmpty());
}

TEST_F (LearnerFixture, TheOverlayHookTakesTheMessagesWhenInstalled)
{
    juce::StringArray shown;
    // The hook is static and captures a local by reference. It is set back to null before the
    // first ASSERT, because a failing ASSERT returns from the test and would leave the hook
    // pointing at a dead list.
    MidiLearner::userMessageHook() = [&shown] (const juce::String& t) { shown.add (t); };
    RecordingLearner l;
    learn (l, juce::MidiMessage::noteOn (1, 40, (juce::uint8) 1));
    MidiLearner::userMessageHook() = nullptr;
    ASSERT_EQ (shown.size(), 2);
    EXPECT_EQ (shown[0], " Waiting for Midi ");
    EXPECT_TRUE (shown[1].startsWith ("Mapped "));
    EXPECT_TRUE (platform.notices().isEmpty());
}

TEST (MidiLearnerNames, IdAndNameRules)
{
    {
        MidiLearner l;
        // The first usable name also sets the id, with the space removed. Later names change only
        // the displayed text, so settings stored under the id are still found.
        l.setName ("Dry Mix");
        EXPECT_EQ (l.id.toString(), "DryMix");
        l.setName ("Wet Level");
        EXPECT_EQ (l.id.toString(), "DryMix");
        EXPECT_EQ (l.name, "Wet Level");
    }
    {
        MidiLearner l;
        // An id without usable characters leaves "none", which still counts as unset, so the next
        // real id is accepted. That one also supplies the name, and a further setId() does not
        // replace it.
        l.setId ("");
        l.setId ("!!");
        EXPECT_EQ (l.id.toString(), "none");
        l.setId ("Band 2 Gain");
        EXPECT_EQ (l.id.toString(), "Band2Gain");
        EXPECT_EQ (l.name, "Band 2 Gain");
        l.setId ("Other");
        EXPECT_EQ (l.name, "Band 2 Gain");
    }
}

TEST (MidiMessageParsed, ValuesAndMatchingOfEveryKind)
{
    using M = juce::MidiMessage;
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (M::noteOn (1, 1, (juce::uint8) 127)), 1.0f);
    EXPECT_EQ (MidiLearner::getNormalizedValue (M::noteOff (1, 1, (juce::uint8) 64)), 0.0f);
    EXPECT_FLOAT_EQ (MidiLearner::getNormalizedValue (M::controllerEvent (1, 1, 127)), 1.0f);
    EXPECT_NEAR (MidiLearner::getNormalizedValue (M::pitchWheel (1, 16383)), 16383.0f / 16129.0f, 1e-6);
    // Results are not confined to 0..1: a program number is returned undivided.
    EXPECT_EQ (MidiLearner::getNormalizedValue (M::programChange (1, 42)), 42.0f);

    MidiMessageParsed program;
    program.message = M::programChange (3, 9);
    EXPECT_TRUE (program.isEqualTo (M::programChange (3, 9)));
    EXPECT_FALSE (program.isEqualTo (M::programChange (3, 8)));
    // A program change has two bytes and a controller three, so they differ even though channel
    // and number agree.
    EXPECT_FALSE (program.isEqualTo (M::controllerEvent (3, 9, 0))); // different length

    MidiMessageParsed def;
    // A default message is an empty sysex of two bytes, neither a note nor a controller, which is
    // why its entry has an empty type and channel 0. The last value of -1 lies outside the
    // normalised range, so no first value equals it.
    EXPECT_EQ (def.message.getRawDataSize(), 2);
    EXPECT_EQ (def.lastValue, -1.0f);
    EXPECT_EQ (def.toMapEntry()["type"].toString(), "");
    EXPECT_EQ ((int) def.toMapEntry()["channel"], 0);
}

//==============================================================================
TEST_F (LearnerFixture, MidiModesOfAParameter)
{
    TestEffect fx;
    auto* toggle = fx.add ("Bypass");
    auto* momentary = fx.add ("Hold");
    auto* plain = fx.add ("Level");
    // Mode 1 flips the value on each non-zero match and ignores zeros. Mode 2 stays on while at
    // least one mapped note is held. The default mode follows the incoming value.
    toggle->midiMode = 1;
    momentary->midiMode = 2;

    MidiMessageParsed n1, n2;
    n1.message = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    n2.message = juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100);
    toggle->mapMidiCommand (n1);
    momentary->mapMidiCommand (n1);
    momentary->mapMidiCommand (n2);
    plain->mapMidiCommand (n1);

    // Each parameter gets its own current value along with the message, just as processMidi()
    // expects.
    auto send = [&fx] (const juce::MidiMessage& m) {
        juce::MidiBuffer in, out;
        in.addEvent (m, 0);
        for (auto* p : fx.params)
            p->processMidi (in, out, {}, p->getValue());
    };
    const auto on60 = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127);
    const auto on62 = juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127);

    send (on60);
    EXPECT_EQ (toggle->getCurrentValue(), 1.0f);
    EXPECT_EQ (plain->getCurrentValue(), 1.0f);
    send (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (toggle->getCurrentValue(), 1.0f); // zero ignored in mode 1
    EXPECT_EQ (plain->getCurrentValue(), 0.0f);
    send (on60);
    // The second press flips the toggle back to 0; the release in between did not count as a flip.
    EXPECT_EQ (toggle->getCurrentValue(), 0.0f);

    // Momentary: both notes held, releasing one keeps the parameter on.
    send (on62);
    EXPECT_EQ (momentary->getCurrentValue(), 1.0f);
    // Note 60 is still down from the earlier send and note 62 has joined it, so this release
    // leaves one note held.
    send (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (momentary->getCurrentValue(), 1.0f);
    send (juce::MidiMessage::noteOff (1, 62));
    EXPECT_EQ (momentary->getCurrentValue(), 0.0f);

    // The last message mapped to this parameter was the release of note 60; note 62 is not mapped
    // here.
    EXPECT_EQ (plain->getMidiValue(), 0);
    plain->updateValue (0.5f, false, 0);
    // 0.5 × 127 = 63.5, and the fraction is cut off rather than rounded.
    EXPECT_EQ (plain->getMidiValue(), 63);
}
} // namespace
