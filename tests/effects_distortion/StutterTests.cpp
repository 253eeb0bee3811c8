#include "effects/distortion/Stutter.h"

#include "StutterTestSupport.h"
#include "framework/EffectInstance.h"
#include "support/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace stutter_test;

namespace
{
/** A stutter on a 120 bpm 4/4 transport in a live slot: the trigger starts a grain where the
    measure is being written. It records with the trigger off first. */
class StutterTest : public ::testing::Test
{
protected:
    StutterTest()
    {
        fx.liveParam.getValueObject()->setValue (1.0f);
        trigger (false);
    }

    void trigger (bool on) { set (*fx.param (StutterProcessor::triggerIndex), on ? 1.0f : 0.0f); }

    /** Records until absolute sample `at` with the trigger off, then triggers and returns the
        next n samples. */
    juce::AudioBuffer<float> triggeredAt (int at, int n, const std::function<float (int, int)>& input = measureRamp)
    {
        host.run (at - host.now, input);
        trigger (true);
        return host.run (n, input);
    }

    testing_support::TestPlatform platform;
    EffectInstance<StutterProcessor> fx;
    TransportRun host { fx };
};
} // namespace

TEST (StutterFactory, BuildsType49WithItsEightParameters)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (49));
    auto* fx = dynamic_cast<StutterProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Stutter");
    ASSERT_EQ (fx->getNumRegisteredParams(), StutterProcessor::numParameters);

    testing_support::expectParameters (*fx,
                                       {
                                           { StutterProcessor::triggerIndex, "intPlugEnabled", "Enabled", "", 1.0f },
                                           { StutterProcessor::mixIndex, "Mix", "Mix", "%", 100.0f },
                                           { StutterProcessor::lengthIndex, "Grain Length", "Size", "meas", 0.125f },
                                           { StutterProcessor::windowIndex, "Grain Window", "Window", "meas", 0.125f },
                                           { StutterProcessor::freqIndex, "Grain Freq", "Freq", "semis", 0.0f },
                                           { StutterProcessor::moveIndex, "Grain Move", "Move", "meas", 0.0f },
                                           { StutterProcessor::positionIndex, "Grain Position", "Position", "%", 0.0f },
                                           { StutterProcessor::fadeIndex, "Fade Length", "Fade", "%", 0.0f },
                                       },
                                       1e-4f);
    // The trigger is the effect's own Enabled; a MIDI message toggles it.
    EXPECT_EQ (fx->param (0)->getValueObject(), fx->enabledParam.getValueObject());
    EXPECT_EQ (fx->param (0)->midiMode, 1);
    // 1/16 measure sits at mid-travel of the grain length.
    EXPECT_NEAR (fx->param (StutterProcessor::lengthIndex)->convertFrom0to1 (0.5f), 1.0f / 16.0f, 2e-3f);
    EXPECT_EQ (fx->getLatencySamples(), 0);
}

TEST (MeasureRing, LengthFollowsTempoAndNumerator)
{
    struct Row
    {
        double bpm;    // 0: the position carries none; -1: a tempo of exactly 0
        int numerator; // 0: no time signature
        double rate;
        int previous;
        int expected;
    };
    const Row rows[] = {
        { 120.0, 4, 44100.0, 1, 88200 },
        { 120.0, 3, 44100.0, 1, 66150 },
        { 120.0, 1, 44100.0, 1, 44100 },
        { 120.0, 2, 44100.0, 1, 44100 },
        { 120.0, 6, 44100.0, 1, 132300 },
        { 120.0, 4, 48000.0, 1, 96000 },
        { 0.0, 4, 48000.0, 1, 96000 },      // no tempo: half a second a beat
        { 120.0, 0, 96000.0, 1, 44100 },    // no time signature
        { 120.0, 4, 0.0, 1, 44100 },        // no rate
        { -1.0, 4, 48000.0, 70000, 70000 }, // a tempo of 0 keeps the last measure
        { 5.0, 4, 48000.0, 1, 576000 },     // at most twelve seconds
        { 120.0, 40, 48000.0, 1, 480000 },  // at most twenty beats
    };
    for (const auto& r : rows)
    {
        juce::AudioPlayHead::PositionInfo p;
        if (r.bpm > 0.0)
            p.setBpm (r.bpm);
        else if (r.bpm < 0.0)
            p.setBpm (0.0);
        if (r.numerator > 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { r.numerator, 4 });
        EXPECT_EQ (MeasureRing::lengthFor (p, r.rate, r.previous), r.expected) << r.bpm << " bpm, " << r.numerator;
    }

    const struct
    {
        double ppq;
        int numerator;
        bool zeroTempo;
        double phase;
    } phases[] = {
        { 1.0, 4, false, 0.25 }, { 5.0, 4, false, 0.25 }, { 4.5, 3, false, 0.5 }, { 1.0, 0, false, 0.5 }, // no signature: two quarter notes
        { 3.0, 4, true, 0.0 },                                                                            // a tempo of 0
        { -1.0, 4, false, 0.0 },                                                                          // before the song's start
    };
    for (const auto& r : phases)
    {
        juce::AudioPlayHead::PositionInfo p;
        p.setBpm (r.zeroTempo ? 0.0 : 120.0);
        p.setPpqPosition (r.ppq);
        if (r.numerator > 0)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { r.numerator, 4 });
        EXPECT_DOUBLE_EQ (MeasureRing::phaseFor (p), r.phase) << r.ppq;
    }
}

TEST_F (StutterTest, RepeatsLandOnTheWindowGrid)
{
    // 1/8 measure grains (12000 samples, a 12001-sample buffer) on a 1/8 measure grid; the
    // trigger's place in its window picks the grid line the grain starts on.
    fx.setGate (true);
    struct Row
    {
        int triggerAt; // a multiple of the block
        int grainStart;
    };
    const Row rows[] = {
        { 96000 + 34560, 36000 },     // 88 % into the window: the next window
        { 2 * 96000 + 30240, 24000 }, // 52 %: its start
        { 3 * 96000 + 12480, 12000 },
        { 4 * 96000 + 33600, 24000 }, // 80 %: still its start
        { 5 * 96000 + 28800, 24000 }, // inside the grain that plays: it stays
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.triggerAt);
        const auto out = triggeredAt (r.triggerAt, 3 * 12001);
        EXPECT_EQ (fx.getGrainStart(), r.grainStart);
        EXPECT_NEAR (fx.param (StutterProcessor::positionIndex)->getCurrentValue(), 100.0f * r.grainStart / 96000.0f, 1e-3f);
        for (int repeat = 0; repeat < 3; ++repeat)
            for (int k : { 100, 3000, 6000, 11900 })
            {
                const int at = repeat * 12001 + k;
                const float expected = (float) ((r.grainStart + k) % 96000) / 96000.0f;
                ASSERT_NEAR (out.getSample (0, at), expected, 1e-5f) << "repeat " << repeat << " sample " << k;
                ASSERT_NEAR (out.getSample (1, at), expected, 1e-5f);
            }
        trigger (false);
        host.run (480, measureRamp);
    }
}

TEST_F (StutterTest, GrainSpeedFollowsSemitones)
{
    // A 1 kHz tone (no sample near zero): a repetition lasts 12000 samples at any speed, at
    // 2^(semitones / 12) x the pitch.
    fx.setGate (true);
    auto tone = [] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 48000.0 + 0.1); };
    struct Row
    {
        float semitones;
        int grainBuffer;
    };
    const Row rows[] = { { 0.0f, 12001 }, { 12.0f, 24001 }, { -12.0f, 6001 }, { 7.0f, 17981 }, { -5.0f, 8991 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.semitones);
        set (*fx.param (StutterProcessor::freqIndex), r.semitones);
        host.run (960, tone);
        const auto out = triggeredAt (host.now + 96000, 12000, tone);
        EXPECT_EQ (fx.getGrainBufferLength(), r.grainBuffer);
        const double ratio = std::pow (2.0, r.semitones / 12.0);
        const double expected = 2.0 * 1000.0 * ratio * 10000.0 / 48000.0;
        EXPECT_NEAR (zeroCrossings (out.getReadPointer (0), 1000, 10000), expected, 3.0);
        // The level survives the anti-aliasing filter (a first-order low-pass far above).
        const auto range = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (0, 2000), 8000);
        EXPECT_GT (range.getEnd(), 0.45f);
        trigger (false);
    }
}

TEST_F (StutterTest, FadeLengthShapesEveryRepetition)
{
    // A constant input shows the grain's window: at least 1 ms (48 samples) ramps; at 100 % a
    // triangle over the 12001 samples.
    fx.setGate (true);
    auto dc = [] (int, int) { return 0.5f; };
    struct Row
    {
        float fade;
        int sample;
        float gain;
    };
    const Row rows[] = {
        { 0.0f, 0, 0.0f },
        { 0.0f, 24, 0.5f },
        { 0.0f, 48, 1.0f },
        { 0.0f, 6000, 1.0f },
        { 0.0f, 12000, 1.0f / 48.0f }, // the fade out ends a step above 0: one silent sample per period
        { 0.0f, 11977, 0.5f },
        { 100.0f, 1500, 0.25f },
        { 100.0f, 3000, 0.5f },
        { 100.0f, 6000, 1.0f },
        { 100.0f, 9000, 0.5f },
        { 50.0f, 1500, 0.5f },
        { 50.0f, 6000, 1.0f },
        { 50.0f, 10500, 0.5f },
    };
    float current = -1.0f;
    juce::AudioBuffer<float> out;
    for (const auto& r : rows)
    {
        if (r.fade != current)
        {
            current = r.fade;
            trigger (false);
            set (*fx.param (StutterProcessor::fadeIndex), r.fade);
            out = triggeredAt (host.now + 96000, 2 * 12001, dc);
        }
        for (int repeat = 0; repeat < 2; ++repeat)
            EXPECT_NEAR (out.getSample (0, repeat * 12001 + r.sample), 0.5f * r.gain, 2e-3f) << "fade " << r.fade << " at " << r.sample;
    }
}

TEST_F (StutterTest, MoveStepsThroughTheMeasure)
{
    // Move 1 (grain lengths): every repetition starts 1/8 measure later, copied afresh, and
    // wraps at the end of the measure.
    fx.setGate (true);
    set (*fx.param (StutterProcessor::moveIndex), 1.0f);
    ASSERT_EQ (fx.param (StutterProcessor::moveIndex)->getCurrentValue(), 1.0f);
    const auto out = triggeredAt (96000 + 72480, 4 * 12001 + 480);
    const int starts[] = { 72000, 84000, 0, 12000 };
    for (int repeat = 0; repeat < 4; ++repeat)
        for (int k : { 200, 6000, 11000 })
        {
            const float expected = (float) ((starts[repeat] + k) % 96000) / 96000.0f;
            EXPECT_NEAR (out.getSample (0, repeat * 12001 + k), expected, 1e-5f) << "repeat " << repeat << " at " << k;
        }
}

TEST_F (StutterTest, AMovedGrainLeavesAFadingTail)
{
    // The first half of each measure holds 0.5, the second half silence. A grain playing in the
    // first half is moved to the second: what was left of it fades out over 50 ms, from 0 dB
    // towards -100 dB, while the new (silent) grain plays.
    fx.setGate (true);
    auto halves = [] (int, int i) { return i % 96000 < 48000 ? 0.5f : 0.0f; };
    triggeredAt (96000 + 12000, 4800, halves);
    set (*fx.param (StutterProcessor::positionIndex), 75.0f);
    const auto out = host.run (2880, halves);
    EXPECT_EQ (fx.getGrainStart(), 72000);
    struct Row
    {
        int sample;
        float level;
    };
    const Row rows[] = { { 0, 0.5f }, { 240, 0.5f * 0.3162278f }, { 480, 0.05f }, { 960, 0.005f }, { 1440, 0.0005f }, { 2600, 0.0f } };
    for (const auto& r : rows)
        EXPECT_NEAR (out.getSample (0, r.sample), r.level, 2e-3f * r.level + 1e-6f) << r.sample;
}

TEST_F (StutterTest, WithoutGateTheGrainJoinsTheLiveSignal)
{
    auto dc = [] (int, int) { return 0.25f; };
    const auto out = triggeredAt (96000 + 30240, 12000, dc);
    EXPECT_NEAR (out.getSample (0, 6000), 0.5f, 1e-4f);
    trigger (false); // the live slot's release: the live signal alone again
    const auto after = host.run (4800, dc);
    EXPECT_NEAR (after.getSample (0, 4000), 0.25f, 1e-4f);
}

TEST (StutterHostile, SettingsGiveFiniteOutput)
{
    // Each row: what is set, then a trigger and two measures of a tone; the output stays
    // finite and bounded.
    auto tone = [] (int c, int i) { return 0.7f * (float) std::sin (0.013 * i + c); };
    struct Row
    {
        const char* what;
        std::function<void (StutterProcessor&, TransportRun&)> apply;
    };
    const Row rows[] = {
        { "window below one sample", [] (StutterProcessor& fx, TransportRun&) {
             auto& w = *fx.param (StutterProcessor::windowIndex);
             w.getValueObject()->setBeatQuant (BeatQuantizations::none);
             w.getValueObject()->setUnits ("ms");
             set (w, 0.01f);
             set (*fx.param (StutterProcessor::positionIndex), 37.0f);
         } },
        { "tempo of zero", [] (StutterProcessor&, TransportRun& h) { h.transport.position.setBpm (0.0); } },
        { "long grain at four times the speed", [] (StutterProcessor& fx, TransportRun&) {
             set (*fx.param (StutterProcessor::lengthIndex), 0.5f);
             set (*fx.param (StutterProcessor::freqIndex), 24.0f);
             set (*fx.param (StutterProcessor::moveIndex), -3.0f);
         } },
        { "dynamics over silence", [] (StutterProcessor& fx, TransportRun&) {
             fx.setDynamics (true);
             fx.setGate (true);
         } },
        { "speed in percent", [] (StutterProcessor& fx, TransportRun&) {
             auto& f = *fx.param (StutterProcessor::freqIndex);
             f.getValueObject()->setPitchQuant (MusicalScales::none);
             set (f, 200.0f);
         } },
        { "slowest tempo", [] (StutterProcessor&, TransportRun& h) { h.transport.position.setBpm (1.0); } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        testing_support::TestPlatform p;
        EffectInstance<StutterProcessor> fx;
        fx.liveParam.getValueObject()->setValue (1.0f);
        TransportRun h (fx);
        set (*fx.param (0), 0.0f);
        h.run (9600, [] (int, int) { return 0.0f; }); // silence recorded
        r.apply (fx, h);
        set (*fx.param (0), 1.0f);
        h.run (4800, [] (int, int) { return 0.0f; });
        const auto out = h.run (2 * 96000, tone);
        for (int c = 0; c < 2; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (c), out.getNumSamples());
            ASSERT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
            EXPECT_LT (juce::jmax (-range.getStart(), range.getEnd()), 8.0f);
        }
    }
}

TEST_F (StutterTest, TimeSignatureChangeMidMeasureStartsAFreshMeasure)
{
    host.run (30000, measureRamp);
    ASSERT_EQ (fx.getMeasureLength(), 96000);
    host.transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    host.run (480, measureRamp);
    EXPECT_EQ (fx.getMeasureLength(), 72000);
    auto ring = fx.getMeasureRing();
    // Only the block after the change was recorded; the rest of the new measure is silent.
    const int w = fx.getWritePosition();
    EXPECT_EQ (ring->buffer.getSample (0, (w + 10000) % 72000), 0.0f);
    EXPECT_NE (ring->buffer.getSample (0, (w + 72000 - 100) % 72000), 0.0f);

    host.transport.position.setBpm (90.0);
    host.run (480, measureRamp);
    EXPECT_EQ (fx.getMeasureLength(), 96000);
}

TEST (StutterLongBlocks, ABlockLongerThanTheMeasureLeavesItsLastMeasure)
{
    // No time signature: the measure is 44100 samples and every block is written from index 0.
    testing_support::TestPlatform platform;
    EffectInstance<StutterProcessor> fx;
    CustomPlayHead transport;
    transport.position.setTimeSignature ({});
    fx.setPlayHead (&transport);
    fx.prepareToPlay (48000.0, 65536);
    set (*fx.param (0), 0.0f);
    juce::AudioBuffer<float> b (2, 65536);
    for (int i = 0; i < 65536; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) i);
    juce::MidiBuffer midi;
    fx.processBlock_internal (b, midi);
    ASSERT_EQ (fx.getMeasureLength(), 44100);
    auto ring = fx.getMeasureRing();
    for (int j : { 0, 100, 21435, 21436, 44099 })
        EXPECT_EQ (ring->buffer.getSample (0, j), (float) (j < 65536 - 44100 ? j + 44100 : j)) << j;
}
