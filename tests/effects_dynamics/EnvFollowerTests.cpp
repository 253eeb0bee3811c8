#include "effects/dynamics/EnvFollower.h"

#include "framework/EffectInstance.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace
{
class FollowerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        follower.sharedData->setProcessingSpec (48000.0, 480);
        follower.setPlayHead (&follower.sharedData->playHead);
        follower.prepareToPlay (48000.0, 480);
    }

    void setThreshold (float db) { follower.param (EnvFollowerProcessor::thresholdIndex)->getValueObject()->setValue (db); }

    /** One block of 10 ms of a sine whose RMS is the level in dB (left and right as given). */
    float block (float leftDb, float rightDb = NAN, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, 480);
        const float dbs[] = { leftDb, std::isnan (rightDb) ? leftDb : rightDb };
        for (int c = 0; c < channels; ++c)
        {
            const float amplitude = dbs[c] <= -200.0f ? 0.0f : std::sqrt (2.0f) * juce::Decibels::decibelsToGain (dbs[c], -300.0f);
            for (int i = 0; i < 480; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (phase + i) / 48000.0));
        }
        phase += 480;
        const juce::AudioBuffer<float> copy (b);
        follower.processBlock (b, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 480; ++i)
                EXPECT_EQ (b.getSample (c, i), copy.getSample (c, i)) << "the audio passes unchanged";
        return follower.envelopeOut[0];
    }

    testing_support::TestPlatform platform;
    EffectInstance<EnvFollowerProcessor> follower;
    juce::MidiBuffer midi;
    juce::int64 phase = 0;
};
} // namespace

TEST_F (FollowerTest, ANewFollowerHasItsParametersAndIsOff)
{
    const char* names[] = { "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope" };
    ASSERT_EQ (follower.getNumParams(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (follower.param (i)->getName (30), names[i]) << i;
    EXPECT_EQ (follower.getName(), "Envelope Follower");
    EXPECT_EQ (follower.enabledParam.getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (follower.param (EnvFollowerProcessor::thresholdIndex)->getCurrentValue(), -40.0f);
    EXPECT_NEAR (follower.param (EnvFollowerProcessor::thresholdIndex)->getValue(), 0.5f, 1e-4);

    // The sustain is in percent, and its full level carried over from 0 dB.
    auto* sustain = follower.param (EnvFollowerProcessor::sustainIndex);
    EXPECT_EQ (sustain->getLabel(), "%");
    EXPECT_FLOAT_EQ (sustain->getCurrentValue(), 100.0f);
    EXPECT_DOUBLE_EQ (follower.envelope.getSustainLevel(), 1.0);
}

TEST_F (FollowerTest, ALevelStepStartsTheAttackAndTheStepBackTheRelease)
{
    // Threshold, quiet and loud levels (dB): the envelope rises on the first loud block, holds,
    // and falls along the 50 ms release once the level drops below the threshold.
    const struct
    {
        float threshold, quiet, loud;
    } cases[] = { { -40.0f, -60.0f, -20.0f }, { -20.0f, -30.0f, -10.0f }, { -90.0f, -300.0f, -80.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.threshold);
        setThreshold (c.threshold);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (block (c.quiet), 0.0f);
        EXPECT_EQ (follower.envelope.state.load(), ADSR_Generator::idle);

        EXPECT_FLOAT_EQ (block (c.loud), 1.0f);
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ (block (c.loud), 1.0f);
        EXPECT_EQ (follower.envelope.state.load(), ADSR_Generator::sustain);

        // A straight 50 ms release entered from level 1 at its first point below it (0.5 ms).
        for (int k = 1; k <= 4; ++k)
            EXPECT_NEAR (block (c.quiet), 1.0 - (0.5 + 10.0 * k) / 50.0, 1e-5) << k;
        EXPECT_EQ (block (c.quiet), 0.0f);
        EXPECT_EQ (follower.envelope.state.load(), ADSR_Generator::idle);
    }
}

TEST_F (FollowerTest, ARiseDuringTheReleaseStartsTheAttackAgain)
{
    setThreshold (-40.0f);
    follower.envelope.attackParam.getValueObject()->setValue (40.0f);
    block (-20.0f);
    EXPECT_NEAR (follower.envelopeOut[0], 0.25, 1e-5);
    for (int k = 0; k < 4; ++k)
        block (-20.0f);
    block (-60.0f);
    EXPECT_EQ (follower.envelope.state.load(), ADSR_Generator::release);
    EXPECT_NEAR (block (-20.0f), 0.25, 1e-5); // from level 0 again
    EXPECT_EQ (follower.envelope.state.load(), ADSR_Generator::attack);
}

TEST_F (FollowerTest, LevelsOfStereoMonoAndSilentBlocks)
{
    // Block level = mean of the two channels' RMS; a mono block is measured on its channel.
    const struct
    {
        float left, right;
        int channels;
        float expectedDb;
    } cases[] = {
        { -20.0f, -20.0f, 2, -20.0f },
        { -300.0f, -34.0f, 2, -34.0f - 6.0206f },
        { -26.0f, NAN, 1, -26.0f },
        { -300.0f, -300.0f, 2, -100.0f },
    };
    for (const auto& c : cases)
    {
        block (-6.0f); // a loud stereo block first: nothing of it is left in the next one
        block (c.left, c.right, c.channels);
        EXPECT_NEAR (follower.getLastLevelDb(), c.expectedDb, 0.01) << c.left << " " << c.right;
    }

    // Silence at the lowest threshold triggers nothing: the comparison is strict.
    for (int k = 0; k < 10; ++k)
        block (-300.0f); // the release ends
    setThreshold (-100.0f);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (block (-300.0f), 0.0f);
    EXPECT_EQ (follower.envelope.state.load(), ADSR_Generator::idle);

    // Mode changes nothing in the follower's own output.
    setThreshold (-40.0f);
    for (float mode : { 0.0f, 1.0f })
    {
        follower.param (EnvFollowerProcessor::modeIndex)->getValueObject()->setValue (mode);
        EXPECT_FLOAT_EQ (block (-10.0f), 1.0f);
    }
}

TEST_F (FollowerTest, TheDisplayQueuesGetAPointEveryTenMilliseconds)
{
    setThreshold (-40.0f);
    for (int k = 0; k < 20; ++k)
        block (k < 10 ? -60.0f : -20.0f);
    float levels[64] {}, envelope[64] {};
    ASSERT_EQ (follower.levelQueue.readFrom (levels, 64), 20);
    ASSERT_EQ (follower.envelopeQueue.readFrom (envelope, 64), 20);
    EXPECT_NEAR (levels[0], -60.0f, 0.01f);
    EXPECT_NEAR (levels[19], -20.0f, 0.01f);
    EXPECT_EQ (envelope[9], 0.0f);
    EXPECT_FLOAT_EQ (envelope[19], 1.0f);
}

TEST (EnvelopeEffectsConstruction, OffTheMessageThreadTheyNeverWaitForTheMessageThread)
{
    // The message thread (this one) is busy waiting: an effect built on another thread that asked
    // for the message-manager lock would never finish.
    testing_support::TestPlatform platform;
    for (int type : { 1, 20 })
    {
        std::promise<bool> built;
        auto done = built.get_future();
        std::thread maker ([&built, type] {
            std::unique_ptr<juce::AudioPluginInstance> e (InternalPlugin::CreatePluginInstance (type));
            if (auto* internal = dynamic_cast<InternalPlugin*> (e.get()))
                internal->shutdown();
            built.set_value (e != nullptr);
        });
        const bool finished = done.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
        if (! finished)
        {
            maker.detach();
            FAIL() << "type " << type << " waited for the message thread";
        }
        maker.join();
        EXPECT_TRUE (done.get()) << type;
        testing_support::pumpMessages (20);
    }
}
