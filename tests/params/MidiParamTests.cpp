/*
 * Tests a plugin parameter from its construction to what the host hears of it. A normalised value
 * passes through inversion, range, quantisation and limits into a value object, which linked
 * parameters share and which tells each of them about a change. Host and change listeners are then
 * called on the message thread, so the tests pump messages before counting events. Gestures,
 * automation and held host writes alter that path, and each has its own tests. The gesture tests
 * also depend on a global switch for hosts with sync automation, which they set themselves.
 */
#include "TestEffect.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <thread>

using namespace params_test;

namespace
{
struct FakeAutomator : AutomatorLink
{
    // Does nothing, so that a change in the base value can only come from the parameter under
    // test.
    void runAutomationBlock (int) override {}
};

struct CountingParam : MidiParam
{
    using MidiParam::MidiParam;
    // Counts the call and passes it on, because the base class does the real work of reacting to a
    // shared value change.
    void PVO_Changed (ParameterValueObject& v) override
    {
        ++pvoCalls;
        MidiParam::PVO_Changed (v);
    }
    int pvoCalls = 0;
};

// Listens for exactly its own lifetime, so it has to be declared after the broadcaster and
// destroyed before it.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : source (b) { source.addChangeListener (this); }
    ~ChangeCounter() override { source.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    juce::ChangeBroadcaster& source;
    int calls = 0;
};

//==============================================================================
TEST (MidiParam, ConstructionGivesIdNameRangeAndHostAttributes)
{
    MidiParam p ("Dry Mix", juce::NormalisableRange<float> (0.0f, 200.0f, 0.0f, 0.5f));
    EXPECT_EQ (p.getParameterID(), "Dry Mix");
    // The parameter ID keeps the space, while the internal id drops it.
    EXPECT_EQ (p.id.toString(), "DryMix");
    EXPECT_EQ (p.getName (3), "Dry Mix"); // never shortened
    EXPECT_EQ (p.getNormalisableRange().end, 200.0f);
    EXPECT_EQ (p.getNormalisableRange().skew, 0.5f);
    EXPECT_EQ (p.getValueObject()->getCurrentRange().end, 200.0f);
    EXPECT_EQ (p.getValue(), 0.0f);
    EXPECT_EQ (p.getLabel(), "");
    EXPECT_FALSE (p.isDiscrete());
    EXPECT_TRUE (p.isAutomatable());
    EXPECT_FALSE (p.isMetaParameter());
    EXPECT_FALSE (p.isOrientationInverted());
    // The parameter was never added to a processor, hence no index.
    EXPECT_EQ (p.getParameterIndex(), -1);
    // The single listener is the parameter itself, registered with its own value object.
    EXPECT_EQ (p.getValueObject()->getNumListeners(), 1);
    EXPECT_EQ (p.midiMode, 0);
    EXPECT_EQ (p.saveScope, 0);

    p.setUnits ("%");
    EXPECT_EQ (p.getLabel(), "%");
    p.setName ("");
    EXPECT_EQ (p.getName (100), "none");
}

TEST (MidiParam, ValuesPassThroughRangeSkewAndBackToNormalised)
{
    MidiParam p ("Freq", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f));
    p.updateValue (0.5f, false, 0);
    // A skew of 0.25 raises the position to the fourth power: 0.5 becomes 0.0625, and 20 + 19980 ×
    // 0.0625 = 1268.75.
    const float expected = juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f).convertFrom0to1 (0.5f);
    EXPECT_NEAR (p.getCurrentValue(), expected, 1e-2);
    EXPECT_NEAR (p.getValue(), 0.5f, 1e-6);
    // The saved state holds the normalised position and not the value in units.
    EXPECT_NEAR ((double) p.paramState["value"], 0.5, 1e-6);

    p.updateValue (1.7f, false, 0);
    EXPECT_EQ (p.getCurrentValue(), 20000.0f);
    p.updateValue (-3.0f, false, 0);
    EXPECT_EQ (p.getCurrentValue(), 20.0f);
}

TEST (MidiParam, EdgeCasesOfTheValuePath)
{
    {
        MidiParam p ("Inv", { 0.0f, 1.0f });
        p.inverted = true;
        // Inversion applies on the way in, 1 - 0.2 = 0.8, and again on the way out, so the host
        // reads back the 0.2 it wrote.
        p.updateValue (0.2f, false, 0);
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.8f);
        EXPECT_FLOAT_EQ (p.getValue(), 0.2f);
        EXPECT_TRUE (p.isOrientationInverted());
    }
    {
        MidiParam p ("Ranged", { 0.0f, 100.0f });
        // The narrower range limits values but does not rescale them: 0 still means 0 of 0..100,
        // is raised to 20 and reads back as 0.2.
        p.setRange (20.0f, 80.0f);
        p.updateValue (0.0f, false, 0);
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 20.0f);
        EXPECT_FLOAT_EQ (p.getValue(), 0.2f);
    }
    {
        MidiParam p ("Steps", { 0.0f, 10.0f });
        p.getValueObject()->isInteger = true;
        // 0.57 × 10 = 5.7 becomes 5: whole-numbered values are cut off, not rounded.
        p.updateValue (0.57f, false, 0);
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 5.0f);
    }
    {
        // Every whole number of a skewed whole-numbered range survives value → normalised → value,
        // although the float round trip lands a hair below some of them.
        juce::NormalisableRange<float> bits (2.0f, 24.0f);
        bits.setSkewForCentre (8.0f);
        MidiParam p ("Bits", bits);
        p.getValueObject()->isInteger = true;
        for (int k = 2; k <= 24; ++k)
        {
            // Because fractions are cut off, a round trip that ends just below a whole number,
            // such as 7.999999 for 8, would lose a full step without a correction.
            p.updateValue (p.convertTo0to1 ((float) k), false, 0);
            EXPECT_EQ (p.getCurrentValue(), (float) k) << k;
        }
    }
    {
        MidiParam p ("Interval", juce::NormalisableRange<float> (0.0f, 10.0f, 2.5f));
        p.updateValue (0.3f, false, 0); // 3 snaps to 2.5
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 2.5f);
    }
}

TEST (MidiParam, AHostValueBeyondTheCurrentRangeStopsAtItsEnds)
{
    // Ends whose normalised position maps back a float step beside them (15 of 0..100 comes
    // back as 15.000001, 53 as 52.999996); the current range is the one a state load restores.
    struct Case
    {
        juce::NormalisableRange<float> full;
        double lo, hi;
    };
    const Case cases[] = {
        { { 0.0f, 100.0f }, 5.0, 15.0 },
        { { 0.0f, 100.0f }, 27.0, 30.0 },
        { { 0.0f, 100.0f }, 53.0, 60.0 },
        { { 20.0f, 20000.0f, 0.0f, 0.25f }, 110.0, 7000.0 },
    };
    for (const auto& c : cases)
    {
        TestEffect fx;
        auto* p = fx.add ("Cutoff", c.full);
        fx.registerParams();
        juce::ValueTree scene ("scene");
        juce::ValueTree node ("Cutoff");
        node.setProperty ("UnQ_Prop_CurrentRange_min", c.lo, nullptr);
        node.setProperty ("UnQ_Prop_CurrentRange_max", c.hi, nullptr);
        node.setProperty ("value", (c.lo + c.hi) / 2.0, nullptr);
        scene.appendChild (node, nullptr);
        // The limits arrive through a scene load and not through setRange(), the way a saved
        // session restores them.
        p->loadScene (scene);

        for (const float host : { 1.0f, 0.0f })
        {
            p->setValue (host);
            const float v = p->getCurrentValue();
            // This check has no tolerance, so a result of 15.000001 for an upper limit of 15 fails
            // here, although it would pass the near comparison that follows.
            EXPECT_TRUE (v >= (float) c.lo && v <= (float) c.hi) << v << " outside " << c.lo << ".." << c.hi;
            EXPECT_NEAR (v, host == 1.0f ? c.hi : c.lo, c.hi * 1.0e-6);
        }
    }
}

TEST (MidiParam, AValueThatIsNotFiniteIsNeverStored)
{
    MidiParam p ("Gain", { 0.0f, 10.0f });
    p.updateValue (0.5f, false, 0);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // Neither bad value may get through. NaN compares false with both limits, so limiting
        // alone would not stop it, and infinity is refused instead of being moved to the end of
        // the range.
        p.updateValue (bad, true, 0);
        p.setValue (bad);
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 5.0f);
    }
    // Modulation is a separate way in and has to refuse NaN as well; endMod() then closes it.
    p.setMod (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 5.0f);
    p.endMod (false);
}

TEST (MidiParam, QuantisedValuesLandOnTheRule)
{
    MidiParam p ("Time", { 0.0f, 4.0f });
    p.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    p.getValueObject()->setBeatQuant (BeatQuantizations::straight);
    p.updateValue (0.7f / 4.0f, false, 0); // 0.7 measures -> 0.5
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.5f);
    EXPECT_EQ (p.getLabel(), "meas");

    MidiParam pitch ("Pitch", { -24.0f, 24.0f });
    pitch.setQProps (QuantizeType::Pitch, { -24.0f, 24.0f }, 1);
    pitch.getValueObject()->setPitchQuant (MusicalScales::major);
    // Key 2 moves the major scale up to D, which contains 2 and 4 but not 3.
    pitch.setQKey (2);
    pitch.updateValue (pitch.convertTo0to1 (3.5f), false, 0); // D major: 3 -> 4
    EXPECT_FLOAT_EQ (pitch.getCurrentValue(), 4.0f);

    // Rule 10 at 0 gives an infinite length, which the range turns into its end.
    MidiParam rate ("Rate", { 0.0f, 8.0f });
    rate.setQProps (QuantizeType::Beat, { 0.0f, 8.0f }, 0);
    rate.getValueObject()->setBeatQuant (BeatQuantizations::nearestWhole);
    rate.updateValue (0.0f, false, 0);
    EXPECT_FLOAT_EQ (rate.getCurrentValue(), 8.0f);
}

TEST (MidiParam, AutomatingMovesOnlyTheAutomatorsBase)
{
    TestEffect fx;
    auto* p = fx.add ("Depth", { 0.0f, 100.0f });
    fx.registerParams();
    HostRecorder host (*p);

    p->updateValue (0.4f, false, 0);
    auto automation = std::make_unique<FakeAutomator>();
    // The link is given its parameter and switched on before it is handed over, since
    // isAutomating() is checked straight afterwards.
    automation->param = p;
    automation->enabled = true;
    p->automator = std::move (automation);
    ASSERT_TRUE (p->isAutomating());

    // Delivers the notification of the first update, so that the cleared list records only what
    // the automated write causes.
    pumpMessages();
    host.events.clear();
    p->updateValue (0.9f, true, 0);
    // While automation runs, the write lands in the base value. The current value stays at 40,
    // getValue() reports the base, and the host gets no value event although notification was
    // asked for.
    EXPECT_FLOAT_EQ (p->automator->baseValue.load(), 0.9f);
    EXPECT_FLOAT_EQ (p->getCurrentValue(), 40.0f);
    EXPECT_FLOAT_EQ (p->getValue(), 0.9f);
    EXPECT_FLOAT_EQ (p->getAutomationBaseValue(), 0.9f);
    pumpMessages();
    EXPECT_EQ (host.count ("value"), 0);

    p->automator->enabled = false;
    // With automation off, getValue() returns to the parameter's own position, 40 of 100.
    EXPECT_FLOAT_EQ (p->getValue(), 0.4f);
}

TEST (MidiParam, SetValueWithTheCurrentValueDoesNothing)
{
    MidiParam p ("Mix", { 0.0f, 1.0f });
    p.updateValue (0.3f, false, 0);
    const auto stamp = p.lastChangeMs.load();
    p.setValue (p.getValue());
    EXPECT_EQ (p.lastChangeMs.load(), stamp);
    p.setValue (0.6f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.6f);
}

TEST (MidiParam, AHostWriteChangesTheValueOnlyWhenItIsOneAndNotHeld)
{
    // A rack control declared to hosts as 0..100 % and linked to a slot parameter of its own
    // range: an LV2 host keeps the control's number on the declared range and hands that back,
    // which comes back a hair off the normalised value it read.
    const auto makeControl = [] (MidiParam& target) {
        auto control = std::make_unique<MidiParam> ("Control 2", juce::NormalisableRange<float> (0.0f, 1.0f));
        control->setRange (0.0f, 100.0f);
        // Declared after setRange(), so that the host sees 0..100 and not the 0..1 given at
        // construction.
        control->declareHostRange();
        control->linkToParam (&target, false);
        return control;
    };
    MidiParam target ("Amp", juce::NormalisableRange<float> (0.1f, 10.0f, 0.0f, 0.5f));
    auto control = makeControl (target);
    const auto& declared = control->getNormalisableRange();
    // Imitates the host: normalised value to a number on the declared range and back, with the
    // float rounding that brings.
    const auto throughItsNumber = [&] (float v) { return declared.convertTo0to1 (declared.convertFrom0to1 (v)); };

    // A value for which taking the number back as a change would move what is stored.
    float read = -1.0f;
    // Searches in steps of 0.0037 for a value that really moves when its rounded copy is stored.
    // Without one, the first case below would pass without testing anything.
    for (float v = 0.01f; v < 1.0f && read < 0.0f; v += 0.0037f)
    {
        control->updateValue (v, false, 0);
        const float stored = control->getCurrentValue();
        // updateValue() takes the number as a real change, whereas setValue() is expected to
        // recognise it as the value the host has just read.
        control->updateValue (throughItsNumber (control->getValue()), false, 0);
        if (control->getCurrentValue() != stored)
            read = v;
    }
    ASSERT_GE (read, 0.0f) << "no value whose number rounds";

    struct Case
    {
        const char* what;
        bool throughNumber;
        // Used only when throughNumber is false; otherwise the value is worked out from what the
        // control reports.
        float written;
        bool held;
        bool changes;
    };
    const Case cases[] = {
        { "the value read, back through its number", true, 0.0f, false, false },
        { "a new value while host writes are held", false, 0.9f, true, false },
        { "a new value", false, 0.9f, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts each case from the same stored value, so that none depends on the one before.
        control->updateValue (read, false, 0);
        const float before = control->getCurrentValue();
        const float written = c.throughNumber ? throughItsNumber (control->getValue()) : c.written;
        control->hostWritesHeld = c.held;
        control->setValue (written);
        // The hold ends before the check, so a held write must not be applied on release either.
        control->hostWritesHeld = false;
        if (c.changes)
            EXPECT_NEAR (control->getValue(), written, 1.0e-6f);
        else
            EXPECT_EQ (control->getCurrentValue(), before);
    }
}

TEST (MidiParam, HostFacingText)
{
    MidiParam p ("Cutoff", { 20.0f, 1020.0f });
    p.setUnits ("Hz");
    // (520 - 20) / 1000 = 0.5; the unit is ignored, and text beyond the range stops at 1.
    EXPECT_FLOAT_EQ (p.getValueForText ("520 Hz"), 0.5f); // normalised, not units
    EXPECT_FLOAT_EQ (p.getValueForText ("5000"), 1.0f);
    p.updateValue (0.5f, false, 0);
    EXPECT_EQ (p.getCurrentValueAsText(), "520.00");
    // The argument is normalised: 20 + 0.25 × 1000 = 270.
    EXPECT_EQ (p.getText (0.25f, 10), "270");

    MidiParam sw ("Switch", { 0.0f, 1.0f });
    EXPECT_FALSE (sw.isBoolean());
    // The range 0..1 alone is not enough to count as a switch; the value also has to be
    // whole-numbered.
    sw.getValueObject()->isInteger = true;
    EXPECT_TRUE (sw.isBoolean());
}

TEST (MidiParam, DefaultFollowsTheSelections)
{
    MidiParam p ("Time", { 0.0f, 1.0f });
    auto* v = p.getValueObject();
    // Each kind of quantisation keeps its own default, and getDefaultValue() follows whichever
    // kind is selected at the moment.
    v->unQProps.defaultValue = 0.1f;
    v->beatProps.defaultValue = 0.2f;
    v->pitchProps.defaultValue = 0.3f;
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.1f);
    v->setQProps (QuantizeType::Pitch, { 0.0f, 1.0f }, 0);
    v->setPitchQuant (MusicalScales::minor);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.3f);
    v->setQProps (QuantizeType::Beat, { 0.0f, 1.0f }, 0);
    v->setBeatQuant (BeatQuantizations::dotted);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.2f);
}

//==============================================================================
TEST (MidiParam, LinkedParametersMoveTogetherAndTellTheirListenersOnceEach)
{
    TestEffect fx;
    auto* a = fx.adopt (new CountingParam ("Rate", juce::NormalisableRange<float> (0.0f, 10.0f)));
    // Copying a parameter links it to the same value object instead of duplicating the value; the
    // form with a name does the same under another ID.
    auto* b = fx.adopt (new CountingParam (*a));
    auto* c = fx.adopt (new CountingParam ("RateAlias", *a));
    fx.registerParams();

    EXPECT_EQ (b->getValueObject(), a->getValueObject());
    EXPECT_EQ (c->getValueObject(), a->getValueObject());
    EXPECT_EQ (a->getValueObject()->getNumListeners(), 3);
    EXPECT_EQ (b->getName (100), "Rate");
    EXPECT_EQ (c->getParameterID(), "RateAlias");

    HostRecorder ha (*a), hb (*b), hc (*c);
    ChangeCounter ca (*a), cb (*b), cc (*c);
    pumpMessages();

    b->updateValue (0.3f, true, 0);
    EXPECT_FLOAT_EQ (a->getCurrentValue(), 3.0f);
    EXPECT_FLOAT_EQ (c->getValue(), 0.3f);
    // One write calls each linked parameter once, including the one that was written to.
    EXPECT_EQ (a->pvoCalls, 1);
    EXPECT_EQ (b->pvoCalls, 1);
    EXPECT_EQ (c->pvoCalls, 1);

    pumpMessages();
    EXPECT_EQ (ha.count ("value"), 1);
    EXPECT_EQ (hb.count ("value"), 1); // its listener call and its notify join in one notification
    EXPECT_EQ (hc.count ("value"), 1);
    EXPECT_FLOAT_EQ (ha.values.back(), 0.3f);
    EXPECT_GE (ca.calls, 1);
    EXPECT_GE (cb.calls, 1);
    EXPECT_GE (cc.calls, 1);

    // An unchanged value tells nobody.
    b->updateValue (0.3f, false, 0);
    EXPECT_EQ (a->pvoCalls, 1);

    // Each change after the last notification ran is told again, with the newest value.
    b->updateValue (0.6f, true, 0);
    b->updateValue (0.7f, true, 0);
    pumpMessages();
    // The two updates happened before messages were pumped and merge into one event, so the count
    // rises from 1 to 2 and only 0.7 is reported.
    EXPECT_EQ (hb.count ("value"), 2);
    EXPECT_FLOAT_EQ (hb.values.back(), 0.7f);
    EXPECT_EQ (ha.count ("value"), 2);
}

TEST (MidiParam, ChangesFromAnotherThreadReachTheHostOnTheMessageThread)
{
    TestEffect fx;
    auto* p = fx.add ("Level", { 0.0f, 1.0f });
    fx.registerParams();
    HostRecorder host (*p);
    ChangeCounter changes (*p);

    std::thread audio ([p] {
        for (int i = 1; i <= 50; ++i)
            p->updateValue ((float) i / 100.0f, true, i);
    });
    audio.join();

    EXPECT_TRUE (host.events.isEmpty()); // nothing was called on the other thread
    pumpMessages();
    // How many of the 50 writes merge is left open; what counts is that the last event carries the
    // newest value, 50 / 100.
    ASSERT_GE (host.count ("value"), 1);
    EXPECT_FLOAT_EQ (host.values.back(), 0.5f);
    EXPECT_GE (changes.calls, 1);
}

TEST (MidiParam, ANotificationPostedBeforeDestructionFindsNothing)
{
    auto fx = std::make_unique<TestEffect>();
    auto* p = fx->add ("Gone", { 0.0f, 1.0f });
    fx->registerParams();
    p->updateValue (0.5f, true, 0);
    // Leaves notifications pending from both the message thread and another thread before the
    // parameter is deleted.
    std::thread ([p] { p->updateValue (0.7f, true, 0); }).join();
    fx.reset();
    pumpMessages(); // must not touch the deleted parameter
    SUCCEED();
}

//==============================================================================
TEST (MidiParamGestures, AnOrdinaryHostHearsBeginAndEndFromTheMovedParameter)
{
    // The switch is global and keeps its value between tests, so each gesture test sets it before
    // use.
    DawSupportsSyncAutomation = false;
    TestEffect fx;
    auto* a = fx.add ("A", { 0.0f, 1.0f });
    auto* b = fx.adopt (new MidiParam (*a));
    fx.registerParams();
    HostRecorder ha (*a), hb (*b);

    a->startGesture();
    a->startGesture(); // a second start does nothing
    EXPECT_TRUE (a->isEnabled());
    a->updateValue (0.4f, true, 0);
    a->updateValue (0.6f, true, 0);
    a->endGesture();
    a->endGesture();
    pumpMessages();

    EXPECT_EQ (ha.count ("begin"), 1);
    EXPECT_EQ (ha.count ("end"), 1);
    EXPECT_EQ (ha.events[0], "begin");
    // A gesture on one parameter is not repeated to the host for its linked partners here, unlike
    // with sync automation.
    EXPECT_EQ (hb.count ("begin"), 0); // linked parameters only see the shared switch
    EXPECT_FALSE ((bool) a->getValueObject()->gesture.getValue());
}

TEST (MidiParamGestures, UnregisteredParametersNeverCallTheHost)
{
    DawSupportsSyncAutomation = false;
    MidiParam p ("Loose", { 0.0f, 1.0f });
    p.startGesture(); // would assert inside the framework if it reached the host
    p.updateValue (0.5f, true, 0);
    p.endGesture();
    pumpMessages();
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.5f);
}

TEST (MidiParamGestures, SyncAutomationEndsEachHostGesture100msAfterThatParametersLastChange)
{
    testing_support::TestPlatform platform;
    DawSupportsSyncAutomation = true;
    TestEffect fx;
    auto* a = fx.add ("A", { 0.0f, 1.0f });
    auto* b = fx.adopt (new MidiParam (*a));
    fx.registerParams();
    HostRecorder ha (*a), hb (*b);

    a->startGesture();
    pumpMessages();
    EXPECT_EQ (ha.count ("begin"), 1);
    EXPECT_EQ (hb.count ("begin"), 1);

    a->updateValue (0.5f, true, 0);
    // Moves b's last change back, so that the two parameters, which were changed together, reach
    // their 100 ms limits at different times.
    b->lastChangeMs = a->lastChangeMs.load() - 40; // b last changed 40 ms earlier
    a->endGesture();
    pumpMessages();
    EXPECT_EQ (ha.count ("end"), 0); // no direct host call
    EXPECT_EQ (hb.count ("end"), 0);

    // Now 70 ms have passed since a's change and 110 ms since b's, so only b's gesture may end.
    // Another 40 ms brings a to 110 ms as well.
    platform.advance (70);
    pumpMessages();
    EXPECT_EQ (ha.count ("end"), 0);
    EXPECT_EQ (hb.count ("end"), 1); // 110 ms since b's last change

    platform.advance (40);
    pumpMessages();
    EXPECT_EQ (ha.count ("end"), 1);
    EXPECT_EQ (hb.count ("end"), 1);
    // Restores the ordinary host behaviour for tests that run later in the same process.
    DawSupportsSyncAutomation = false;
}

TEST (MidiParamGestures, GesturesStartedOffTheMessageThreadArePostedInOrder)
{
    DawSupportsSyncAutomation = false;
    TestEffect fx;
    auto* p = fx.add ("Cc", { 0.0f, 1.0f });
    fx.registerParams();
    HostRecorder host (*p);

    std::thread ([p] {
        p->startGesture();
        p->updateValue (0.25f, true, 0);
        p->endGesture();
    }).join();
    EXPECT_TRUE (host.events.isEmpty());
    pumpMessages();
    ASSERT_GE (host.events.size(), 3);
    EXPECT_EQ (host.events[0], "begin");
    // The value has to reach the host inside the gesture, so the end may not overtake it although
    // all three calls were posted from another thread.
    EXPECT_EQ (host.events.indexOf ("value") < host.events.indexOf ("end"), true);
    EXPECT_EQ (host.count ("end"), 1);
}

TEST (MidiParam, EnabledIsTheSwitchOrAGestureInProgress)
{
    MidiParam a ("Fx", { 0.0f, 1.0f });
    MidiParam b (a);
    a.setEnabled (false);
    EXPECT_FALSE (b.isEnabled());
    // The gesture state is shared too: a gesture on b makes a count as enabled although the switch
    // is off, and ending it brings the switch's state back.
    b.startGesture();
    EXPECT_TRUE (a.isEnabled());
    b.endGesture();
    EXPECT_FALSE (a.isEnabled());

    std::thread ([&a] { a.setEnabled (true); }).join(); // handed to the message thread
    // Joining the thread is not enough; the switch changes only when the message thread runs the
    // posted call.
    EXPECT_FALSE (b.isEnabled());
    pumpMessages();
    EXPECT_TRUE (b.isEnabled());
}
} // namespace
