/*
 * Pins down the oscillator's behaviour by writing its public fields, calling it and reading the
 * fields back. The tests cover the value of each shape at chosen phases, the phase advance with
 * its ramps and display queue, and the save and load of a scene through a value tree. They share
 * no generator, so they can run in any order. Where a figure depends on the sample rate,
 * setSampleRate runs first, because it sizes the display queue and sets the ramp lengths.
 */
#include "params/WaveGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
}

TEST (WaveGenerator, StartsAsSpecifiedAndFillsTheSineTable)
{
    WaveGenerator gen;
    EXPECT_EQ (WaveGenerator::sinArray.size(), 100);
    EXPECT_EQ (gen.waveType, WaveGenerator::square);
    EXPECT_FLOAT_EQ (gen.angle, 0.01f);
    EXPECT_FLOAT_EQ (gen.effectiveAngleDelta, 0.1f);
    EXPECT_FLOAT_EQ (gen.blepOvertoneDepth, 128.0f);
    EXPECT_FLOAT_EQ (gen.rateRamp.getCurrentValue(), 1.0f);
    EXPECT_TRUE (gen.hardSync);
    EXPECT_EQ (gen.graphQueue.getCapacity(), 512);
}

TEST (WaveGenerator, WaveformsAtKeyPhases)
{
    struct Case
    {
        int type;
        float angle;
        float expected;
        float tolerance;
    };
    // The saws jump at pi, so that phase is tested from both sides: the falling saw follows -angle
    // / pi below it, giving -0.5 at pi / 2 and about -0.9997 at pi - 0.001, then 1 at pi itself.
    // The square rows stay off its edges and allow no error at all. Type 17 matches no waveform
    // and has to give silence.
    const Case cases[] = {
        { WaveGenerator::sine, 0.0f, 0.0f, 1.0e-6f },
        { WaveGenerator::sine, pi / 2, 1.0f, 1.0e-3f },
        { WaveGenerator::sine, 3 * pi / 2, -1.0f, 1.0e-3f },
        { WaveGenerator::sine, pi / 4, std::sin (pi / 4), 2.0e-3f },
        { WaveGenerator::fallingSaw, 0.0f, 0.0f, 1.0e-6f },
        { WaveGenerator::fallingSaw, pi, 1.0f, 1.0e-6f },
        { WaveGenerator::fallingSaw, pi - 0.001f, -1.0f, 1.0e-3f },
        { WaveGenerator::fallingSaw, pi / 2, -0.5f, 1.0e-6f },
        { WaveGenerator::risingSaw, 0.0f, 0.0f, 1.0e-6f },
        { WaveGenerator::risingSaw, pi, -1.0f, 1.0e-6f },
        { WaveGenerator::risingSaw, pi - 0.001f, 1.0f, 1.0e-3f },
        { WaveGenerator::triangle, 0.0f, 0.0f, 1.0e-6f },
        { WaveGenerator::triangle, pi / 2, 1.0f, 1.0e-6f },
        { WaveGenerator::triangle, pi, 0.0f, 1.0e-6f },
        { WaveGenerator::triangle, 3 * pi / 2, -1.0f, 1.0e-5f },
        { WaveGenerator::square, 0.5f, 1.0f, 0.0f },
        { WaveGenerator::square, pi + 0.01f, -1.0f, 0.0f },
        { 17, 1.0f, 0.0f, 0.0f },
    };

    WaveGenerator gen;
    for (const auto& c : cases)
    {
        // The field is written directly, and getValueAt takes its phase as an argument, so
        // gen.angle plays no part in these values.
        gen.waveType = c.type;
        EXPECT_NEAR (gen.getValueAt (c.angle), c.expected, c.tolerance) << "type " << c.type << " at " << c.angle;
    }
}

TEST (WaveGenerator, RandomWalkStaysInRangeAndMovesInSmallSteps)
{
    // The walk is stateful: the phase passed in stays 0, and each call moves on from lastValue.
    // With a delta of 0.02 a single step may be at most 10 * 0.02 = 0.2.
    WaveGenerator gen;
    gen.setWaveType (WaveGenerator::randomWalk);
    gen.setAngleDelta (0.02f);

    // Read before the first call, so that the very first step is held to the limit too.
    float previous = gen.lastValue;
    // The extremes start at the wrong ends of the range, so the first value replaces both.
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 1000; ++i)
    {
        const float v = gen.getValueAt (0.0f);
        ASSERT_GE (v, -1.0f);
        ASSERT_LE (v, 1.0f);
        ASSERT_LE (std::abs (v - previous), 10.0f * gen.angleDelta + 1.0e-6f);
        lowest = juce::jmin (lowest, v);
        highest = juce::jmax (highest, v);
        previous = v;
    }
    EXPECT_GT (highest - lowest, 0.1f); // it does wander
}

TEST (WaveGenerator, SkewWarpsThePhase)
{
    // The expected values follow angle + skew * cos (angle): 0 with skew 0.5 becomes 0.5, and pi
    // becomes pi - 0.5. A skew of 0 must return the angle bit for bit, hence the exact comparison.
    EXPECT_EQ (WaveGenerator::warpAngle (1.0f, 0.0f), 1.0f);
    EXPECT_NEAR (WaveGenerator::warpAngle (0.0f, 0.5f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (WaveGenerator::warpAngle (pi, 0.5f), pi - 0.5f, 1.0e-6f);
    // Wrapped into [0, 2pi) at both ends.
    EXPECT_NEAR (WaveGenerator::warpAngle (0.1f, -1.0f), 0.1f - std::cos (0.1f) + 2 * pi, 1.0e-5f);
    // At skew 1 the end of the turn warps to almost 2 pi + 1, so the scan also crosses the upper
    // wrap.
    for (float a = 0.0f; a < 2 * pi; a += 0.01f)
    {
        const float w = WaveGenerator::warpAngle (a, 1.0f);
        ASSERT_GE (w, 0.0f);
        ASSERT_LT (w, 2 * pi);
    }
}

TEST (WaveGenerator, MoveAngleForwardDoesNothingWithoutSamplesOrRate)
{
    WaveGenerator gen;
    // Both ramps get a target away from their current value; otherwise a wrongly advanced ramp
    // would go unnoticed.
    gen.phaseOffset.setTargetValue (1.0f);
    gen.rateRamp.setTargetValue (2.0f);

    // Two separate reasons to do nothing: first no samples at a running rate, then 512 samples at
    // a delta of 0.
    gen.moveAngleForward (0);
    gen.setAngleDelta (0.0f);
    gen.moveAngleForward (512);

    EXPECT_FLOAT_EQ (gen.angle, 0.01f);
    EXPECT_EQ (gen.phaseOffset.getCurrentValue(), 0.0f);
    EXPECT_EQ (gen.rateRamp.getCurrentValue(), 1.0f);
    EXPECT_EQ (gen.graphQueue.getNumReady(), 0);
}

TEST (WaveGenerator, MoveAngleForwardAdvancesPhaseRampsAndDisplay)
{
    WaveGenerator gen;
    gen.setWaveType (WaveGenerator::sine);
    gen.setAngleDelta (0.001f);
    gen.angle = 0.0f;

    gen.moveAngleForward (512);
    // Counting samples from 0, this block holds 0 to 511, so samples 20, 40 up to 500 give 25
    // values. The 11 samples after 500 count towards the next value.
    EXPECT_EQ (gen.graphQueue.getNumReady(), 25);
    EXPECT_NEAR (gen.angle, 0.512f, 1.0e-5f);

    // Display values are one every 20 samples across block boundaries: samples 20 to 600.
    gen.moveAngleForward (108);
    // The last sample is now 619, so 600 gives the thirtieth value and 620 is not reached yet.
    EXPECT_EQ (gen.graphQueue.getNumReady(), 30);

    float values[30];
    gen.graphQueue.readFrom (values, 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_NEAR (values[i], std::sin (0.001f * 20.0f * (float) (i + 1)), 2.0e-3f) << i;

    // The phase wraps into [0, 2pi).
    gen.setAngleDelta (0.1f);
    // A hundred steps of 0.1 add 10 to the 0.62 reached so far, and 10.62 - 2 pi leaves about
    // 4.337.
    gen.moveAngleForward (100);
    EXPECT_GE (gen.angle, 0.0f);
    EXPECT_LT (gen.angle, 2 * pi);
    EXPECT_NEAR (gen.angle, std::fmod (0.62f + 10.0f, 2 * pi), 1.0e-4f);
}

TEST (WaveGenerator, PhaseOffsetRampsOverFiftyMilliseconds)
{
    WaveGenerator gen;
    gen.setSampleRate (48000.0);
    // The delta is kept tiny so that nearly all movement comes from the offset ramp, which is
    // added to the angle itself.
    gen.setAngleDelta (1.0e-6f);
    const float start = gen.angle;

    gen.setPhaseOffset (pi / 2);
    gen.moveAngleForward (1200); // half of 2400 steps
    EXPECT_NEAR (gen.angle - start, pi / 4 + 1200 * 1.0e-6f, 1.0e-3f);
    // Only 1200 ramp steps are left, so the offset must stop at pi / 2 while the delta goes on for
    // all 3600 samples.
    gen.moveAngleForward (2400);
    EXPECT_NEAR (gen.angle - start, pi / 2 + 3600 * 1.0e-6f, 1.0e-3f);

    // The same target again starts no new ramp.
    gen.setPhaseOffset (pi / 2);
    EXPECT_FALSE (gen.phaseOffset.isSmoothing());
}

TEST (WaveGenerator, SetSampleRatePreparesQueueRampsAndHighPass)
{
    WaveGenerator gen;
    gen.setSampleRate (96000.0);
    // 24000 is a quarter of the rate. A quarter of 1000 would be only 250, yet the queue must then
    // still hold 512.
    EXPECT_EQ (gen.graphQueue.getCapacity(), 24000);
    EXPECT_EQ (gen.sampleRate, 96000.0f);
    EXPECT_TRUE (gen.highPassReady);

    gen.setSampleRate (1000.0);
    EXPECT_EQ (gen.graphQueue.getCapacity(), 512);

    // A 5 Hz high-pass: no gain at DC, unity at half the sample rate.
    gen.setSampleRate (48000.0);
    const auto c = gen.highPassCoefficients;
    // At DC, z is 1 and the numerator is the plain sum of the b terms. At half the rate z is -1,
    // which flips the sign of b1 and a1; the leading 1 is the normalised a0.
    EXPECT_NEAR (c.b0 + c.b1 + c.b2, 0.0f, 1.0e-6f);
    EXPECT_NEAR ((c.b0 - c.b1 + c.b2) / (1.0f - c.a1 + c.a2), 1.0f, 1.0e-4f);

    gen.setPhaseOffset (1.0f);
    int steps = 0;
    // Steps the ramp by hand to measure its length: 0.05 s * 48000 = 2400.
    while (gen.phaseOffset.isSmoothing())
    {
        gen.phaseOffset.getNextValue();
        ++steps;
    }
    EXPECT_EQ (steps, 2400);
}

TEST (WaveGenerator, SetAngleDeltaFollowsTheIncrementRule)
{
    WaveGenerator gen;
    gen.masterPitchOffset = 2.0f;
    gen.toneMultiplier = 3.0f;
    // Sets current and target together, so the factor 0.5 applies at once. The tone multiplier
    // acts on the raw delta and not on the master's: 0.01 * 3 = 0.03, then 0.03 * 0.5 = 0.015.
    gen.rateRamp.setCurrentAndTargetValue (0.5f);
    gen.setAngleDelta (0.01f);
    EXPECT_FLOAT_EQ (gen.masterAngleDelta, 0.02f);
    EXPECT_FLOAT_EQ (gen.angleDelta, 0.03f);
    EXPECT_FLOAT_EQ (gen.effectiveAngleDelta, 0.015f);
}

TEST (WaveGenerator, SceneRoundTrip)
{
    WaveGenerator a;
    a.setWaveType (WaveGenerator::triangle);
    a.masterPitchOffset = 1.5f;
    // The multiplier already contains the master offset. A scene stores it as semitones above the
    // master, 12 * log2 (tone / master), which is 7 here.
    a.toneMultiplier = 1.5f * std::pow (2.0f, 7.0f / 12.0f);
    a.volume = 0.7f;
    a.pan = 0.25f;
    a.skew = -0.4f;
    a.blepOvertoneDepth = 32.0f;
    a.stereo = true;
    a.setPhaseOffset (1.25f);

    juce::ValueTree node ("Automator");
    a.saveScene (node);
    EXPECT_NEAR ((double) node["toneOffset"], 7.0, 1.0e-4);

    WaveGenerator b;
    // Set against the saved value, so that the last check passes only if loading really writes the
    // flag.
    b.hardSync = false;
    b.loadScene (node);
    EXPECT_EQ (b.waveType, WaveGenerator::triangle);
    EXPECT_FLOAT_EQ (b.masterPitchOffset, 1.5f);
    EXPECT_NEAR (b.toneMultiplier, a.toneMultiplier, 1.0e-4f);
    EXPECT_FLOAT_EQ (b.volume, 0.7f);
    EXPECT_FLOAT_EQ (b.pan, 0.25f);
    EXPECT_FLOAT_EQ (b.skew, -0.4f);
    EXPECT_FLOAT_EQ (b.blepOvertoneDepth, 32.0f);
    EXPECT_FLOAT_EQ (b.phaseOffset.getTargetValue(), 1.25f);
    EXPECT_TRUE (b.stereo);
    EXPECT_TRUE (b.hardSync);
}

TEST (WaveGenerator, SceneKeysAndDefaults)
{
    WaveGenerator a;
    a.toneMultiplier = 2.0f;
    a.masterPitchOffset = 1.0f;
    juce::ValueTree node ("n");
    a.saveScene (node);
    EXPECT_NEAR ((double) node["toneOffset"], 12.0, 1.0e-6);
    // These names are the stored format: renaming one would make existing scenes load without that
    // value.
    for (auto key : { "waveType", "masterPitchOffset", "volume", "pan", "skew", "blepOvertoneDepth",
                      "phaseAngleTarget", "stereo", "hardSync", "toneOffset" })
        EXPECT_TRUE (node.hasProperty (key)) << key;

    // An empty node: wave type 0, tone = master, overtone depth 64, the rest kept.
    WaveGenerator b;
    // Values unlike the expected results, so that a kept field and a reset one can be told apart.
    b.volume = 0.3f;
    b.masterPitchOffset = 1.0f;
    b.toneMultiplier = 4.0f;
    b.loadScene (juce::ValueTree ("empty"));
    EXPECT_EQ (b.waveType, 0);
    EXPECT_FLOAT_EQ (b.toneMultiplier, 1.0f);
    EXPECT_FLOAT_EQ (b.blepOvertoneDepth, 64.0f);
    EXPECT_FLOAT_EQ (b.volume, 0.3f);

    // With no tone offset stored, the tone must follow the master loaded from the same node, not
    // the one held before.
    juce::ValueTree masterOnly ("m");
    masterOnly.setProperty ("masterPitchOffset", 2.0, nullptr);
    b.loadScene (masterOnly);
    EXPECT_FLOAT_EQ (b.toneMultiplier, 2.0f);
}

// Scenes arrive in presets of other users: numbers that are not finite or cannot be held
// fall back to defaults instead of reaching the oscillator.
TEST (WaveGenerator, SceneWithHostileValuesLoadsSafely)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    juce::ValueTree node ("bad");
    node.setProperty ("waveType", 42, nullptr);
    node.setProperty ("masterPitchOffset", -3.0, nullptr);
    node.setProperty ("volume", nan, nullptr);
    node.setProperty ("pan", 7.0, nullptr);
    node.setProperty ("skew", -inf, nullptr);
    node.setProperty ("blepOvertoneDepth", 0.0, nullptr);
    node.setProperty ("phaseAngleTarget", nan, nullptr);
    node.setProperty ("toneOffset", inf, nullptr);

    WaveGenerator gen;
    // Volume and skew keep these values when the stored number is not finite, whereas a finite pan
    // of 7.0 is limited to 1.0.
    gen.volume = 0.8f;
    gen.skew = 0.2f;
    gen.loadScene (node);
    EXPECT_EQ (gen.waveType, 0);
    EXPECT_FLOAT_EQ (gen.masterPitchOffset, 1.0f);
    EXPECT_FLOAT_EQ (gen.volume, 0.8f);
    EXPECT_FLOAT_EQ (gen.pan, 1.0f);
    EXPECT_FLOAT_EQ (gen.skew, 0.2f);
    EXPECT_FLOAT_EQ (gen.blepOvertoneDepth, 64.0f);
    EXPECT_FLOAT_EQ (gen.phaseOffset.getTargetValue(), 0.0f);
    EXPECT_FLOAT_EQ (gen.toneMultiplier, 1.0f);

    // A finite skew out of range is limited, unlike the infinite one above, which was ignored.
    node.setProperty ("skew", 5.0, nullptr);
    gen.loadScene (node);
    EXPECT_FLOAT_EQ (gen.skew, 1.0f);
}

TEST (WaveGenerator, ChangingTheWaveformDropsPendingCorrections)
{
    WaveGenerator gen;
    gen.minBlep.addBlep ({ -1.0f, 0.0f, 1.0f, 0.0f });
    // Makes sure a correction is really waiting; without it the final zero would prove nothing.
    ASSERT_EQ (gen.minBlep.getNumPending(), 1);
    gen.setWaveType (WaveGenerator::risingSaw);
    EXPECT_EQ (gen.minBlep.getNumPending(), 0);
}
