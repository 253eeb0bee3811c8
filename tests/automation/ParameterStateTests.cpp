/*
 * Checks what a MidiParam keeps when it writes itself into a value tree and what it accepts when
 * it reads one back. Small makers build parameters and hand-written trees, and the expectations
 * look inside the node named after the parameter or compare a freshly loaded parameter with the
 * saved one. Tests that use an automator set up a Transport before it, because the length of a
 * cycle follows from the shared sample rate, tempo and beats. Several tests then run the restored
 * automator block by block, so a control that was loaded but never reached the generator shows up
 * as different motion.
 */
#include "framework/InternalPlugin.h"
#include "params/MidiParam.h"
#include "params/ParameterAutomator.h"
#include "support/MessageLoop.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

// Saving a parameter into a scene or settings node and restoring it into a fresh parameter,
// the way states, presets and the per-effect settings file carry it. Every round trip goes
// through the binary form that the files hold.
namespace
{
// The result is built anew from bytes, so it shares no nodes with the argument. A loaded parameter
// that keeps a handle on its tree therefore cannot reach back into the saved one.
juce::ValueTree throughBinary (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return juce::ValueTree::readFromData (out.getData(), out.getDataSize());
}

struct Transport
{
    Transport()
    {
        shared->setSampleRate (44100.0);
        shared->setTempo (120.0);
        shared->setBeatsPerBar (4);
    }
    ~Transport() { shared->setSampleRate (44100.0); }
    juce::SharedResourcePointer<AutomationTransport> shared;
};

std::unique_ptr<MidiParam> makeParam (const juce::String& id = "Cutoff", float start = 0.0f, float end = 100.0f)
{
    return std::make_unique<MidiParam> (id, juce::NormalisableRange<float> (start, end));
}

// Has two blocks of properties: 0 to 2000 ms unquantised, and 1/64 to 4 measures for beats. The
// skew puts half a measure in the middle of the travel: 1/64 + 3.984 * 0.5^(1 / 0.32893) is about
// 0.5. A beat rule is still to be chosen, by setBeatQuant or by a load.
std::unique_ptr<MidiParam> makeBeatParam (const juce::String& id = "Time")
{
    auto p = makeParam (id, 0.0f, 2000.0f);
    p->setUnits ("ms");
    p->setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f, 0.0f, 0.32893f), 1);
    return p;
}

// The cast gives null both for no automator and for one of another type, and either is replaced by
// a new one. An existing ParameterAutomator is returned with its state. After a load, check
// isAutomating() first: otherwise a missing automator would be created here and its defaults taken
// for restored values.
ParameterAutomator& automatorOf (MidiParam& p)
{
    if (dynamic_cast<ParameterAutomator*> (p.automator.get()) == nullptr)
        p.automator = std::make_unique<ParameterAutomator> (&p);
    return static_cast<ParameterAutomator&> (*p.automator);
}

// The values a running automator gives its parameter, block by block.
std::vector<float> trajectoryOf (MidiParam& p, int blocks)
{
    // A block of 441 samples is 10 ms at 44.1 kHz. The automator keeps its position in the cycle,
    // so a second call goes on where the first ended; two trajectories compare only when both
    // start from the same position.
    std::vector<float> values;
    auto& a = automatorOf (p);
    for (int i = 0; i < blocks; ++i)
    {
        a.runAutomationBlock (441);
        values.push_back (p.getCurrentValue());
    }
    return values;
}

// The depth, rate and rate rule an automator holds.
void expectControls (const ParameterAutomator& a, float depth, float rate, BeatQuantizations::Beat rule)
{
    // Compared exactly, not within a tolerance: a float widened to a double for the tree narrows
    // back to the same float, so a round trip has no rounding to excuse.
    EXPECT_EQ (a.depth->getValue(), depth);
    EXPECT_EQ (a.rate->getValue(), rate);
    EXPECT_EQ (a.rate->beatQuant, rule);
}

// Returns a node without a parent. That matters because a value tree node can have only one
// parent, so settingsWithMap can append it as it is.
juce::ValueTree mapEntry (const char* type, int channel, int number, double valueNormalized, const char* device = "")
{
    juce::ValueTree e ("mapEntry");
    e.setProperty ("type", type, nullptr);
    e.setProperty ("channel", channel, nullptr);
    e.setProperty ("number", number, nullptr);
    e.setProperty ("midiValueNormalized", valueNormalized, nullptr);
    e.setProperty ("device", device, nullptr);
    return e;
}

// A per-effect settings tree whose node for id holds the given MIDI map entries.
juce::ValueTree settingsWithMap (const juce::String& id, std::initializer_list<juce::ValueTree> entries)
{
    juce::ValueTree root ("settings");
    // The id appears twice on purpose: the outer node is the parameter's settings node, and the
    // inner one of the same name holds the "midiMap" child. Each step creates its node only if it
    // is absent.
    auto map = root.getOrCreateChildWithName (id, nullptr).getOrCreateChildWithName (id, nullptr).getOrCreateChildWithName ("midiMap", nullptr);
    for (auto e : entries)
        map.appendChild (e, nullptr);
    return root;
}
} // namespace

TEST (ParameterScene, NarrowedRangeAndValueRoundTrip)
{
    auto p = makeParam();
    // Narrower than the full 0 to 100 on both sides, so a load that left the fresh parameter's own
    // range in place would fail at either end.
    p->valueObject->unQProps.currentRange = juce::NormalisableRange<float> (20.0f, 80.0f);
    p->valueObject->setValue (35.0f);

    juce::ValueTree scene ("scene");
    p->saveScene (scene);
    const auto node = scene.getChildWithName ("Cutoff");
    ASSERT_TRUE (node.isValid());
    // Without a running automator the node holds the value in the parameter's own units, 35 and
    // not 0.35. With one it holds the normalised base, as RunningAutomatorRoundTripAndRemoval
    // shows.
    EXPECT_EQ ((double) node["value"], 35.0);
    EXPECT_EQ ((double) node["UnQ_Prop_CurrentRange_min"], 20.0);
    EXPECT_EQ ((double) node["UnQ_Prop_CurrentRange_max"], 80.0);
    EXPECT_FALSE (node.getChildWithName ("Automator").isValid());

    auto fresh = makeParam();
    fresh->loadScene (throughBinary (scene));
    EXPECT_FLOAT_EQ (fresh->getCurrentValue(), 35.0f);
    EXPECT_FLOAT_EQ (fresh->valueObject->unQProps.currentRange.start, 20.0f);
    EXPECT_FLOAT_EQ (fresh->valueObject->unQProps.currentRange.end, 80.0f);
    EXPECT_EQ (fresh->paramState["value"], node["value"]);
}

TEST (ParameterScene, BeatQuantisationRoundTrip)
{
    auto p = makeBeatParam();
    p->valueObject->setBeatQuant (BeatQuantizations::straight);
    p->valueObject->beatProps.currentRange = juce::NormalisableRange<float> (0.25f, 2.0f);
    // Half a measure is a straight length, 2^-1, and lies inside 0.25 to 2, so neither the rule
    // nor the narrowed range moves it before it is saved.
    p->valueObject->setValue (0.5f);

    juce::ValueTree scene ("scene");
    p->saveScene (scene);
    EXPECT_EQ ((int) scene.getChildWithName ("Time")["QIndex"], (int) BeatQuantizations::straight);
    // The parameter was made with "ms"; choosing a beat rule changed its units, and the node must
    // carry the changed ones.
    EXPECT_EQ (scene.getChildWithName ("Time")["units"].toString(), "meas");

    auto fresh = makeBeatParam();
    fresh->loadScene (throughBinary (scene));
    const auto& vo = *fresh->valueObject;
    EXPECT_EQ (vo.beatQuant, BeatQuantizations::straight);
    EXPECT_EQ (vo.activeType, QuantizeType::Beat);
    EXPECT_EQ (vo.units, "meas");
    EXPECT_FLOAT_EQ (vo.beatProps.currentRange.start, 0.25f);
    EXPECT_FLOAT_EQ (vo.beatProps.currentRange.end, 2.0f);
    EXPECT_FLOAT_EQ (fresh->getCurrentValue(), 0.5f);
    // The beat rule's index must not also be taken for a musical scale.
    EXPECT_EQ ((int) vo.scale, (int) MusicalScales::none);
}

TEST (ParameterScene, RunningAutomatorRoundTripAndRemoval)
{
    Transport transport;
    auto p = makeParam();
    auto& a = automatorOf (*p);
    a.baseValue = 0.25f;
    a.skew->setValue (40.0f);
    a.phase->setValue (90.0f);
    a.generator.setWaveType (WaveGenerator::triangle);
    a.setAutomating (true);
    // Ten blocks, 100 ms of a 2 s cycle, move the output away from the base, so a save that stored
    // the momentary output instead of the base would be noticed.
    for (int i = 0; i < 10; ++i)
        a.runAutomationBlock (441);

    juce::ValueTree scene ("scene");
    p->saveScene (scene);
    auto node = scene.getChildWithName ("Cutoff");
    // While the automator is enabled the saved value is its base, normalised to 0..1: 0.25 here,
    // not 25 and not the value the last block produced.
    EXPECT_EQ ((double) node["value"], 0.25);
    const auto automatorNode = node.getChildWithName ("Automator");
    ASSERT_TRUE (automatorNode.isValid());
    EXPECT_TRUE ((bool) automatorNode["enabled"]);
    EXPECT_EQ ((double) automatorNode["skew"], 40.0); // the control's percentage
    EXPECT_EQ ((double) automatorNode["phase"], 90.0);
    EXPECT_EQ ((int) automatorNode["waveType"], (int) WaveGenerator::triangle);

    auto fresh = makeParam();
    fresh->loadScene (throughBinary (scene));
    ASSERT_TRUE (fresh->isAutomating());
    auto& b = automatorOf (*fresh);
    EXPECT_FLOAT_EQ (b.baseValue.load(), 0.25f);
    EXPECT_FLOAT_EQ (b.skew->getValue(), 40.0f);
    // The control counts in percent and the generator in -1..1, so 40 arrives as 0.4. Checking
    // both shows that the load went through the control to the generator.
    EXPECT_FLOAT_EQ (b.generator.skew, 0.4f);
    EXPECT_FLOAT_EQ (b.phase->getValue(), 90.0f);
    EXPECT_EQ (b.generator.waveType, WaveGenerator::triangle);
    // The rate was never changed, so it is one measure: 2 s, or half a cycle per second, in
    // radians per sample.
    EXPECT_NEAR (b.generator.angleDelta, juce::MathConstants<float>::twoPi * 0.5f / 44100.0f, 1.0e-9f);
    // getValue() reports the base while the automator runs, whereas getCurrentValue() follows the
    // motion.
    EXPECT_FLOAT_EQ (fresh->getValue(), 0.25f);

    // It runs in the fresh parameter.
    const float before = fresh->getCurrentValue();
    for (int i = 0; i < 20; ++i)
        b.runAutomationBlock (441);
    EXPECT_NE (fresh->getCurrentValue(), before);

    // Saved again without automation, the child goes.
    b.setAutomating (false);
    // Saves into the tree that already holds the "Automator" child from the first save, so the
    // child has to be removed; merely not writing it would leave the old one behind.
    fresh->saveScene (scene);
    EXPECT_FALSE (scene.getChildWithName ("Cutoff").getChildWithName ("Automator").isValid());

    // Loading a scene without an automator switches the running one off.
    p->loadScene (scene);
    // p is still running from the start of the test, and the scene it reads has just lost its
    // automator child.
    EXPECT_FALSE (p->isAutomating());
}

TEST (ParameterScene, MissingNodeResetsToTheDefault)
{
    Transport transport;
    auto p = makeParam();
    p->valueObject->setValue (77.0f);
    automatorOf (*p).setAutomating (true);

    juce::ValueTree scene ("scene");
    p->loadScene (scene);
    EXPECT_FALSE (p->isAutomating());
    // The default is limited to 0..1 before the comparison, so the check also holds for a
    // parameter whose stored default lies outside that range.
    EXPECT_NEAR (p->getValue(), juce::jlimit (0.0f, 1.0f, p->getDefaultValue()), 1.0e-6f);
    // Loading adds an empty node under the parameter's name to the scene it was given. The node
    // has no properties, so the reset value is not written into the file's data.
    const auto added = scene.getChildWithName ("Cutoff");
    ASSERT_TRUE (added.isValid());
    EXPECT_EQ (added.getNumProperties(), 0);
}

TEST (ParameterScene, QuantisationChoicesOnLoad)
{
    struct Case
    {
        const char* id;
        const char* units;
        bool keepsBeat;
    };
    // The same index 3 is offered each time and stands for the straight rule. The "ms" parameter
    // named Time takes it; the one in "%" does not, and neither does DryMix although its units are
    // "ms". So both the units and the id decide.
    const Case cases[] = { { "Time", "ms", true }, { "Amount", "%", false }, { "DryMix", "ms", false } };

    for (const auto& c : cases)
    {
        juce::ValueTree scene ("scene");
        auto node = scene.getOrCreateChildWithName (c.id, nullptr);
        node.setProperty ("units", c.units, nullptr);
        node.setProperty ("QIndex", 3, nullptr);
        node.setProperty ("value", 0.5, nullptr);

        auto p = makeBeatParam (c.id);
        // makeBeatParam always starts in "ms", so the units are set again to make the parameter
        // agree with the node it is about to read.
        p->setUnits (c.units);
        p->loadScene (scene);
        EXPECT_EQ (p->valueObject->beatQuant == BeatQuantizations::straight, c.keepsBeat) << c.id;
        EXPECT_EQ ((int) p->valueObject->scale, (int) MusicalScales::none) << c.id; // no "pitch_QIndex": 1
    }
}

// A state that holds no node for a parameter puts it back to its default: for a level on a
// skewed range that is its neutral value, 0 dB, not some other point of the curve.
TEST (ParameterScene, AMissingNodeGivesTheNeutralDefaultOnASkewedRange)
{
    juce::NormalisableRange<float> level (-80.0f, 6.0f);
    level.setSkewForCentre (-18.0f);
    MidiParam p ("Volume", level);
    // The default is kept as a normalised position on the skewed curve. Here 0 dB sits at (80 /
    // 86)^2.118, about 0.86; reading that position as if the range were linear would give about -6
    // dB, which the check below would catch.
    p.valueObject->getDefaultProps().defaultValue = level.convertTo0to1 (0.0f);
    // Moves the parameter far from its default first, so the reset has something to undo.
    p.updateValue (0.1f, true, 0.0);

    p.loadScene (juce::ValueTree ("scene"));
    EXPECT_NEAR (p.getCurrentValue(), 0.0f, 1.0e-3f);
}

// Scenes come in presets of other users: what cannot be a value of the parameter is limited
// into its full range or replaced by its default.
// Units come from files other users made: only units the system reads (or the parameter's
// own) are taken; anything else leaves the units the parameter had.
TEST (ParameterScene, UnitsFromAFileAreTakenOnlyWhenKnown)
{
    struct Case
    {
        const char* stored;
        const char* expected;
    };
    // "ms" is what the parameter has before the load, so it is the answer wherever the stored text
    // is refused. The last entry differs from a known unit only by a trailing blank: the match is
    // exact and nothing is trimmed.
    const Case cases[] = {
        { "Hz", "Hz" },
        { "sec", "sec" },
        { "%", "%" },
        { "furlongs", "ms" },
        { "meas; DROP", "ms" },
        { "Hz ", "ms" },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree scene ("scene");
        auto node = scene.getOrCreateChildWithName ("Time", nullptr);
        node.setProperty ("value", 10.0, nullptr);
        node.setProperty ("units", c.stored, nullptr);

        auto p = makeBeatParam ("Time");
        p->loadScene (throughBinary (scene));
        EXPECT_EQ (p->getLabel(), juce::String (c.expected)) << c.stored;
    }
}

TEST (ParameterScene, HostileNumbersAreLimitedOrReplaced)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double value;
        float expected;
    };
    // getDefaultValue() is normalised while the node's values are in the parameter's units, so the
    // default is converted before it can serve as an expected value.
    auto defaultValue = makeParam()->valueObject->getFullRange().convertFrom0to1 (makeParam()->getDefaultValue());
    // Numbers that are not finite carry no usable size and give the default, so infinity does not
    // become 100. Finite ones are limited to the nearer end: 1e9 gives 100 and -5 gives 0.
    const Case cases[] = { { nan, defaultValue }, { inf, defaultValue }, { 1.0e9, 100.0f }, { -5.0, 0.0f }, { 42.0, 42.0f } };

    for (const auto& c : cases)
    {
        juce::ValueTree scene ("scene");
        auto node = scene.getOrCreateChildWithName ("Cutoff", nullptr);
        node.setProperty ("value", c.value, nullptr);
        node.setProperty ("UnQ_Prop_CurrentRange_min", nan, nullptr);
        node.setProperty ("UnQ_Prop_CurrentRange_max", 500.0, nullptr);
        node.setProperty ("QIndex", 99, nullptr);
        node.setProperty ("pitch_QIndex", 12345, nullptr);

        auto p = makeBeatParam ("Cutoff");
        // Replaces the 0 to 2000 block from makeBeatParam, so the limits match the expected values
        // above. The pitch block on the next line means the index 12345 meets a parameter that has
        // one.
        p->valueObject->setQProps (QuantizeType::UnQ, juce::NormalisableRange<float> (0.0f, 100.0f), 0);
        p->valueObject->setQProps (QuantizeType::Pitch, juce::NormalisableRange<float> (0.0f, 48.0f), 0);
        p->loadScene (scene);

        const auto& vo = *p->valueObject;
        EXPECT_FLOAT_EQ (p->getCurrentValue(), c.expected) << c.value;
        EXPECT_TRUE (std::isfinite (p->getValue())) << c.value;
        // One end of the stored range is not a number and the other, 500, lies above the full
        // range; the result is the full 0 to 100.
        EXPECT_FLOAT_EQ (vo.unQProps.currentRange.start, 0.0f);
        EXPECT_FLOAT_EQ (vo.unQProps.currentRange.end, 100.0f);
        EXPECT_EQ ((int) vo.beatQuant, 0);
        EXPECT_EQ ((int) vo.scale, (int) MusicalScales::none);
    }

    // Ranges outside their full range are limited to it; a reversed one becomes the full range.
    juce::ValueTree scene ("scene");
    auto node = scene.getOrCreateChildWithName ("Time", nullptr);
    node.setProperty ("value", 10.0, nullptr);
    node.setProperty ("UnQ_Prop_CurrentRange_min", 900.0, nullptr);
    node.setProperty ("UnQ_Prop_CurrentRange_max", 100.0, nullptr);
    node.setProperty ("Beat_Prop_CurrentRange_min", -3.0, nullptr);
    node.setProperty ("Beat_Prop_CurrentRange_max", 64.0, nullptr);
    auto p = makeBeatParam();
    p->loadScene (scene);
    // 900 to 100 is reversed although both ends are valid, and it becomes 0 to 2000 rather than
    // being swapped. The beat range -3 to 64 is in order, so each end is limited by itself, to
    // 1/64 and 4.
    EXPECT_FLOAT_EQ (p->valueObject->unQProps.currentRange.start, 0.0f);
    EXPECT_FLOAT_EQ (p->valueObject->unQProps.currentRange.end, 2000.0f);
    EXPECT_FLOAT_EQ (p->valueObject->beatProps.currentRange.start, 1.0f / 64.0f);
    EXPECT_FLOAT_EQ (p->valueObject->beatProps.currentRange.end, 4.0f);

    // The automator's numbers too.
    Transport transport;
    juce::ValueTree withAutomator ("scene");
    auto an = withAutomator.getOrCreateChildWithName ("Cutoff", nullptr);
    an.setProperty ("value", nan, nullptr);
    auto child = an.getOrCreateChildWithName ("Automator", nullptr);
    child.setProperty ("enabled", true, nullptr);
    child.setProperty ("baseValue", inf, nullptr);
    child.setProperty ("phase", 1000.0, nullptr);
    child.setProperty ("skew", nan, nullptr);
    child.setProperty ("waveType", -7, nullptr);
    auto q = makeParam();
    q->loadScene (withAutomator);
    ASSERT_TRUE (q->isAutomating());
    auto& a = automatorOf (*q);
    // Neither the base nor the value in the node is finite, so only the range of the outcome is
    // checked, not a particular number.
    EXPECT_TRUE (std::isfinite (a.baseValue.load()));
    EXPECT_GE (a.baseValue.load(), 0.0f);
    EXPECT_LE (a.baseValue.load(), 1.0f);
    EXPECT_FLOAT_EQ (a.phase->getValue(), 180.0f);
    EXPECT_FLOAT_EQ (a.skew->getValue(), 0.0f);
    EXPECT_EQ (a.generator.waveType, 0);
}

TEST (ParameterSettings, LearntMapAndInversionRoundTrip)
{
    juce::ValueTree settings ("settings");
    auto p = makeParam();
    p->loadSettings (settings); // the learner now writes its map into this tree

    // mapMidiCommand takes the message together with its normalised value. The value is saved as
    // "midiValueNormalized", from which the velocity is rebuilt: 64 / 127 * 127 gives the 64
    // expected of the note below.
    MidiMessageParsed learnt;
    learnt.message = juce::MidiMessage::controllerEvent (3, 74, 100);
    learnt.midiValueNormalized = 100.0f / 127.0f;
    learnt.device = "Keys";
    p->mapMidiCommand (learnt);
    MidiMessageParsed note;
    note.message = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64);
    note.midiValueNormalized = 64.0f / 127.0f;
    p->mapMidiCommand (note);

    // The effect framework writes the inversion next to the map.
    settings.getChildWithName ("Cutoff").setProperty ("inverted", true, nullptr);

    auto fresh = makeParam();
    fresh->loadSettings (throughBinary (settings));
    EXPECT_TRUE (fresh->MidiLearner::inverted);
    ASSERT_EQ (fresh->mappings.size(), 2);
    bool sawController = false, sawNote = false;
    for (auto* m : fresh->mappings)
    {
        if (m->message.isController())
        {
            sawController = true;
            EXPECT_EQ (m->message.getChannel(), 3);
            EXPECT_EQ (m->message.getControllerNumber(), 74);
            EXPECT_EQ (m->device, "Keys");
        }
        if (m->message.isNoteOn())
        {
            sawNote = true;
            EXPECT_EQ (m->message.getNoteNumber(), 60);
            EXPECT_EQ (m->message.getVelocity(), 64);
        }
        // -1 lies outside the normalised 0..1, so the value stored in the map is not mistaken for
        // one that has just been received.
        EXPECT_EQ (m->lastValue, -1.0f);
    }
    EXPECT_TRUE (sawController && sawNote);
    EXPECT_TRUE (fresh->devices.contains ("Keys"));

    // A second read of the same settings adds nothing; mappings learnt afterwards land in the
    // tree that was read.
    auto again = throughBinary (settings);
    fresh->loadSettings (again);
    EXPECT_EQ (fresh->mappings.size(), 2);
    // Value trees compare equal only when they refer to the same node, not when their contents
    // match. This shows that the parameter has moved from the first tree to this one.
    EXPECT_TRUE (fresh->settings == again.getChildWithName ("Cutoff"));
}

TEST (ParameterSettings, MapEntriesAreRebuiltAndDuplicatesDropped)
{
    // Six entries give five mappings, and dropping the duplicate moves the later ones up: the note
    // is at index 1, the program change at 2, the pitch wheel at 3 and the "Sysex" entry at 4.
    auto settings = settingsWithMap ("Cutoff", {
                                                   mapEntry ("Control", 1, 7, 0.0),
                                                   mapEntry ("Control", 1, 7, 0.0),    // duplicate: dropped
                                                   mapEntry ("NoteOn", 0, 200, 0.5),   // channel 0 -> 1, number masked to 7 bits, velocity 64
                                                   mapEntry ("Program", 20, 5, 0.0),   // channel limited to 16
                                                   mapEntry ("PitchWheel", 2, 1, 1.5), // velocity limited to 127
                                                   mapEntry ("Sysex", 1, 1, 0.0),      // inert
                                               });

    auto p = makeParam();
    p->loadSettings (settings);
    ASSERT_EQ (p->mappings.size(), 5);

    const auto& cc = p->mappings[0]->message;
    EXPECT_TRUE (cc.isControllerOfType (7));
    EXPECT_EQ (cc.getChannel(), 1);

    const auto& note = p->mappings[1]->message;
    ASSERT_TRUE (note.isNoteOn());
    EXPECT_EQ (note.getChannel(), 1);
    // 200 & 0x7f is 72. The velocity comes from 0.5 * 127 = 63.5, rounded to 64.
    EXPECT_EQ (note.getNoteNumber(), 200 & 0x7f);
    EXPECT_EQ (note.getVelocity(), 64);

    const auto& program = p->mappings[2]->message;
    ASSERT_TRUE (program.isProgramChange());
    EXPECT_EQ (program.getChannel(), 16);
    // A program change has a status byte and the program number only, so the entry's normalised
    // value has no place in it.
    EXPECT_EQ (program.getRawDataSize(), 2);

    const auto& wheel = p->mappings[3]->message;
    ASSERT_TRUE (wheel.isPitchWheel());
    // The entry's number, 1, becomes the first data byte. The second comes from the normalised
    // value: 1.5 * 127 is 190.5, limited to 127 because a data byte holds 7 bits.
    EXPECT_EQ (wheel.getRawData()[1], 1);
    EXPECT_EQ (wheel.getRawData()[2], 127);

    // The entry still takes up a mapping, but its message is neither a controller nor a note.
    EXPECT_FALSE (p->mappings[4]->message.isController() || p->mappings[4]->message.isNoteOnOrOff());
    EXPECT_FALSE (settings.getChildWithName ("Cutoff")["inverted"]);
    EXPECT_FALSE (p->MidiLearner::inverted);
}

TEST (ParameterSettings, SceneKeptInSettingsRoundTrip)
{
    Transport transport;
    for (int scope : { 1, 2 })
    {
        auto p = makeBeatParam();
        p->saveScope = scope;
        p->valueObject->unQProps.currentRange = juce::NormalisableRange<float> (100.0f, 900.0f);
        p->valueObject->setValue (300.0f);
        auto& a = automatorOf (*p);
        a.generator.setWaveType (WaveGenerator::risingSaw);
        a.baseValue = 0.15f;
        a.setAutomating (true);

        // The effect framework keeps the scene of a parameter in its settings node.
        juce::ValueTree settings ("settings");
        auto node = settings.getOrCreateChildWithName ("Time", nullptr);
        node.setProperty ("inverted", false, nullptr);
        // saveScene adds a child named after the parameter to the node it is given, so the scene
        // ends up at settings/Time/Time, beside the "inverted" property.
        p->saveScene (node);

        auto fresh = makeBeatParam();
        // Must be set before loadSettings, which decides by the scope how much of the stored scene
        // to take.
        fresh->saveScope = scope;
        fresh->loadSettings (throughBinary (settings));
        ASSERT_TRUE (fresh->isAutomating()) << scope;
        EXPECT_FLOAT_EQ (automatorOf (*fresh).baseValue.load(), 0.15f) << scope;
        EXPECT_EQ (automatorOf (*fresh).generator.waveType, WaveGenerator::risingSaw) << scope;

        // Scope 2 keeps the settings' value and automator but not its ranges.
        const auto& range = fresh->valueObject->unQProps.currentRange;
        EXPECT_FLOAT_EQ (range.start, scope == 1 ? 100.0f : 0.0f) << scope;
        EXPECT_FLOAT_EQ (range.end, scope == 1 ? 900.0f : 2000.0f) << scope;
    }
}

//==============================================================================
// An LFO a user set up comes back with its depth, its rate and the rate's rule, and moves its
// parameter as before; a node written before these were kept gives the new automator's own.

TEST (AutomatorScene, DepthRateAndTheRatesRuleComeBackAndMoveTheParameterAsBefore)
{
    Transport transport;
    struct Case
    {
        const char* what;
        BeatQuantizations::Beat rule;
        float rate;
        float depth;
    };
    const Case cases[] = {
        { "a quarter measure, 80 %", BeatQuantizations::common, 0.25f, 80.0f },
        // Beyond the beat block's 4 measures: kept only because its block comes back with it.
        { "8 measures without a rule, full depth", BeatQuantizations::none, 8.0f, 100.0f },
        { "the shortest straight length, 10 %", BeatQuantizations::straight, 1.0f / 64.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeParam();
        auto& a = automatorOf (*p);
        if (c.rule != a.rate->beatQuant)
            a.rate->setBeatQuant (c.rule);
        // The rate follows the rule because the rule decides which block holds the number: 8
        // measures fits the unquantised 0.1 to 10 but not the beat block's 1/64 to 4.
        a.rate->setValue (c.rate);
        a.depth->setValue (c.depth);
        a.setAutomating (true);

        juce::ValueTree scene ("scene");
        p->saveScene (scene);
        const auto node = scene.getChildWithName ("Cutoff").getChildWithName ("Automator");
        EXPECT_EQ ((double) node["depth"], (double) c.depth);
        EXPECT_EQ ((double) node["rate"], (double) c.rate);
        EXPECT_EQ ((int) node["rateQIndex"], (int) c.rule);

        auto fresh = makeParam();
        fresh->loadScene (throughBinary (scene));
        ASSERT_TRUE (fresh->isAutomating());
        auto& b = automatorOf (*fresh);
        expectControls (b, c.depth, c.rate, c.rule);
        EXPECT_EQ (b.rate->activeType, a.rate->activeType);
        EXPECT_EQ (b.rate->units, a.rate->units);
        EXPECT_EQ (b.generator.angleDelta, a.generator.angleDelta);

        // Both start their cycle here: the saved one had not run yet.
        EXPECT_EQ (trajectoryOf (*fresh, 300), trajectoryOf (*p, 300));
    }
}

TEST (AutomatorScene, AnEffectsStateCarriesItsLfoIntoAFreshEffect)
{
    // Declared before the two effects, so that it is destroyed after them.
    testing_support::TestPlatform platform;
    Transport transport;
    std::unique_ptr<InternalPlugin> original (static_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (40)));
    std::unique_ptr<InternalPlugin> fresh (static_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (40)));
    ASSERT_TRUE (original != nullptr && fresh != nullptr);
    ASSERT_TRUE (testing_support::waitForLoads (*original, *fresh));

    auto& gain = *original->getControlParameter (0);
    auto& a = automatorOf (gain);
    a.rate->setValue (0.5f);
    a.depth->setValue (90.0f);
    a.generator.setWaveType (WaveGenerator::triangle);
    a.setAutomating (true);

    juce::MemoryBlock block;
    original->getStateInformation (block);
    fresh->setStateFromData (block.getData(), (int) block.getSize(), true);
    // The load has to be finished before the controls are read; otherwise the checks below could
    // see the fresh effect's own defaults.
    ASSERT_TRUE (testing_support::waitForLoads (*fresh));

    auto& restored = *fresh->getControlParameter (0);
    ASSERT_TRUE (restored.isAutomating());
    expectControls (automatorOf (restored), 90.0f, 0.5f, BeatQuantizations::common);
    EXPECT_EQ (trajectoryOf (restored, 300), trajectoryOf (gain, 300));
}

TEST (AutomatorScene, ANodeWithoutDepthOrRateGivesTheDefaults)
{
    Transport transport;
    juce::ValueTree scene ("scene");
    auto node = scene.getOrCreateChildWithName ("Cutoff", nullptr);
    node.setProperty ("value", 0.5, nullptr);
    auto automatorNode = node.getOrCreateChildWithName ("Automator", nullptr);
    automatorNode.setProperty ("baseValue", 0.5, nullptr);
    automatorNode.setProperty ("enabled", true, nullptr);

    // A fresh parameter, and one whose automator was set up otherwise before the load.
    for (const bool setUpBefore : { false, true })
    {
        SCOPED_TRACE (setUpBefore ? "set up before" : "fresh");
        auto p = makeParam();
        if (setUpBefore)
        {
            // Rule, rate and depth all differ from the defaults, so a load that merely skipped the
            // missing properties would leave 7 measures or 5 % behind and fail.
            auto& before = automatorOf (*p);
            before.rate->setBeatQuant (BeatQuantizations::none);
            before.rate->setValue (7.0f);
            before.depth->setValue (5.0f);
            before.setAutomating (true);
        }

        p->loadScene (scene);
        ASSERT_TRUE (p->isAutomating());
        auto& a = automatorOf (*p);
        expectControls (a, ParameterAutomator::defaultDepth, ParameterAutomator::defaultRate, ParameterAutomator::defaultRateRule);
        EXPECT_EQ (a.rate->units, "meas");
        // One measure at 120 bpm in 4/4: a cycle of 2 s.
        EXPECT_NEAR (a.generator.angleDelta, juce::MathConstants<float>::twoPi * 0.5f / 44100.0f, 1.0e-9f);
    }
}

TEST (AutomatorScene, DepthsAndRatesOutsideTheirRangesAreLimitedAndOtherNumbersReplaced)
{
    Transport transport;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    constexpr auto common = BeatQuantizations::common, none = BeatQuantizations::none;

    struct Case
    {
        // The rule is a double here, although it names an index, so that fractions, huge numbers
        // and NaN can be stored in the node as well.
        double depth, rate, rule;
        float expectedDepth, expectedRate;
        BeatQuantizations::Beat expectedRule;
    };
    // A refused rule also changes what happens to the rate: 8 measures stays 8 under rule 0, but
    // with rule 99 the common rule takes over and its block limits the rate to 4. 2.5 is refused
    // rather than cut down to 2. An infinite rate gives the default of 1 measure, not the upper
    // limit.
    const Case cases[] = {
        { nan, inf, 5.0, 50.0f, 1.0f, common },
        { 1.0e9, 64.0, 5.0, 100.0f, 4.0f, common },
        { -5.0, -1.0, 5.0, 0.0f, 1.0f / 64.0f, common },
        // The rule decides the range: the beat block's 1/64 to 4, the unquantised 0.1 to 10.
        { 30.0, 0.01, 0.0, 30.0f, 0.1f, none },
        { 30.0, 8.0, 0.0, 30.0f, 8.0f, none },
        { 30.0, 40.0, 0.0, 30.0f, 10.0f, none },
        // Rules the rate cannot hold give the default one.
        { 30.0, 8.0, 99.0, 30.0f, 4.0f, common },
        { 30.0, 8.0, 6.0, 30.0f, 4.0f, common },
        { 30.0, 8.0, 2.5, 30.0f, 4.0f, common },
        { 30.0, 8.0, 1.0e300, 30.0f, 4.0f, common },
        { 30.0, 8.0, nan, 30.0f, 4.0f, common },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.depth) + " % at " + juce::String (c.rate) + " with rule " + juce::String (c.rule));
        juce::ValueTree scene ("scene");
        auto node = scene.getOrCreateChildWithName ("Cutoff", nullptr);
        node.setProperty ("value", 0.5, nullptr);
        auto automatorNode = node.getOrCreateChildWithName ("Automator", nullptr);
        automatorNode.setProperty ("enabled", true, nullptr);
        automatorNode.setProperty ("depth", c.depth, nullptr);
        automatorNode.setProperty ("rate", c.rate, nullptr);
        automatorNode.setProperty ("rateQIndex", c.rule, nullptr);

        auto p = makeParam();
        p->loadScene (throughBinary (scene));
        ASSERT_TRUE (p->isAutomating());
        auto& a = automatorOf (*p);
        expectControls (a, c.expectedDepth, c.expectedRate, c.expectedRule);
        EXPECT_FALSE (a.rate->isInteger);
        // The lower limits of both blocks lie above zero, so even a negative or tiny stored rate
        // leaves a cycle of finite length and a positive step.
        EXPECT_TRUE (std::isfinite (a.generator.angleDelta) && a.generator.angleDelta > 0.0f);

        // Depth and base together could push the motion past the ends of the range, so the values
        // themselves are checked against 0 to 100, not just the controls.
        for (const float v : trajectoryOf (*p, 20))
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 100.0f);
    }
}
