/*
 * Checks quantisation at two levels. The beat and pitch functions are called directly and compared
 * with tables of inputs and expected outputs, and for scales also with a plain search that works
 * out the expected note. The later tests go through a ParameterValueObject, where picking a rule
 * also changes the active type, units, range and sometimes the value. There setQProps first
 * describes a block, and setBeatQuant or setPitchQuant then selects it.
 */
#include "params/ParameterValueObject.h"

#include <gtest/gtest.h>

namespace
{
using BeatQuantizations::Beat;

// One input with the result expected from each rule. The table fills the fields by position and
// all are floats, so reordering them would swap expectations without a compile error.
struct BeatRow
{
    float input, dotted, straight, triplets, common;
};

// Worked examples of the four beat rules the menu offers (measures in, measures out).
const BeatRow beatTable[] = {
    { 0.003f, 0.0f, 0.0f, 0.0f, 0.0f },
    { 0.2f, 0.1875f, 0.25f, 0.16667f, 0.25f },
    { 0.3f, 0.375f, 0.25f, 0.33333f, 0.33333f },
    { 0.6f, 0.75f, 0.5f, 0.66667f, 0.66667f },
    { 0.7f, 0.75f, 0.5f, 0.66667f, 0.75f },
    { 0.9f, 0.75f, 1.0f, 0.66667f, 1.0f },
    { 1.2f, 1.5f, 1.0f, 1.33333f, 1.33333f },
    { 1.5f, 1.5f, 2.0f, 1.33333f, 1.5f },
    { 1.7f, 1.5f, 2.0f, 1.33333f, 2.0f },
    { 3.0f, 3.0f, 4.0f, 2.66667f, 3.0f },
    { -0.3f, -0.375f, -0.25f, -0.33333f, -0.33333f },
};

TEST (BeatQuantization, MenuRulesFollowTheTable)
{
    // The non-zero straight results are powers of two, the dotted ones 0.75 and the triplets two
    // thirds times a power of two. Closeness goes by ratio, not distance: straight takes 0.7 to
    // 0.5, because 0.7 / 0.5 = 1.4 is less than 1 / 0.7 = 1.43. Negative inputs mirror positive
    // ones.
    for (const auto& row : beatTable)
    {
        SCOPED_TRACE (row.input);
        EXPECT_NEAR (BeatQuantizations::quantize (Beat::dotted, row.input), row.dotted, 1e-4);
        EXPECT_NEAR (BeatQuantizations::quantize (Beat::straight, row.input), row.straight, 1e-4);
        EXPECT_NEAR (BeatQuantizations::quantize (Beat::triplets, row.input), row.triplets, 1e-4);
        EXPECT_NEAR (BeatQuantizations::quantize (Beat::common, row.input), row.common, 1e-4);
    }
}

TEST (BeatQuantization, CommonBandsWithinAnOctave)
{
    // Neighbouring rows sit close on either side of a switch point, such as 0.679 and 0.69. These
    // points are not the midpoints between results: 1.1 goes to 4/3 although 1 is nearer, so
    // rounding to the closest value would fail here.
    const struct
    {
        float in, out;
    } bands[] = {
        { 0.56f, 2.0f / 3.0f },
        { 0.679f, 2.0f / 3.0f },
        { 0.69f, 0.75f },
        { 0.799f, 0.75f },
        { 0.81f, 1.0f },
        { 1.09f, 1.0f },
        { 1.1f, 4.0f / 3.0f },
        { 1.359f, 4.0f / 3.0f },
        { 1.37f, 1.5f },
        { 1.599f, 1.5f },
        { 1.61f, 2.0f },
        { 2.19f, 2.0f },
    };
    for (const auto& b : bands)
        EXPECT_NEAR (BeatQuantizations::quantize (Beat::common, b.in), b.out, 1e-4) << b.in;
}

TEST (BeatQuantization, RulesOutsideTheMenu)
{
    // Rules are given as numbers and cast to Beat. The rows for 7 move away from zero to an even
    // number, so 2.5 gives 4 and -2.5 gives -4. The rows for 1, 12 and -1 return the input without
    // its sign. Rule 8 treats zero apart: 0.3 gives 1 but 0 gives 2.
    const struct
    {
        int rule;
        float in, out;
    } rows[] = {
        { 7, 0.3f, 2.0f },
        { 7, 2.5f, 4.0f },
        { 7, 5.2f, 6.0f },
        { 7, -2.5f, -4.0f },
        { 8, 0.3f, 1.0f },
        { 8, 2.5f, 2.0f },
        { 8, 3.7f, 4.0f },
        { 8, -2.5f, -2.0f },
        { 8, 0.0f, 2.0f },
        { 8, 1.5f, 2.0f },
        { 10, 0.3f, 3.0f },
        { 10, 2.5f, 3.0f },
        { 10, 3.7f, 4.0f },
        { 11, 2.5f, 1.0f },
        { 11, 5.2f, 6.0f },
        { 1, -2.5f, 2.5f },
        { 12, -2.5f, 2.5f },
        { -1, -1.0f, 1.0f },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (BeatQuantizations::quantize ((Beat) r.rule, r.in), r.out, 1e-5) << "rule " << r.rule << " input " << r.in;

    // Zero gives an infinite result under this rule, so code that uses the result has to cope with
    // a non-finite number.
    EXPECT_TRUE (std::isinf (BeatQuantizations::quantize (Beat::nearestWhole, 0.0f)));
}

//==============================================================================
// The degrees of every scale as the scale menu describes them, independent of the masks.
const struct
{
    MusicalScales::Scale scale;
    // Semitone distances above the key, from 0 to 11. Each list contains 0, the key itself, and
    // the search in the next test depends on that to end.
    std::vector<int> degrees;
} scaleDegrees[] = {
    { MusicalScales::semis, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
    { MusicalScales::major, { 0, 2, 4, 5, 7, 9, 11 } },
    { MusicalScales::minor, { 0, 2, 3, 5, 7, 8, 10 } },
    { MusicalScales::majPent, { 0, 2, 4, 7, 9 } },
    { MusicalScales::minPent, { 0, 3, 5, 7, 10 } },
    { MusicalScales::majBlue, { 0, 2, 3, 4, 7, 9 } },
    { MusicalScales::minBlue, { 0, 3, 5, 6, 7, 10 } },
    { MusicalScales::spanish, { 0, 1, 4, 5, 7, 8, 10 } },
    { MusicalScales::gypsy, { 0, 1, 4, 5, 7, 8, 11 } },
    { MusicalScales::mixolydian, { 0, 2, 4, 5, 7, 9, 10 } },
    { MusicalScales::dorian, { 0, 2, 3, 5, 7, 9, 10 } },
    { MusicalScales::phrygian, { 0, 1, 3, 5, 7, 8, 10 } },
    { MusicalScales::locrian, { 0, 2, 4, 6, 7, 9, 11 } },
    { MusicalScales::wholeTone, { 0, 2, 4, 6, 8, 10 } },
    { MusicalScales::diminished, { 0, 2, 3, 5, 6, 8, 9, 11 } },
    { MusicalScales::halfDim, { 0, 1, 3, 4, 6, 7, 9, 10 } },
    { MusicalScales::melMinorAsc, { 0, 2, 3, 5, 7, 9, 11 } },
};

TEST (PitchQuantization, EveryScaleAroundEveryKeyMovesUpToTheNextDegree)
{
    for (const auto& s : scaleDegrees)
    {
        for (int key = 0; key < 12; ++key)
        {
            for (int note = -14; note <= 26; ++note)
            {
                // Expected: the smallest note >= note whose distance from the key is a degree.
                int expected = note;
                // Needs no upper bound: degree 0 turns up within twelve consecutive notes. For
                // major in key 2, note 3 is at distance 1 and is passed over, then note 4 at
                // distance 2 is accepted.
                for (;; ++expected)
                {
                    // The remainder of a negative number is negative in C++, so 12 is added before
                    // the second remainder. Note -14 in key 0 gives -2, then 10; a plain -2 would
                    // match no degree.
                    const int d = ((expected - key) % 12 + 12) % 12;
                    if (std::find (s.degrees.begin(), s.degrees.end(), d) != s.degrees.end())
                        break;
                }
                // The fraction points away from zero so that truncation returns the note: -3
                // becomes -3.4 and then -3, whereas adding 0.4 would give -2.6 and then -2.
                const float input = (float) note + (note >= 0 ? 0.4f : -0.4f); // whole part counts
                const int whole = (int) std::trunc (input);
                ASSERT_EQ (whole, note);
                ASSERT_FLOAT_EQ (MusicalScales::quantize (s.scale, key, input), (float) expected)
                    << "scale " << (int) s.scale << " key " << key << " note " << note;
            }
        }
    }
}

TEST (PitchQuantization, WorkedExamples)
{
    // The fraction is dropped towards zero before the search upwards. So 11.5 stays at 11 and -0.5
    // becomes 0, while -2.5 counts as -2 and moves up to -1.
    const struct
    {
        int scale, key;
        float in, out;
    } rows[] = {
        { 2741, 0, 0.9f, 0.0f },
        { 2741, 0, 1.7f, 2.0f },
        { 2741, 0, 3.2f, 4.0f },
        { 2741, 0, 6.2f, 7.0f },
        { 2741, 0, 11.5f, 11.0f },
        { 2741, 0, 12.4f, 12.0f },
        { 2741, 0, 13.1f, 14.0f },
        { 2741, 0, -0.5f, 0.0f },
        { 2741, 0, -1.5f, -1.0f },
        { 2741, 0, -2.5f, -1.0f },
        { 1193, 2, 1.0f, 2.0f },
        { 1193, 2, 4.0f, 5.0f },
        { 1193, 2, 4.9f, 5.0f },
        { 1193, 2, 7.5f, 7.0f },
        { 1193, 2, 10.0f, 12.0f },
        { 1193, 2, 13.0f, 14.0f },
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ (MusicalScales::quantize (r.scale, r.key, r.in), r.out) << r.scale << " " << r.in;
}

TEST (PitchQuantization, TheMenuListsEighteenScalesWithTheirLabels)
{
    const auto& all = MusicalScales::allScales();
    EXPECT_EQ (all.front().scale, MusicalScales::none);
    EXPECT_STREQ (all.front().label, "none");
    EXPECT_STREQ (all[4].label, "maj pent");
    EXPECT_EQ (all.back().scale, MusicalScales::melMinorAsc);
    EXPECT_STREQ (all.back().label, "Mel Minor Asc");
}

//==============================================================================
struct CountingListener : ParameterValueObject::Listener
{
    void PVO_Changed (ParameterValueObject&) override { ++calls; }
    int calls = 0;
};

TEST (QuantizationSelection, BeatAndScaleSelectionsExcludeEachOther)
{
    ParameterValueObject v;
    v.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    v.setQProps (QuantizeType::Pitch, { -24.0f, 24.0f }, 1);
    // Both units start as "ms", so a rule that updated only one of them would be noticed.
    v.unQProps.units = "ms";
    v.units = "ms";

    v.setBeatQuant (BeatQuantizations::common);
    EXPECT_EQ (v.activeType, QuantizeType::Beat);
    EXPECT_EQ (v.units, "meas");
    EXPECT_EQ (v.unQProps.units, "meas"); // a rule's units stay in force after it is switched off
    EXPECT_EQ (v.scale, MusicalScales::none);

    // Choosing a real scale resets the beat rule to none. Choosing the scale none does not, as the
    // next test shows.
    v.setPitchQuant (MusicalScales::major);
    EXPECT_EQ (v.activeType, QuantizeType::Pitch);
    EXPECT_EQ (v.beatQuant, BeatQuantizations::none);
    EXPECT_EQ (v.units, "semis");
    EXPECT_TRUE (v.pitchProps.keySelectable);

    v.setPitchQuant (MusicalScales::none);
    EXPECT_EQ (v.activeType, QuantizeType::UnQ);
    EXPECT_EQ (v.units, "semis");
}

TEST (QuantizationSelection, CommonThenNoScaleKeepsTheBeatRuleWithUnquantisedRanges)
{
    ParameterValueObject v;
    v.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    // The two blocks get different range ends and defaults, so each getter reveals which block it
    // read.
    v.unQProps.fullRange = { 0.0f, 100.0f };
    v.beatProps.defaultValue = 0.25f;
    v.unQProps.defaultValue = 0.75f;

    v.setBeatQuant (BeatQuantizations::common);
    // Only the active type goes back to UnQ. The range then comes from the unquantised block,
    // while the default and the rounding still follow the beat rule: 0.7 becomes 0.75. Range and
    // rule therefore cannot be inferred from each other.
    v.setPitchQuant (MusicalScales::none);

    EXPECT_EQ (v.activeType, QuantizeType::UnQ);
    EXPECT_EQ (v.beatQuant, BeatQuantizations::common);
    EXPECT_EQ (v.getFullRange().end, 100.0f);
    EXPECT_FLOAT_EQ (v.getDefaultValue(), 0.25f);
    EXPECT_NEAR (v.quantizeValue (0.7f), 0.75f, 1e-6);
}

TEST (QuantizationSelection, AllIntsOnlyMarksTheValueWholeNumbered)
{
    ParameterValueObject v;
    v.setQProps (QuantizeType::Beat, { 0.0f, 4.0f }, 0);
    v.setBeatQuant (BeatQuantizations::straight);
    for (auto rule : { BeatQuantizations::allInts, BeatQuantizations::allIntsToo })
    {
        // Cleared on each pass so that the second rule has to set the flag itself.
        v.isInteger = false;
        v.setBeatQuant (rule);
        EXPECT_TRUE (v.isInteger);
        EXPECT_EQ (v.beatQuant, BeatQuantizations::straight);
        EXPECT_EQ (v.activeType, QuantizeType::Beat);
    }
}

TEST (QuantizationSelection, ASelectionClampsIntoTheNewRangeAndNotifiesOnlyWhenItMoves)
{
    ParameterValueObject v;
    CountingListener l;
    v.add_PVO_Listener (&l);
    v.unQProps.fullRange = v.unQProps.currentRange = { 0.0f, 1000.0f };
    v.setQProps (QuantizeType::Beat, { 0.25f, 4.0f }, 0);

    v.setValue (2.0f);
    // Setting the value notifies as well, so the count restarts to cover only the selection that
    // follows.
    l.calls = 0;
    v.setBeatQuant (BeatQuantizations::straight); // 2 lies inside 0.25..4
    EXPECT_EQ (l.calls, 0);

    // Quantisation is switched off first so that 500 is set under the wide range; selecting
    // straight then has to pull it down to 4, with one notification.
    v.setBeatQuant (BeatQuantizations::none);
    v.setValue (500.0f);
    l.calls = 0;
    v.setBeatQuant (BeatQuantizations::straight);
    EXPECT_FLOAT_EQ (v.getValue(), 4.0f);
    EXPECT_EQ (l.calls, 1);

    // Zero is below the range start of 0.25, which covers the lower end and a direct switch from
    // one beat rule to another.
    v.setValue (0.0f);
    v.setBeatQuant (BeatQuantizations::common);
    EXPECT_FLOAT_EQ (v.getValue(), 0.25f);
}

TEST (QuantizationSelection, NoRuleIsTheIdentity)
{
    ParameterValueObject v;
    // Compared exactly, since with no rule even a tiny rounding error would be a change.
    for (float x : { -7.3f, -0.001f, 0.0f, 0.5f, 13.9f })
        EXPECT_EQ (v.quantizeValue (x), x);
}
} // namespace
