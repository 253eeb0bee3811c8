#include "dsp/ADSR_Generator.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** The stage curve: a quadratic Bezier from 0 to 1 with its middle control point at height d. */
double bezier (double d, double t) { return 2.0 * d * t * (1.0 - t) + t * t; }

/** A slope in % as the curve's control height (the attack's is mirrored). */
double heightOf (float slopePercent, bool inverted)
{
    const double d = (slopePercent + 100.0) / 200.0;
    return inverted ? 1.0 - d : d;
}

class EnvelopeTest : public ::testing::Test
{
protected:
    EnvelopeTest() { env.setSampleRate (48000); }

    static void set (MidiParam& p, float v) { p.getValueObject()->setValue (v); }

    /** Levels at the end of blocks of 10 ms. */
    std::vector<double> run (int blocks)
    {
        std::vector<double> levels;
        for (int b = 0; b < blocks; ++b)
            levels.push_back (env.getValueAfter (480));
        return levels;
    }

    testing_support::TestPlatform platform;
    ADSR_Generator env;
};
} // namespace

TEST_F (EnvelopeTest, StagesFollowTheirCurvesAtEverySlope)
{
    // Attack 100 ms, decay 100 ms to -6 dB, release 200 ms; each stage sampled every 10 ms and
    // compared with the curve formula at that time.
    const double sustain = std::pow (10.0, -6.0 / 20.0);
    for (const float slope : { -100.0f, -60.0f, 0.0f, 40.0f, 100.0f })
    {
        SCOPED_TRACE (slope);
        ADSR_Generator e;
        e.setSampleRate (48000);
        set (e.attackParam, 100.0f);
        set (e.decayParam, 100.0f);
        set (e.sustainParam, -6.0f);
        set (e.releaseParam, 200.0f);
        set (e.attackSlopeParam, slope);
        set (e.decaySlopeParam, slope);
        set (e.releaseSlopeParam, slope);

        e.triggerAttack();
        EXPECT_EQ (e.stageTime.load(), 0.0);
        for (int k = 1; k < 10; ++k)
            ASSERT_NEAR (e.getValueAfter (480), bezier (heightOf (slope, true), k / 10.0), 1e-6) << "attack " << k;

        // The attack's end goes on into the decay with the time left over (none here).
        EXPECT_NEAR (e.getValueAfter (480), 1.0, 1e-6);
        EXPECT_EQ (e.state.load(), ADSR_Generator::decay);
        for (int k = 1; k < 10; ++k)
            ASSERT_NEAR (e.getValueAfter (480), 1.0 - bezier (heightOf (slope, false), k / 10.0) * (1.0 - sustain), 1e-6) << "decay " << k;
        e.getValueAfter (480);
        EXPECT_NEAR (e.getValueAfter (480), sustain, 1e-6);
        EXPECT_EQ (e.state.load(), ADSR_Generator::sustain);

        // The release continues from the sustain level: it starts at the first of 101 points of
        // its curve below that level.
        e.triggerRelease();
        const double t0 = e.stageTime.load();
        double expectedStart = 200.0;
        for (int i = 0; i <= 100; ++i)
            if (sustain > 1.0 - bezier (heightOf (slope, false), i / 100.0))
            {
                expectedStart = 2.0 * i;
                break;
            }
        EXPECT_NEAR (t0, expectedStart, 1e-4);
        for (int k = 1; t0 + 10.0 * k < 199.0; ++k)
            ASSERT_NEAR (e.getValueAfter (480), 1.0 - bezier (heightOf (slope, false), (t0 + 10.0 * k) / 200.0), 1e-5) << "release " << k;
        for (int k = 0; k < 3; ++k)
            e.getValueAfter (480);
        EXPECT_EQ (e.state.load(), ADSR_Generator::idle);
        EXPECT_FALSE (e.active.load());
        EXPECT_EQ (e.currentValue.load(), 0.0);
    }
}

TEST_F (EnvelopeTest, AttackSlopesAtHalfTheAttack)
{
    // A positive attack slope starts slowly, a negative one quickly.
    const struct
    {
        float slope;
        double half;
    } cases[] = { { 100.0f, 0.25 }, { 0.0f, 0.5 }, { -100.0f, 0.75 } };
    for (const auto& c : cases)
    {
        set (env.attackParam, 100.0f);
        set (env.attackSlopeParam, c.slope);
        env.triggerAttack();
        env.getValueAfter (2400);
        EXPECT_NEAR (env.currentValue.load(), c.half, 1e-6) << c.slope;
    }
}

TEST_F (EnvelopeTest, SustainLevelsAndTheirUnits)
{
    const struct
    {
        float value;
        const char* units;
        double level;
    } cases[] = {
        { 0.0f, "dB", 1.0 },
        { -6.0f, "dB", 0.50118723 },
        { -80.0f, "dB", 1.0e-4 },
        { -100.0f, "dB", 0.0 },
        { 50.0f, "%", 0.5 },
        { 150.0f, "%", 1.0 },
        { 0.25f, "", 0.25 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ADSR_Generator::sustainLevelFor (c.value, c.units), c.level, 1e-7) << c.value << c.units;

    set (env.sustainParam, -80.0f);
    env.getValueAfter (1);
    EXPECT_NEAR (env.getSustainLevel(), 1.0e-4, 1e-9);
}

TEST_F (EnvelopeTest, WithoutDecayTheAttackEndsInSustain)
{
    set (env.attackParam, 20.0f);
    set (env.sustainParam, -6.0f);
    env.useDecay = false;
    env.triggerAttack();
    run (2);
    EXPECT_EQ (env.state.load(), ADSR_Generator::sustain);
    EXPECT_NEAR (env.currentValue.load(), 0.50118723, 1e-6);
}

TEST_F (EnvelopeTest, DecayToFullSustainIsFlatAndEndsInSustain)
{
    set (env.attackParam, 10.0f);
    set (env.decayParam, 50.0f);
    set (env.sustainParam, 0.0f);
    env.triggerAttack();
    for (double level : run (8))
        EXPECT_NEAR (level, 1.0, 1e-9);
    EXPECT_EQ (env.state.load(), ADSR_Generator::sustain);
}

TEST_F (EnvelopeTest, ReleaseSearchFindsTheCurrentLevel)
{
    set (env.releaseParam, 200.0f);
    env.getValueAfter (1);

    // From 0.5 on a straight 200 ms release: the first point below it, at 102 ms.
    env.state = ADSR_Generator::release;
    env.currentValue = 0.5;
    env.stageTime = env.calculatePhaseTimeFromEnv();
    EXPECT_FLOAT_EQ ((float) env.stageTime.load(), 102.0f);
    EXPECT_NEAR (env.getValueAfter (480), 1.0 - 112.0 / 200.0, 1e-6);

    // From level 0: the whole release, and idle at the next block.
    env.currentValue = 0.0;
    env.triggerRelease();
    EXPECT_FLOAT_EQ ((float) env.stageTime.load(), 200.0f);
    EXPECT_EQ (env.getValueAfter (480), 0.0f);
    EXPECT_EQ (env.state.load(), ADSR_Generator::idle);
}

TEST_F (EnvelopeTest, LengthAndSlopeChangesReachTheRunningEnvelope)
{
    set (env.attackParam, 100.0f);
    env.triggerAttack();
    EXPECT_NEAR (env.getValueAfter (2400), 0.5, 1e-6);

    // A new length and a new slope between two blocks: no stale cached curve is read.
    set (env.attackParam, 200.0f);
    set (env.attackSlopeParam, 100.0f);
    EXPECT_NEAR (env.getValueAfter (2400), bezier (0.0, 100.0 / 200.0), 1e-6);
    EXPECT_DOUBLE_EQ (env.getAttackTime(), 200.0);

    // Lengths are held to 0.1 .. 10000 ms whatever the parameter holds.
    set (env.attackParam, 6000.0f);
    env.getValueAfter (1);
    EXPECT_DOUBLE_EQ (env.getAttackTime(), 6000.0);
    env.setDecay (0.0f);
    env.setRelease (50000.0f);
    EXPECT_DOUBLE_EQ (env.getDecayTime(), 0.1);
    EXPECT_DOUBLE_EQ (env.getReleaseTime(), 10000.0);
    EXPECT_LE (env.releaseCurve.getCacheSize(), WaveformCacher::capacity);
}

TEST_F (EnvelopeTest, LookupAtTheLastEntryOfTheCacheIsTheStagesEnd)
{
    MidiParam slope ("Slope", { -100.0f, 100.0f });
    BezierCacher curve (&slope);
    curve.setEndPoint (1000.0f);
    ASSERT_EQ (curve.getCacheSize(), 1001);
    EXPECT_FLOAT_EQ (curve.getCachedValueAt (999.5f), 1.0f);
    EXPECT_NEAR (curve.getCachedValueAt (250.5f), 0.2505f, 1e-6);

    // A shorter curve keeps the entries but reads its own shape.
    curve.setEndPoint (10.0f);
    EXPECT_EQ (curve.getCacheSize(), 1001);
    EXPECT_NEAR (curve.getCachedValueAt (5.0f), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ (curve.getCachedValueAt (20.0f), 1.0f);
}

TEST_F (EnvelopeTest, BlocksOfTenMillisecondsRiseInEqualSteps)
{
    set (env.attackParam, 100.0f);
    env.triggerAttack();
    const auto levels = run (10);
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR (levels[(size_t) k], (k + 1) / 10.0, 1e-6) << k;
    EXPECT_EQ (env.state.load(), ADSR_Generator::decay);
}
