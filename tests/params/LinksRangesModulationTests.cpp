/*
 * Exercises MidiParam, whose value lives in a ParameterValueObject that several parameters can
 * hold at once. Values go in normalised through updateValue and come out of getCurrentValue in the
 * units of the range, so the expected numbers depend on the range set before. Modulation adds an
 * offset to a stored base, and advanceModRamp moves that offset on by a number of samples. Ramp
 * lengths follow the process sample rate, a shared setting that the ramp tests change through a
 * scope guard. The last tests link whole parameter arrays entry by entry.
 */
#include "TestEffect.h"
#include "services/globals.h"

#include <gtest/gtest.h>

using namespace params_test;

namespace
{
// Sets the process sample rate for one scope and puts the earlier rate back at its end, so the
// shared setting does not leak into the next test. Guards can nest, because they unwind in reverse
// order.
struct SampleRate
{
    // The initialiser list runs before the body, so the old rate is read before the new one
    // replaces it.
    explicit SampleRate (double sr) : previous (MidiParam::getProcessSampleRate()) { MidiParam::setProcessSampleRate (sr); }
    ~SampleRate() { MidiParam::setProcessSampleRate (previous); }
    double previous;
};

//==============================================================================
TEST (SetRange, TheFirstRangeReplacesTheInitialOneAndLaterOnesOnlyTheCurrent)
{
    MidiParam p ("Pan", { 0.0f, 1.0f });
    p.setRange (-20.0f, 20.0f);
    auto* v = p.getValueObject();
    EXPECT_EQ (v->getFullRange().start, -20.0f);
    EXPECT_EQ (v->getFullRange().end, 20.0f);
    EXPECT_EQ (v->getCurrentRange().start, -20.0f);

    // -10 to 10 lies inside the full range of -20 to 20, so the full range stays and the current
    // one narrows.
    p.setRange (-10.0f, 10.0f);
    EXPECT_EQ (v->getFullRange().start, -20.0f);
    EXPECT_EQ (v->getCurrentRange().start, -10.0f);
    EXPECT_EQ (v->getCurrentRange().end, 10.0f);
}

TEST (SetRange, AWiderRangeReplacesTheFullRangeKeepingSkewAndInterval)
{
    // The interval 0.5 and skew 0.4 are given here once. The setRange calls below pass just a
    // start and an end, so both must be carried over.
    MidiParam p ("Time", juce::NormalisableRange<float> (0.0f, 100.0f, 0.5f, 0.4f));
    p.setRange (0.0f, 200.0f);
    auto* v = p.getValueObject();
    EXPECT_EQ (v->getFullRange().end, 200.0f);
    EXPECT_EQ (v->getFullRange().skew, 0.4f);
    EXPECT_EQ (v->getCurrentRange().interval, 0.5f);
    p.setRange (-50.0f, 10.0f); // below the full start: the full range is replaced, not widened
    EXPECT_EQ (v->getFullRange().start, -50.0f);
    // Widening would have kept the end at 200; 10 shows the replacement.
    EXPECT_EQ (v->getFullRange().end, 10.0f);
}

TEST (SetRange, TheValueIsClampedNotifiedAndAnUnchangedRangeDoesNothing)
{
    struct Counter : ParameterValueObject::Listener
    {
        void PVO_Changed (ParameterValueObject&) override { ++calls; }
        int calls = 0;
    } counter;

    MidiParam p ("Gain", { 0.0f, 100.0f });
    // Stores 90 before the counter is attached, so this change is not counted.
    p.updateValue (0.9f, false, 0);
    p.getValueObject()->add_PVO_Listener (&counter);

    // 90 lies above the new end and is clamped to 50, which the listener hears about once.
    p.setRange (10.0f, 50.0f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 50.0f);
    EXPECT_EQ (counter.calls, 1);
    p.setRange (10.0f, 50.0f);
    EXPECT_EQ (counter.calls, 1);
    p.setRange (20.0f, 40.0f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 40.0f);

    p.setRange (-1e-9f, 30.0f); // a clamp result near 0 is stored as 0
    // Normalised 0 maps to the range start of -1e-9, yet the stored value must compare equal to 0.
    p.updateValue (0.0f, false, 0);
    EXPECT_EQ (p.getCurrentValue(), 0.0f);

    p.setRange (60.0f, 20.0f); // reversed ranges are stored as given
    EXPECT_EQ (p.getValueObject()->getCurrentRange().start, 60.0f);
    EXPECT_EQ (p.getValueObject()->getCurrentRange().end, 20.0f);
    p.getValueObject()->remove_PVO_Listener (&counter);
}

TEST (SetUnits, MeasuresNeedTheBeatBlock)
{
    MidiParam p ("Delay", { 0.0f, 2000.0f });
    p.setUnits ("ms");
    // Without a beat setup this unit is refused and the label keeps the last accepted one.
    p.setUnits ("meas");
    EXPECT_EQ (p.getLabel(), "ms");
    // The quantise setup has to come before the unit: the same setUnits call is accepted once Beat
    // is selected.
    p.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    p.setUnits ("meas");
    EXPECT_EQ (p.getLabel(), "meas");
    EXPECT_EQ (p.getValueObject()->unQProps.units, "meas");
}

//==============================================================================
TEST (Modulation, SmallAmountsCountAsZeroAndTheSameTargetDoesNotRampAgain)
{
    SampleRate sr (48000.0);
    MidiParam p ("Cutoff", { 0.0f, 100.0f });
    p.updateValue (0.2f, false, 0);

    // The target offset becomes 0, but the parameter still enters the modulating state and takes
    // 0.2 as its base.
    p.setMod (0.00005f);
    EXPECT_TRUE (p.isModulating());
    EXPECT_FLOAT_EQ (p.modBase.load(), 0.2f);
    EXPECT_EQ (p.modRamp.getTargetValue(), 0.0f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 20.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.2f); // the host sees the base

    // Leaving modulation makes the next setMod a first call again, which jumps instead of ramping.
    p.endMod (false);
    // Half the amount becomes the offset on the normalised scale: 1.0 gives 0.5, and 0.2 + 0.5 =
    // 0.7 reads as 70.
    p.setMod (1.0f); // first call: the offset jumps
    EXPECT_FLOAT_EQ (p.modRamp.getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 70.0f);
    p.setMod (1.0f); // same target: no new ramp
    EXPECT_FALSE (p.modRamp.isSmoothing());
    EXPECT_FLOAT_EQ (p.modRamp.getCurrentValue(), 0.5f);
    EXPECT_EQ (p.modRampLength, 2400);

    p.setMod (0.0f); // a new target ramps over 50 ms of the running sample rate
    EXPECT_TRUE (p.modRamp.isSmoothing());
    // Half of the 2400 samples takes the offset from 0.5 to 0.25, so 0.2 + 0.25 = 0.45 reads as
    // 45. The other half leaves the bare base, 20.
    p.advanceModRamp (1200);
    EXPECT_NEAR (p.getCurrentValue(), 45.0f, 1e-3);
    p.advanceModRamp (1200);
    EXPECT_NEAR (p.getCurrentValue(), 20.0f, 1e-3);
    p.endMod (false);
}

TEST (Modulation, WhileModulatingUpdatesMoveOnlyTheBase)
{
    MidiParam p ("Mix", { 0.0f, 1.0f });
    p.updateValue (0.5f, false, 0);
    p.setMod (0.2f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.6f);
    // The base changes at once, while the current value waits for the next block step.
    p.updateValue (0.3f, false, 0);
    EXPECT_FLOAT_EQ (p.modBase.load(), 0.3f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.3f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.6f);
    // The block step adds the standing offset to the new base, 0.3 + 0.1 = 0.4, although the first
    // setMod jumped and no ramp is running.
    p.advanceModRamp (64);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 0.4f);
    p.endMod (false);
}

TEST (Modulation, EndingRestoresTheBaseAtOnceOrAfterTheRamp)
{
    SampleRate sr (1000.0); // 50 samples of ramp
    {
        MidiParam p ("A", { 0.0f, 10.0f });
        p.updateValue (0.4f, false, 0);
        p.setMod (1.0f);
        p.endMod (false);
        EXPECT_FALSE (p.isModulating());
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 4.0f);
        EXPECT_EQ (p.modRamp.getCurrentValue(), 0.0f);
        p.endMod (false); // not modulating: nothing
    }
    {
        MidiParam p ("B", { 0.0f, 10.0f });
        p.updateValue (0.4f, false, 0);
        p.setMod (0.2f);
        p.setMod (0.4f); // sets the ramp length
        // 100 samples run past the 50 of the ramp, which settles on its target: 0.4 + 0.2 = 0.6
        // reads as 6.
        p.advanceModRamp (100);
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 6.0f);

        p.endMod (true);
        EXPECT_TRUE (p.isModulating()); // until the block step finds the ramp done
        EXPECT_TRUE (p.modEnding.load());
        // Halfway down the offset is 0.1 and the value 5. The next 25 samples bring the offset to
        // 0, and that step also clears the modulating state.
        p.advanceModRamp (25);
        EXPECT_NEAR (p.getCurrentValue(), 5.0f, 1e-4);
        p.advanceModRamp (25);
        EXPECT_FALSE (p.isModulating());
        EXPECT_FLOAT_EQ (p.getCurrentValue(), 4.0f);
    }
    {
        // This inner guard gives back 1000 Hz when its block ends, before the outer one restores
        // the original rate.
        SampleRate none (0.0); // before any processor was prepared: no ramps
        MidiParam p ("C", { 0.0f, 10.0f });
        p.setMod (0.5f);
        p.setMod (1.0f);
        EXPECT_FLOAT_EQ (p.modRamp.getCurrentValue(), 0.5f);
        p.endMod (true);
        EXPECT_EQ (p.modRamp.getCurrentValue(), 0.0f);
        p.advanceModRamp (1);
        EXPECT_FALSE (p.isModulating());
    }
}

TEST (Modulation, AnInvertedParameterDoesNotJumpWhenModulationStarts)
{
    MidiParam p ("Inv", { 0.0f, 10.0f });
    p.inverted = true;
    p.updateValue (0.3f, false, 0); // stores 7
    // Inversion stored 0.3 as 0.7 of the range. Starting with amount 0 must respect that when it
    // takes the base, or the value would jump from 7 to 3.
    p.setMod (0.0f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 7.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.3f);
    p.endMod (false);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), 7.0f);
}

TEST (Modulation, AParameterLinkedToAModulatedValueSavesItsBase)
{
    // An effect modulates its own parameter every block; the rack's control shares the value.
    MidiParam own ("Mix", { 0.0f, 1.0f });
    own.setRange (0.0f, 100.0f);
    own.updateValue (0.7f, false, 0);
    // Both parameters now hold one value object, but setMod is called on own alone. Saving control
    // therefore has to find the base through the shared object.
    MidiParam control ("Control 1", own);
    const auto saved = [] (MidiParam& p) {
        juce::ValueTree tree ("state");
        p.saveScene (tree);
        return (double) tree.getChild (0)["value"];
    };

    own.setMod (0.2f);
    // The offset of 0.1 moves the value to 80. If it were still 70, the save check below would
    // prove nothing.
    ASSERT_NE (own.getCurrentValue(), 70.0f);
    EXPECT_NEAR (saved (control), 70.0, 1.0e-4) << "while modulated";

    own.updateValue (0.4f, false, 0); // the base moves; the value keeps being modulated
    EXPECT_NEAR (saved (control), 40.0, 1.0e-4) << "after the base moved";

    MidiParam elsewhere ("Other", { 0.0f, 1.0f });
    // Once own has left, the object control holds must not keep a base, or the save would give the
    // old 40 instead of 55.
    own.linkToParam (&elsewhere, false); // the modulation goes with the parameter
    control.getValueObject()->setValue (55.0f);
    EXPECT_NEAR (saved (control), 55.0, 1.0e-4) << "after the modulated parameter left";
    own.endMod (false);
    // NaN stands for no base; 0 could not, as a parameter may really rest there.
    EXPECT_TRUE (std::isnan (elsewhere.getValueObject()->modulationBase.load())) << "ended";
}

//==============================================================================
TEST (Links, LinkingSharesTheValueAndTheNameAndUnlinkingDetaches)
{
    MidiParam a ("Rate", { 0.0f, 10.0f });
    MidiParam b ("Parameter0", { 0.0f, 1.0f });
    a.updateValue (0.5f, false, 0);

    b.linkToParam (&a, true);
    EXPECT_EQ (b.getValueObject(), a.getValueObject());
    EXPECT_EQ (b.getName (100), "Rate");
    EXPECT_EQ (b.id.toString(), "Parameter0"); // the id stays
    EXPECT_FLOAT_EQ (b.getValue(), 0.5f);
    // 0.8 written through b lands on the 0 to 10 range of a, because the range belongs to the
    // shared object.
    b.updateValue (0.8f, false, 0);
    EXPECT_FLOAT_EQ (a.getCurrentValue(), 8.0f);
    EXPECT_EQ (a.getValueObject()->getNumListeners(), 2);

    // Kept for the comparisons below, since b gives this object up in the next step.
    auto* shared = a.getValueObject();
    // Linking to null gives b a value object of its own, while a keeps the old one and its value
    // of 8.
    b.linkToParam (nullptr, true);
    EXPECT_NE (b.getValueObject(), shared);
    EXPECT_EQ (b.getName (100), "none");
    EXPECT_EQ (shared->getNumListeners(), 1);
    b.updateValue (0.1f, false, 0);
    EXPECT_FLOAT_EQ (a.getCurrentValue(), 8.0f);

    b.setParam (b.getValueObject()); // the same object again registers once
    EXPECT_EQ (b.getValueObject()->getNumListeners(), 1);
}

TEST (Links, TheLastHolderReleasesTheValueObject)
{
    // A weak reference does not keep the object alive and turns null when it is deleted, so it
    // shows when the release happens.
    juce::WeakReference<ParameterValueObject> weak;
    {
        auto a = std::make_unique<MidiParam> ("A", juce::NormalisableRange<float> (0.0f, 1.0f));
        weak = a->getValueObject();
        // The copy is a second holder, so the object outlives a and goes when b leaves the block.
        MidiParam b (*a);
        a.reset();
        EXPECT_NE (weak.get(), nullptr);
    }
    EXPECT_EQ (weak.get(), nullptr);
}

TEST (Links, TheMelFrequencyRangeReadsBackWhatWasSet)
{
    MidiParam freq ("Freq", AudioSpectrumMel);
    for (float hz : { 20.0f, 100.0f, 1000.0f, 5000.0f, 20000.0f })
    {
        freq.updateValue (freq.convertTo0to1 (hz), false, 0);
        // The tolerance is relative: 0.002 Hz at 20 Hz, 2 Hz at 20000 Hz.
        EXPECT_NEAR (freq.getCurrentValue(), hz, hz * 1e-4f);
        const float n = freq.getValue();
        freq.setValue (n);
        freq.updateValue (n, false, 0); // set -> get -> set does not drift
        EXPECT_NEAR (freq.getCurrentValue(), hz, hz * 1e-4f);
    }
    EXPECT_NEAR (freq.convertTo0to1 (20.0f), 0.0f, 1e-5);
    EXPECT_NEAR (freq.convertTo0to1 (20000.0f), 1.0f, 1e-5);
}

//==============================================================================
TEST (ParamArray, GrowsOnDemandWithGenericParameters)
{
    ObjectWithParamArray a;
    EXPECT_EQ (a.getMidiParam (-1), nullptr);
    EXPECT_EQ (a.getNumParams(), 0);
    // Asking for index 2 creates entries 0 to 2, each named after its index.
    auto* third = a.getMidiParam (2);
    ASSERT_EQ (a.getNumParams(), 3);
    EXPECT_EQ (third, a.params[2]);
    EXPECT_EQ (a.params[0]->getParameterID(), "Parameter0");
    EXPECT_EQ (third->getName (100), "Parameter2");
    EXPECT_EQ (third->getNormalisableRange().end, 1.0f);
    // This lookup does not grow the array: index 3 is one past the end and gives null, where
    // getMidiParam would add an entry.
    EXPECT_EQ (a.getControlParameter (3), nullptr);
    EXPECT_EQ (a.getControlParameter (-1), nullptr);
    EXPECT_EQ (a.getControlParameter (1), a.params[1]);
    EXPECT_EQ (a.getControlParameterName (7), "gah");
    EXPECT_EQ (a.getParamAsValue (1), a.params[1]->getValueObject());
}

TEST (ParamArray, LinkingSkipsTheEnableSwitchAndKeepsTheRest)
{
    TestEffect fx;
    fx.add ("Enabled");
    fx.add ("Mix", { 0.0f, 100.0f });
    fx.add ("Rate", { 0.0f, 20.0f });

    ObjectWithParamArray slot;
    // Makes ten entries up front, more than get linked, so the test can see that the rest stay
    // untouched.
    slot.getMidiParam (9);
    auto* before = slot.params[2]->getValueObject();
    // Leaving out the switch shifts the list by one: slot entry 0 takes effect entry 1, and entry
    // 1 takes entry 2.
    slot.linkToOtherParamArray (&fx);

    ASSERT_EQ (slot.getNumParams(), 10);
    EXPECT_EQ (slot.params[0]->getValueObject(), fx.params[1]->getValueObject());
    EXPECT_EQ (slot.params[0]->getName (100), "Mix");
    EXPECT_EQ (slot.params[1]->getName (100), "Rate");
    EXPECT_EQ (slot.params[2]->getValueObject(), before);
    EXPECT_EQ (slot.params[2]->getName (100), "Parameter2");

    slot.params[1]->updateValue (0.25f, false, 0);
    EXPECT_FLOAT_EQ (fx.params[2]->getCurrentValue(), 5.0f);

    slot.linkToOtherParamArray (nullptr);
    EXPECT_EQ (slot.params[0]->getName (100), "none");
    EXPECT_NE (slot.params[0]->getValueObject(), fx.params[1]->getValueObject());
}

TEST (ParamArray, AnEmptyArrayLinkedToThreeParametersGrowsToThem)
{
    TestEffect fx;
    fx.add ("Drive");
    fx.add ("Tone");
    fx.add ("Level");
    ObjectWithParamArray slot;
    // No enable switch leads this list, so entry i links to entry i without a shift.
    slot.linkToOtherParamArray (&fx);
    ASSERT_EQ (slot.getNumParams(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (slot.params[i]->getValueObject(), fx.params[i]->getValueObject());
        EXPECT_EQ (slot.params[i]->getName (100), fx.params[i]->getName (100));
    }
}
} // namespace
