/*
 * Measures the chorus from outside: noise goes in, the dry part is subtracted from the output, and
 * the delay is found by tracking where the rest matches the input. From that track the tests read
 * how far and how fast the delay sweeps and whether the channels move together or opposed. Others
 * compare samples directly for a steady delay, a disabled effect and an LFO that jumps. The
 * fixture keeps one prepared processor for a whole test, so settings and the delay line's contents
 * carry over from one run to the next.
 */
#include "effects/modulation/Chorus.h"

#include "ModulationTestSupport.h"
#include "support/ParameterTable.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modulation_test;

namespace
{
class ChorusTest : public ::testing::Test
{
protected:
    ChorusTest()
    {
        transport.position.setIsPlaying (false);
        fx.setPlayHead (&transport);
        fx.prepareToPlay (rate, 512);
    }

    MidiParam& p (int i) { return *fx.param (i); }

    /** The delayed part of the output (out / 0.7 - in) for noise in. */
    juce::AudioBuffer<float> wet (double seconds, int block = 512, int channels = 2)
    {
        // Relies on the mix staying at its default, where the output is 0.7 x (in + delayed):
        // dividing by 0.7 and taking the input away leaves the delayed part. The input depends on
        // the sample index alone, so it can be computed again here instead of being stored.
        auto out = runSignal (fx, channels, rate, seconds, block, [] (int, int i) { return noise (i); });
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                out.setSample (c, i, out.getSample (c, i) / 0.7f - noise (i));
        return out;
    }

    /** The delay in samples of each channel every `every` samples from `from` on (both channels
        take the same noise). */
    std::vector<double> delays (const juce::AudioBuffer<float>& w, int channel, int from, int every, int maxLag, int minLag = 0)
    {
        // The lags change places: this helper takes the maximum first so that the minimum can
        // default to 0, but delayTrack wants the minimum first.
        return delayTrack (w, channel, 0, from, every, minLag, maxLag);
    }

    static constexpr double rate = 48000.0;
    // The order of the members matters: fx holds a pointer to transport, so it is declared later
    // and destroyed earlier, and platform is there before both and goes last.
    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    EffectInstance<ChorusProcessor> fx;
};
} // namespace

TEST (ChorusFactory, BuildsType15WithItsFiveParameters)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (15));
    auto* fx = dynamic_cast<ChorusProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Chorus");
    ASSERT_EQ (fx->getNumRegisteredParams(), ChorusProcessor::numParameters);
    testing_support::expectParameters (*fx,
                                       {
                                           { ChorusProcessor::mixIndex, "Mix", "Mix", "%", 100.0f },
                                           { ChorusProcessor::freqIndex, "Freq", "Freq", "meas", 0.25f },
                                           { ChorusProcessor::delayIndex, "Delay", "Delay", "ms", 25.0f },
                                           { ChorusProcessor::depthIndex, "Amp", "Depth", "%", 50.0f },
                                           { ChorusProcessor::stereoIndex, "Stereo", "Stereo", "", 0.0f },
                                       },
                                       1e-3f);
    // The dry sound passes undelayed, so there is nothing for a host to compensate although the
    // wet part comes 25 ms later.
    EXPECT_EQ (fx->getLatencySamples(), 0);
}

TEST_F (ChorusTest, DelaySweepRangeFollowsDelayAndDepth)
{
    // The read point sweeps D +/- 0.708 x depthNorm x (10 ms x depthNorm): the LFO's amplitude
    // and the excursion are both the depth.
    struct Row
    {
        float delayMs, depthPercent;
        double lowMs, highMs;
    };
    // At 50 % the excursion is 0.708 x 0.5 x 5 ms = 1.77 ms, at 100 % it is 0.708 x 10 ms = 7.08
    // ms. In the last row the 480-sample depth is held to 479 samples, or 9.98 ms, which gives
    // 7.06 ms.
    const Row rows[] = {
        { 25.0f, 0.0f, 25.0, 25.0 },
        { 25.0f, 50.0f, 25.0 - 1.77, 25.0 + 1.77 },
        { 25.0f, 100.0f, 25.0 - 7.08, 25.0 + 7.08 },
        { 40.0f, 100.0f, 40.0 - 7.08, 40.0 + 7.08 },
        { 10.0f, 100.0f, 10.0 - 7.06, 10.0 + 7.06 }, // depth equals the delay: Di - 1 samples
    };
    // One sweep takes 2 s. The 2.4 s run without its first 0.3 s still holds a full cycle, so both
    // extremes are reached.
    rateInHz (p (ChorusProcessor::freqIndex), 0.5f);
    for (const auto& r : rows)
    {
        set (p (ChorusProcessor::delayIndex), r.delayMs);
        set (p (ChorusProcessor::depthIndex), r.depthPercent);
        const auto w = wet (2.4);
        for (int c = 0; c < 2; ++c)
        {
            // The search reaches 1 ms past the expected range on both sides, so a sweep that goes
            // too far is seen and not cut off at the limit.
            const int lo = (int) ((r.lowMs - 1.0) * rate / 1000.0), hi = (int) ((r.highMs + 1.0) * rate / 1000.0);
            const auto d = delays (w, c, (int) (rate * 0.3), 240, hi, juce::jmax (0, lo));
            const auto range = std::minmax_element (d.begin(), d.end());
            EXPECT_NEAR (*range.first / rate * 1000.0, r.lowMs, 0.15) << r.delayMs << " ms " << r.depthPercent << " % ch " << c;
            EXPECT_NEAR (*range.second / rate * 1000.0, r.highMs, 0.15) << r.delayMs << " ms " << r.depthPercent << " % ch " << c;
        }
    }
}

TEST_F (ChorusTest, DelaySweepRateFollowsFreqAndStereoOpposesTheChannels)
{
    set (p (ChorusProcessor::depthIndex), 30.0f); // about 31 samples either side
    for (const float hz : { 1.0f, 2.5f, 5.0f })
    {
        rateInHz (p (ChorusProcessor::freqIndex), hz);
        for (const bool stereo : { true, false })
        {
            set (p (ChorusProcessor::stereoIndex), stereo ? 1.0f : 0.0f);
            // The changed value is handed to the processor directly, so the channels are already
            // switched when the next run starts.
            fx.parameterValueChanged (ChorusProcessor::stereoIndex, stereo ? 1.0f : 0.0f);
            const auto w = wet (2.5);
            // Leaves out the first half second and takes a point every 2 ms over the remaining 2
            // s. The lags 1100 to 1300 enclose the sweep of 1200 +/- 31 samples.
            const auto left = delays (w, 0, (int) rate / 2, 96, 1300, 1100);
            const auto right = delays (w, 1, (int) rate / 2, 96, 1300, 1100);
            int crossings = 0;
            const double centre = 25.0e-3 * rate;
            for (size_t k = 1; k < left.size(); ++k)
                crossings += (left[k - 1] < centre) != (left[k] < centre);
            // Two crossings make a cycle and the track is 2 s long, hence the two divisions: 4
            // crossings give 1 Hz. One crossing more or less at the ends shifts the result by
            // 0.25, which the tolerance allows.
            EXPECT_NEAR (crossings / 2.0 / 2.0, hz, 0.3) << hz << " Hz";
            for (size_t k = 0; k < left.size(); k += 7)
            {
                // Opposed channels mirror each other about the centre, for example 1220 and 1180,
                // so their sum stays at 2400.
                if (stereo)
                    ASSERT_NEAR (left[k] + right[k], 2.0 * centre, 2.0) << hz << " Hz, point " << k;
                else
                    ASSERT_NEAR (left[k], right[k], 1.0) << hz << " Hz, point " << k;
            }
        }
    }
}

TEST_F (ChorusTest, SteadyDelayIsExactlyTheSumOfDryAndDelayed)
{
    set (p (ChorusProcessor::depthIndex), 0.0f);
    for (const float ms : { 10.0f, 25.0f, 40.0f })
    {
        set (p (ChorusProcessor::delayIndex), ms);
        for (const int block : { 512, 100000 }) // and a block longer than the one-second line
        {
            for (const int channels : { 2, 1 })
            {
                auto out = runSignal (fx, channels, rate, 2.5, block, [] (int, int i) { return noise (i); });
                // 480, 1200 and 1920 samples. The comparison starts at 2 s, when the line has long
                // been filled at the new delay.
                const int Di = (int) (ms / 1000.0 * rate);
                for (int c = 0; c < channels; ++c)
                    for (int i = (int) rate * 2; i < out.getNumSamples(); i += 13)
                        ASSERT_NEAR (out.getSample (c, i), 0.7f * (noise (i) + noise (i - Di)), 1e-5f)
                            << ms << " ms, block " << block << ", " << channels << " channels, sample " << i;
            }
        }
    }
}

TEST_F (ChorusTest, DisabledLeavesTheBlockAndTheStateAlone)
{
    fx.enabledParam.getValueObject()->setValue (0.0f);
    // An unchanged write position shows that the delay line was not advanced either. The samples
    // are compared for exact equality, as a disabled effect must not even rescale them.
    const int before = fx.writePosition.load();
    const auto out = runSignal (fx, 2, rate, 0.1, 512, [] (int, int i) { return noise (i); });
    for (int i = 0; i < out.getNumSamples(); i += 7)
        ASSERT_EQ (out.getSample (0, i), noise (i));
    EXPECT_EQ (fx.writePosition.load(), before);
}

TEST_F (ChorusTest, SquareLfoJumpsAreSmoothedAndItsQueueStaysDrained)
{
    set (p (ChorusProcessor::depthIndex), 100.0f);
    rateInHz (p (ChorusProcessor::freqIndex), 4.0f);
    fx.lfo.waveGenerator.setWaveType (4);
    for (const bool correction : { true, false })
    {
        fx.blepCorrectionOn = correction;
        const auto out = runSignal (fx, 2, rate, 1.0, 512, [] (int, int i) { return 0.5f * (float) std::sin (i * 0.01); });
        // Dry and delayed sine together reach at most 0.7 x (0.5 + 0.5) = 0.7, so 1.5 leaves room
        // for the correction at the jumps but catches a runaway.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)) && std::abs (out.getSample (c, i)) < 1.5f);
        // Must hold with the correction off too: jumps that are queued and never taken out would
        // pile up for as long as the effect runs.
        EXPECT_EQ (fx.lfo.waveGenerator.minBlep.getNumPending(), 0) << correction;
    }
}
