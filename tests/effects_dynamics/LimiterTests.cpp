/*
 * Drives a LimiterProcessor with synthetic blocks at 48 kHz and checks its defaults, its output
 * ceiling, its delay and its disabled state. The fixture sets the shared spec and play head before
 * preparing the limiter, then pumps messages so that each test starts from a prepared instance.
 * The ceiling test repeats that setup for each level pair and sends a quiet, loud, quiet sine
 * through burst(). The other audio tests build their own blocks.
 */
#include "effects/dynamics/Limiter.h"

#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class LimiterTest : public ::testing::Test
{
protected:
    using C = CompressorProcessor;

    void SetUp() override
    {
        limiter.sharedData->setProcessingSpec (48000.0, 512);
        limiter.setPlayHead (&limiter.sharedData->playHead);
        limiter.prepareToPlay (48000.0, 512);
        testing_support::pumpMessages (20);
    }

    /** The output's peak over a burst of a 1 kHz sine at a peak level in dBFS (after a quiet
        lead-in), and over the tail after it. */
    std::pair<float, float> burst (float peakDb)
    {
        // Peak level, not RMS: 0 dBFS gives 1.0 and +24 dBFS about 15.8, so the loud cases go in
        // far above full scale.
        const float amplitude = juce::Decibels::decibelsToGain (peakDb);
        juce::AudioBuffer<float> b (2, 512);
        juce::MidiBuffer midi;
        float burstPeak = 0.0f, tailPeak = 0.0f;
        for (int k = 0; k < 150; ++k)
        {
            // Fifty blocks of 512 samples last about 0.53 s per section. The quiet sections peak
            // at 0.001, which is -60 dBFS, and the sine's phase runs on across the level changes.
            const float a = k < 50 ? 0.001f : (k < 100 ? amplitude : 0.001f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i, a * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (k * 512 + i) / 48000.0));
            limiter.processBlock (b, midi);
            const float peak = b.getMagnitude (0, 512);
            // Sections are split by input block, so any delay in the limiter carries the end of
            // the burst into the first tail block. The tail therefore has to keep the ceiling too.
            if (k >= 50 && k < 100)
                burstPeak = juce::jmax (burstPeak, peak);

            else if (k >= 100)
                tailPeak = juce::jmax (tailPeak, peak);
        }
        return { burstPeak, tailPeak };
    }

    // Declared before the limiter so that it is constructed first and destroyed last.
    testing_support::TestPlatform platform;
    EffectInstance<LimiterProcessor> limiter;
};
} // namespace

TEST_F (LimiterTest, ANewLimiterHasItsStagesAndParameters)
{
    // The position in this list is the parameter's index, and other tests reach the threshold as
    // param (1). A new parameter needs its id added here at the same index.
    const char* ids[] = { "PreGain", "Comp Threshold", "Comp Ratio", "Comp Attack", "Comp Release", "Exp Threshold", "Exp Ratio",
                          "Exp Attack", "Exp Release", "Gate Threshold", "Gate Ratio", "Gate Attack", "Gate Release", "PostGain" };
    ASSERT_EQ (limiter.getNumParams(), LimiterProcessor::numParameters);
    for (int i = 0; i < LimiterProcessor::numParameters; ++i)
        EXPECT_EQ (limiter.param (i)->getParameterID(), ids[i]) << i;
    EXPECT_EQ (limiter.param (0)->getName (30), "Pregain");
    EXPECT_EQ (limiter.param (13)->getName (30), "Post Gain");
    EXPECT_EQ (limiter.getPluginType(), 16);

    auto& s1 = limiter.compressStage;
    EXPECT_FLOAT_EQ (s1.valueOf (C::thresholdIndex), -15.0f);
    EXPECT_FLOAT_EQ (s1.valueOf (C::ratioIndex), 0.6f);
    EXPECT_FLOAT_EQ (s1.valueOf (C::attackIndex), 1.0f);
    EXPECT_NEAR (s1.valueOf (C::releaseIndex), 70.0f, 1e-3);
    EXPECT_FLOAT_EQ (s1.valueOf (C::kneeIndex), 0.7f);
    EXPECT_FLOAT_EQ (s1.valueOf (C::autoReleaseIndex), 1.0f);
    EXPECT_TRUE (s1.param (C::softClipIndex)->isEnabled());
    EXPECT_EQ (s1.compressorMode, 0);
    EXPECT_EQ (limiter.expandStage.compressorMode, 1);
    EXPECT_EQ (limiter.gateStage.compressorMode, 2);

    // Linked both ways.
    limiter.param (1)->updateValue (limiter.param (1)->convertTo0to1 (-20.0f), false, 0);
    // No messages are pumped between the write and this read, so the link must not depend on the
    // message loop.
    EXPECT_FLOAT_EQ (s1.valueOf (C::thresholdIndex), -20.0f);
    s1.param (C::thresholdIndex)->updateValue (s1.param (C::thresholdIndex)->convertTo0to1 (-10.0f), false, 0);
    EXPECT_FLOAT_EQ (limiter.param (1)->getCurrentValue(), -10.0f);
}

TEST_F (LimiterTest, OutputPeaksStayAtOrBelowTheCeiling)
{
    // Bursts from -20 to +24 dBFS, at several compressor thresholds: the output's peak never
    // passes 0 dBFS (1.0).
    for (const float threshold : { -24.0f, -15.0f, -6.0f })
        for (const float peakDb : { -20.0f, -6.0f, 0.0f, 6.0f, 12.0f, 24.0f })
        {
            SCOPED_TRACE (threshold);
            SCOPED_TRACE (peakDb);
            // Prepares the same instance again; parameters keep their values, so the threshold is
            // set after this for every case.
            SetUp();
            auto* t = limiter.param (1);
            t->updateValue (t->convertTo0to1 (threshold), false, 0);
            const auto [burstPeak, tailPeak] = burst (peakDb);
            std::printf ("threshold %6.1f  burst %6.1f dBFS  out %7.2f dBFS  tail %7.2f dBFS\n", threshold, peakDb,
                         juce::Decibels::gainToDecibels (burstPeak), juce::Decibels::gainToDecibels (tailPeak));
            EXPECT_LE (burstPeak, 1.0f);
            EXPECT_LE (tailPeak, 1.0f);
            // Without this, a silent output would pass both ceiling checks.
            EXPECT_GT (burstPeak, 0.0f);
        }
}

TEST_F (LimiterTest, ReportedLatencyIsTheMeasuredDelay)
{
    // An impulse comes out where the reported latency says.
    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    // Stays -1 if no output sample passes 0.01. An impulse sent at sample 100 of block 4 and first
    // seen at sample 164 of that block gives 64.
    int found = -1;
    for (int k = 0; k < 8 && found < 0; ++k)
    {
        b.clear();
        if (k == 4)
            b.setSample (0, 100, 0.5f), b.setSample (1, 100, 0.5f);
        limiter.processBlock (b, midi);
        for (int i = 0; i < 512 && found < 0; ++i)
            if (std::abs (b.getSample (0, i)) > 0.01f)
                found = (k - 4) * 512 + i - 100;
    }
    testing_support::pumpMessages (20);
    EXPECT_EQ (found, limiter.getLatencySamples());
}

TEST_F (LimiterTest, EnabledOffPassesTheBlockUnchanged)
{
    // The input of 3.0 lies well above the ceiling, so any limiting would show, and the opposite
    // signs tell the channels apart.
    limiter.enabledParam.getValueObject()->setValue (0.0f);
    juce::AudioBuffer<float> b (2, 512);
    for (int i = 0; i < 512; ++i)
        b.setSample (0, i, 3.0f), b.setSample (1, i, -3.0f);
    juce::MidiBuffer midi;
    limiter.processBlock (b, midi);
    EXPECT_EQ (b.getSample (0, 200), 3.0f);
    EXPECT_EQ (b.getSample (1, 511), -3.0f);
}
