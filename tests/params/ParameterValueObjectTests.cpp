/*
 * Exercises one ParameterValueObject directly, with no processor around it. Changes go in through
 * setValue, resetToMaxRange, setQProps, setQKey and setUnits, and the results are read back from
 * its getters, its public fields and a listener that logs each call. The listeners of a test share
 * one log, so the order of the entries shows the order of notification.
 */
#include "params/ParameterValueObject.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

namespace
{
struct OrderListener : ParameterValueObject::Listener
{
    OrderListener (std::vector<int>& log, int tag) : calls (log), id (tag) {}
    void PVO_Changed (ParameterValueObject& v) override
    {
        // The tag is logged before the removal, so a listener that removes itself still shows up
        // in the round in which it does so.
        calls.push_back (id);
        if (removeSelf)
            v.remove_PVO_Listener (this);
    }
    // Held by reference so that several listeners write into one sequence; the vector has to
    // outlive them.
    std::vector<int>& calls;
    int id;
    bool removeSelf = false;
};

TEST (ParameterValueObject, StartsAsTheDefaults)
{
    ParameterValueObject v;
    EXPECT_EQ (v.getValue(), 0.0f);
    EXPECT_EQ (v.activeType, QuantizeType::UnQ);
    EXPECT_EQ (v.scale, MusicalScales::none);
    EXPECT_EQ (v.beatQuant, BeatQuantizations::none);
    EXPECT_FALSE ((bool) v.gesture.getValue());
    EXPECT_TRUE ((bool) v.enabled.getValue());
    EXPECT_EQ (v.colour, juce::Colours::white);
    EXPECT_EQ (v.getFullRange().start, 0.0f);
    EXPECT_EQ (v.getFullRange().end, 1.0f);
}

TEST (ParameterValueObject, ListenersAreToldLastRegisteredFirstAndOnlyOnChange)
{
    testing_support::TestPlatform platform;
    ParameterValueObject v;
    std::vector<int> log;
    OrderListener a (log, 1), b (log, 2), c (log, 3);
    v.add_PVO_Listener (&a);
    v.add_PVO_Listener (&b);
    v.add_PVO_Listener (&b); // once only
    v.add_PVO_Listener (&c);

    platform.advance (250);
    v.setValue (0.5f);
    EXPECT_EQ (log, (std::vector<int> { 3, 2, 1 }));
    const auto stamp = v.lastChangeTime.load();
    EXPECT_EQ (stamp, ParameterValueObject::millisecondCounter());

    log.clear();
    // The clock moves on before the same value is set again, so a stamp renewed without a change
    // would differ from the saved one.
    platform.advance (100);
    v.setValue (0.5f);
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (v.lastChangeTime.load(), stamp);
}

TEST (ParameterValueObject, AListenerThatRemovesItselfIsNotCalledAgain)
{
    ParameterValueObject v;
    std::vector<int> log;
    OrderListener a (log, 1), b (log, 2), c (log, 3);
    v.add_PVO_Listener (&a);
    v.add_PVO_Listener (&b);
    v.add_PVO_Listener (&c);
    b.removeSelf = true;

    v.setValue (0.25f);
    // Listener 2 drops out in the middle of this round, yet 1, whose turn comes after it, must
    // still be told. Skipping a neighbour after a removal would give 3, 2 here.
    EXPECT_EQ (log, (std::vector<int> { 3, 2, 1 }));
    log.clear();
    v.setValue (0.75f);
    EXPECT_EQ (log, (std::vector<int> { 3, 1 }));
}

TEST (ParameterValueObject, TinyValuesAreStoredAsZeroAndNonFiniteOnesNever)
{
    ParameterValueObject v;
    std::vector<int> log;
    OrderListener a (log, 1);
    v.add_PVO_Listener (&a);

    for (float tiny : { 5e-9f, -5e-9f, 1e-8f })
    {
        // Moves the value away from zero first; otherwise the second and third tiny values would
        // find a zero already stored and prove nothing.
        v.setValue (0.3f);
        v.setValue (tiny);
        EXPECT_EQ (v.getValue(), 0.0f) << tiny;
    }

    v.setValue (0.3f);
    log.clear();
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
        v.setValue (bad);
    EXPECT_FLOAT_EQ (v.getValue(), 0.3f);
    EXPECT_TRUE (log.empty());
}

TEST (ParameterValueObject, ResetToMaxRangeLeavesTheValueWhereItWas)
{
    ParameterValueObject v;
    v.unQProps.fullRange = juce::NormalisableRange<float> (0.0f, 100.0f, 0.5f, 0.3f);
    v.unQProps.currentRange = juce::NormalisableRange<float> (20.0f, 80.0f);
    // 90 lies outside the current range of 20 to 80 but inside the full range, and it is stored
    // unclamped.
    v.setValue (90.0f);
    v.resetToMaxRange();
    EXPECT_EQ (v.getCurrentRange().start, 0.0f);
    EXPECT_EQ (v.getCurrentRange().end, 100.0f);
    EXPECT_EQ (v.getCurrentRange().interval, 0.5f);
    EXPECT_EQ (v.getCurrentRange().skew, 0.3f);
    EXPECT_EQ (v.getValue(), 90.0f);
}

TEST (ParameterValueObject, SetQPropsSetsUpABlockWithoutSelectingIt)
{
    ParameterValueObject v;
    v.setValue (0.5f);
    v.setQProps (QuantizeType::Pitch, { -12.0f, 12.0f }, 0x101);
    // Type 7 must be ignored rather than land in the unquantised block, whose range start is
    // checked below to be 0 and not -5.
    v.setQProps ((QuantizeType) 7, { -5.0f, 5.0f }, 0);
    EXPECT_TRUE (v.pitchProps.isSet);
    EXPECT_TRUE (v.pitchProps.keySelectable);
    EXPECT_EQ (v.pitchProps.units, "semis");
    EXPECT_EQ (v.pitchProps.fullRange.start, -12.0f);
    EXPECT_EQ (v.activeType, QuantizeType::UnQ);
    EXPECT_EQ (v.units, "");
    EXPECT_EQ (v.getValue(), 0.5f);
    EXPECT_EQ (v.unQProps.fullRange.start, 0.0f);

    // The key reaches the pitch block even though the active type is still UnQ.
    v.setQKey (7);
    EXPECT_EQ (v.pitchProps.key, 7);
}

TEST (ParameterValueObject, SetUnitsFollowsIntoTheUnquantisedBlock)
{
    ParameterValueObject v;
    v.setUnits ("dB");
    EXPECT_EQ (v.units, "dB");
    EXPECT_EQ (v.unQProps.units, "dB");
}
} // namespace
