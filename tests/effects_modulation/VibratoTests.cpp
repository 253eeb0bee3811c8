/*
 * Checks a vibrato effect as a modulated delay line. Sine input lets the tests read the pitch
 * swing from the spacing of zero crossings and, with the LFO's depth at zero, compare the output
 * with the input a fixed number of samples earlier. The fixture turns feedback off so that only
 * the modulated delay is measured; the last test turns it on again to check how the feedback
 * length follows the host's tempo and metre.
 */
#include "effects/modulation/Vibrato.h"

#include "ModulationTestSupport.h"
#include "support/ParameterTable.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modulation_test;

namespace
{
class VibratoTest : public ::testing::Test
{
protected:
    VibratoTest()
    {
        transport.position.setIsPlaying (false);
        fx.setPlayHead (&transport);
        fx.prepareToPlay (rate, 512);
        // The defaults are 5 % feedback and 150 % spread. Repeats from the feedback would mix
        // several pitches and upset the zero crossings measured below.
        set (p (VibratoProcessor::feedbackIndex), 0.0f);
        set (p (VibratoProcessor::spreadIndex), 100.0f);
    }

    MidiParam& p (int i) { return *fx.param (i); }

    /** Depth in milliseconds through the unquantised block. */
    void depthMs (float ms)
    {
        // The depth is in measures by default, so the beat rule and the unit are changed first and
        // the number is set last, to be taken as plain milliseconds.
        auto* vo = p (VibratoProcessor::depthIndex).getValueObject();
        vo->setBeatQuant (BeatQuantizations::none);
        vo->setUnits ("ms");
        set (p (VibratoProcessor::depthIndex), ms);
    }

    static constexpr double rate = 48000.0;
    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    EffectInstance<VibratoProcessor> fx;
};
} // namespace

TEST (VibratoFactory, BuildsType35WithItsSixParameters)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (35));
    auto* fx = dynamic_cast<VibratoProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Vibrato");
    ASSERT_EQ (fx->getNumRegisteredParams(), VibratoProcessor::numParameters);
    testing_support::expectParameters (*fx,
                                       {
                                           { VibratoProcessor::mixIndex, "Mix", "Mix", "%", 100.0f },
                                           { VibratoProcessor::depthIndex, "Depth", "Depth", "meas", 0.25f },
                                           { VibratoProcessor::feedbackIndex, "Feedback", "Feedback", "%", 5.0f },
                                           { VibratoProcessor::freqIndex, "Freq", "Freq", "meas", 0.25f },
                                           { VibratoProcessor::warpIndex, "Warp", "Skew", "%", 0.0f },
                                           { VibratoProcessor::spreadIndex, "Spread", "Spread", "%", 150.0f },
                                       },
                                       1e-3f);
    // The LFO's own depth is not among the six parameters. At its default of 100 the delay swings
    // by the full amount the pitch test expects.
    EXPECT_NEAR (fx->lfo.getControlParameter (1)->getCurrentValue(), 100.0f, 1e-3f);
}

TEST_F (VibratoTest, PitchDeviationFollowsDepthAndRate)
{
    // Delay D - A sin(2 pi r t) with D the depth in samples and A = 0.708 D: the pitch moves by
    // a factor 1 +/- A 2 pi r / sr around the input's.
    struct Row
    {
        float depth, hz;
    };
    // For 5 ms at 2 Hz, D is 240 samples and A about 169.9, so the deviation is 169.9 * 2 pi * 2 /
    // 48000 = 0.0445: a 1000 Hz tone swings between about 955 and 1045 Hz.
    const Row rows[] = { { 5.0f, 2.0f }, { 10.0f, 1.0f }, { 2.0f, 4.0f }, { 0.25f, 2.0f } };
    const double f0 = 1000.0;
    for (const auto& r : rows)
    {
        depthMs (r.depth);
        rateInHz (p (VibratoProcessor::freqIndex), r.hz);
        const auto out = runSignal (fx, 1, rate, 3.0, 512, [&] (int, int i) {
            return (float) std::sin (juce::MathConstants<double>::twoPi * f0 * i / rate);
        });
        // Instantaneous frequency from the spacing of upward zero crossings, over two seconds.
        double last = -1.0, low = 1e9, high = 0.0;
        // The first second is skipped so that the delay line has filled and the new depth and rate
        // have settled.
        for (int i = (int) rate; i < out.getNumSamples(); ++i)
        {
            const float a = out.getSample (0, i - 1), b = out.getSample (0, i);
            if (a < 0.0f && b >= 0.0f)
            {
                // Linear interpolation places the crossing between samples: a = -0.1 and b = 0.3
                // put it 0.25 after sample i - 1. Whole samples would be too coarse, as a period
                // of 47 instead of 48 already reads as 1021 Hz.
                const double t = i - 1 + a / (a - b);
                // The first crossing has no predecessor to measure from; -1 marks that.
                if (last > 0.0)
                {
                    low = juce::jmin (low, rate / (t - last));
                    high = juce::jmax (high, rate / (t - last));
                }
                last = t;
            }
        }
        const double D = r.depth * rate / 1000.0, A = 0.70795 * D;
        const double deviation = A * juce::MathConstants<double>::twoPi * r.hz / rate;
        // The fixed 2e-4 matters for the shallowest row, whose whole deviation is only about
        // 0.0022.
        EXPECT_NEAR (high / f0 - 1.0, deviation, 0.1 * deviation + 2e-4) << r.depth << " ms at " << r.hz << " Hz";
        EXPECT_NEAR (1.0 - low / f0, deviation, 0.1 * deviation + 2e-4) << r.depth << " ms at " << r.hz << " Hz";
    }
}

TEST_F (VibratoTest, WithoutTheLfoTheOutputIsTheInputDelayedByTheDepth)
{
    // Stops the swing but keeps the delay, so the depth alone sets a constant delay time.
    fx.lfo.getControlParameter (1)->getValueObject()->setValue (0.0f);
    struct Row
    {
        float depth;
        int samples;
        int channels;
    };
    // At 48 kHz a millisecond is 48 samples: 5 ms is 240 and 0.25 ms is 12.
    const Row rows[] = { { 5.0f, 240, 2 }, { 10.0f, 480, 1 }, { 0.25f, 12, 2 } };
    for (const auto& r : rows)
    {
        depthMs (r.depth);
        // The input is a formula, so its value at i - samples can be computed directly. The phase
        // offset c makes the channels differ, so swapped channels would fail. Comparison starts
        // half a second in, past the change from the previous row's delay.
        auto input = [] (int c, int i) { return (float) std::sin (0.013 * i + c); };
        const auto out = runSignal (fx, r.channels, rate, 1.0, 512, input);
        for (int c = 0; c < r.channels; ++c)
            for (int i = (int) rate / 2; i < out.getNumSamples(); i += 11)
                ASSERT_NEAR (out.getSample (c, i), input (c, i - r.samples), 1e-4f) << r.depth << " ms, sample " << i;
    }
}

TEST_F (VibratoTest, FeedbackLineFollowsTheBarExactly)
{
    struct Row
    {
        double bpm;
        int numerator;
        int sixteenth;
    };
    // The length is a sixteenth of a bar: four beats at 120 bpm last 2 s or 96000 samples, and
    // 96000 / 16 = 6000. Row order matters, because the row with tempo 0 expects the 14000 left by
    // the row before it. In the last row two beats at 240 bpm last 0.5 s, giving 24000 / 16 =
    // 1500.
    const Row rows[] = {
        { 120.0, 4, 6000 }, { 120.0, 3, 4500 }, { 90.0, 7, 14000 }, { 0.0, 7, 14000 }, // a tempo of 0 keeps it
        { 240.0, 1, 1500 },                                                            // numerators below 3 count as 2
    };
    for (const auto& r : rows)
    {
        transport.position.setBpm (r.bpm);
        transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { r.numerator, 4 });
        set (p (VibratoProcessor::feedbackIndex), 50.0f);
        const auto out = runSignal (fx, 2, rate, 0.2, 512, [] (int, int i) { return (float) std::sin (0.01 * i); });
        EXPECT_EQ (fx.line.getFeedbackLength(), r.sixteenth) << r.bpm << " bpm " << r.numerator;
        // Repeats at half level add up to at most 1 + 0.5 + 0.25 + ... = 2, so a peak of 3 would
        // mean that the loop is building up.
        EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 3.0f);
    }
}
