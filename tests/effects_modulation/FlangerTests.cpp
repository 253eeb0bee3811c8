/*
 * Feeds known noise, silence or an impulse through the flanger's whole processing and works out
 * the delay from what comes back. The fixture turns feedback off and sets Spread to 100, so the
 * output is 0.7 times the sum of the input and one delayed copy; wet() undoes that sum and
 * delays() finds the copy's lag against the same noise. The effect keeps its state from one run to
 * the next within a test, so a run is measured after a settling time or after silence has emptied
 * the line, and the order of a table's rows can matter.
 */
#include "effects/modulation/Flanger.h"

#include "ModulationTestSupport.h"
#include "support/ParameterTable.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modulation_test;

namespace
{
class FlangerTest : public ::testing::Test
{
protected:
    FlangerTest()
    {
        // The LFO moves without a running transport: the sweep test counts its cycles in this
        // state.
        transport.position.setIsPlaying (false);
        fx.setPlayHead (&transport);
        fx.prepareToPlay (rate, 512);
        // The defaults of 5 % feedback and 150 % Spread would break the sum that wet() undoes:
        // feedback adds further echoes, and a Spread other than 100 changes the side signal, so a
        // channel no longer follows its own noise alone.
        set (p (FlangerProcessor::feedbackIndex), 0.0f);
        set (p (FlangerProcessor::spreadIndex), 100.0f);
    }

    MidiParam& p (int i) { return *fx.param (i); }

    /** The delayed signal (out / 0.7 - in) for noise in, feedback off. */
    juce::AudioBuffer<float> wet (double seconds, int channels = 2)
    {
        // The input callback gets (channel, sample) but noise takes (sample, channel), hence the
        // swap. Each run restarts the noise at sample 0 while the delay line still holds the end
        // of the previous run, so the first milliseconds of the result are not a copy of this
        // run's noise.
        auto out = runSignal (fx, channels, rate, seconds, 512, [] (int c, int i) { return noise (i, c); });
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                out.setSample (c, i, out.getSample (c, i) / 0.7f - noise (i, c));
        return out;
    }

    /** The delay of each channel behind its own noise; the last point, which has one neighbour
        to be checked against, is dropped. */
    std::vector<double> delays (const juce::AudioBuffer<float>& w, int channel, int from, int every, int minLag, int maxLag)
    {
        // The channel is passed twice because each one is matched against its own noise. The start
        // must be at least maxLag, as the match reads the noise up to maxLag samples before each
        // point, and the span must give at least one point for pop_back.
        auto d = delayTrack (w, channel, channel, from, every, minLag, maxLag);
        d.pop_back();
        return d;
    }

    static constexpr double rate = 48000.0;
    // The effect keeps a pointer to the transport, and members are destroyed in reverse order, so
    // fx has to stay declared after it.
    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    EffectInstance<FlangerProcessor> fx;
};
} // namespace

TEST (FlangerFactory, BuildsType8WithItsSixParameters)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (8));
    // The cast gives null for any other plugin type, and the assertion then ends the test before
    // the pointer is used.
    auto* fx = dynamic_cast<FlangerProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Flanger");
    ASSERT_EQ (fx->getNumRegisteredParams(), FlangerProcessor::numParameters);
    testing_support::expectParameters (*fx,
                                       {
                                           { FlangerProcessor::mixIndex, "Mix", "Mix", "%", 100.0f },
                                           { FlangerProcessor::depthIndex, "Amp", "Depth", "ms", 8.0f },
                                           { FlangerProcessor::feedbackIndex, "Feedback", "Feedback", "%", 5.0f },
                                           { FlangerProcessor::freqIndex, "Freq", "Freq", "meas", 1.0f },
                                           { FlangerProcessor::warpIndex, "Warp", "Warp", "%", 0.0f },
                                           { FlangerProcessor::spreadIndex, "Spread", "Spread", "%", 150.0f },
                                       },
                                       1e-3f);
    EXPECT_EQ (fx->getLatencySamples(), 0);
}

TEST_F (FlangerTest, DelaySweepRangeAndRateOppositeOnTheTwoChannels)
{
    // Depth d ms is the centre; the LFO's amplitude is d normalised, times 0.708.
    struct Row
    {
        float depthMs, hz;
        double lowMs, highMs;
    };
    // At 10 ms the fraction is 9.975 / 9.975 = 1, so the swing is 7.08 ms and the delay runs from
    // 2.92 to 17.08 ms. At 2 ms it is 1.975 / 9.975 = 0.198, a swing of 0.28 ms: the sweep shrinks
    // faster than the depth.
    const auto swing = [] (double d) { return d * 0.70795 * (d - 0.025) / 9.975; };
    const Row rows[] = {
        { 10.0f, 0.5f, 10.0 - swing (10.0), 10.0 + swing (10.0) },
        { 5.0f, 1.0f, 5.0 - swing (5.0), 5.0 + swing (5.0) },
        { 2.0f, 2.0f, 2.0 - swing (2.0), 2.0 + swing (2.0) },
    };
    for (const auto& r : rows)
    {
        set (p (FlangerProcessor::depthIndex), r.depthMs);
        rateInHz (p (FlangerProcessor::freqIndex), r.hz);
        // Half a second to settle, then exactly two LFO periods: 4.5 s at 0.5 Hz, 1.5 s at 2 Hz.
        const auto w = wet (0.5 + 2.0 / r.hz);
        // The 0.5 ms of margin, 24 samples, keeps the sweep's extremes away from the ends of the
        // search, where delayAt returns the bare lag without its parabola. At 10 ms the lags run
        // from 116 to 843.
        const int lo = juce::jmax (1, (int) ((r.lowMs - 0.5) * rate / 1000.0)), hi = (int) ((r.highMs + 0.5) * rate / 1000.0);
        const auto left = delays (w, 0, (int) (rate * 0.5), 120, lo, hi);
        const auto right = delays (w, 1, (int) (rate * 0.5), 120, lo, hi);
        for (const auto* d : { &left, &right })
        {
            const auto range = std::minmax_element (d->begin(), d->end());
            EXPECT_NEAR (*range.first / rate * 1000.0, r.lowMs, 0.06) << r.depthMs << " ms";
            EXPECT_NEAR (*range.second / rate * 1000.0, r.highMs, 0.06) << r.depthMs << " ms";
        }
        const double centre = r.depthMs * rate / 1000.0;
        int crossings = 0, apart = 0;
        for (size_t k = 1; k < left.size(); ++k)
        {
            // Counts each change of side between two neighbouring points, up or down, so one LFO
            // cycle gives two crossings.
            crossings += (left[k - 1] < centre) != (left[k] < centre);
            apart += std::abs (left[k] + right[k] - 2.0 * centre) > 1.5;
        }
        // Opposite directions: the two delays' mean stays at the centre (a chance mismatch of
        // the noise windows aside).
        EXPECT_LE (apart, (int) left.size() / 100) << r.depthMs << " ms";
        // Two periods should give four crossings: at 0.5 Hz, 4 / 2 / 4 s = 0.5. One crossing more
        // or fewer shifts the result by 25 %, beyond the 15 % allowed, so the count must be
        // exactly four.
        EXPECT_NEAR (crossings / 2.0 / (2.0 / r.hz), r.hz, 0.15 * r.hz) << r.hz << " Hz";
    }
}

TEST_F (FlangerTest, FeedbackReturnsOneSixteenthOfABarLater)
{
    // Depth at its minimum: no sweep, 1.2 samples of delay. An impulse comes back once per
    // pass through the feedback line (a sixteenth of the bar) plus the short delay.
    set (p (FlangerProcessor::depthIndex), 0.025f);
    set (p (FlangerProcessor::feedbackIndex), 50.0f);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    struct Row
    {
        double bpm;
        int sixteenth;
    };
    // A 4/4 bar at 120 bpm lasts 2 s, so a sixteenth is 0.125 s or 6000 samples. The last row
    // expects the length set by the row before it, so it has to follow the 60 bpm row.
    const Row rows[] = { { 120.0, 6000 }, { 60.0, 12000 }, { 0.0, 12000 } }; // 0 bpm keeps the last
    for (const auto& r : rows)
    {
        transport.position.setBpm (r.bpm);
        // The new tempo reaches the effect through processing, so silence is run before the length
        // is read.
        runSignal (fx, 2, rate, 1.0, 512, [] (int, int) { return 0.0f; });
        EXPECT_EQ (fx.line.getFeedbackLength(), r.sixteenth) << r.bpm;
        runSignal (fx, 2, rate, 0.5, 512, [] (int, int) { return 0.0f; }); // the line empties
        const auto out = runSignal (fx, 2, rate, 1.0, 512, [] (int, int i) { return i == 0 ? 1.0f : 0.0f; });
        // Starting at 100 skips the impulse itself and its first copy 1.2 samples later. With no
        // echo at all the peak stays at 100 and the check fails.
        int peak = 100;
        for (int i = 100; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
                peak = i;
        // The short delay counts twice here, 2 x 1.2 samples. At 120 bpm a peak at 6001, 6002 or
        // 6003 passes.
        EXPECT_NEAR (peak, r.sixteenth + 2.4, 1.5) << r.bpm;
    }
}

TEST_F (FlangerTest, FeedbackAtItsMaximumStaysBoundedAndDecays)
{
    set (p (FlangerProcessor::feedbackIndex), 50.0f);
    // A sixteenth is then 0.05 s, 2400 samples, which makes 20 passes per second.
    transport.position.setBpm (300.0); // a short feedback line: many passes per second
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    for (const float depth : { 0.025f, 8.0f })
    {
        set (p (FlangerProcessor::depthIndex), depth);
        const auto loud = runSignal (fx, 2, rate, 3.0, 512, [] (int c, int i) { return noise (i, c); });
        const auto tail = runSignal (fx, 2, rate, 2.0, 512, [] (int, int) { return 0.0f; });
        EXPECT_LT (loud.getMagnitude (0, loud.getNumSamples()), 4.0f) << depth;
        // Looks at the second half of the two silent seconds, after the echoes have had one second
        // to die away.
        EXPECT_LT (tail.getMagnitude ((int) rate, (int) rate), 1e-3f) << depth;
    }
}

TEST_F (FlangerTest, SpreadSetsTheWidthOfTheDelayedSignal)
{
    set (p (FlangerProcessor::depthIndex), 2.0f);
    struct Row
    {
        float spread;
        double sideGain; // of the delayed signal's side, against Spread 100
    };
    // The 100 row must come before the 200 row, which divides by the reference it stores. The 0
    // row runs earlier but takes the other branch, so it never divides by the initial zero.
    const Row rows[] = { { 0.0f, 0.0 }, { 100.0f, 1.0 }, { 200.0f, 2.0 } };
    double reference = 0.0;
    for (const auto& r : rows)
    {
        set (p (FlangerProcessor::spreadIndex), r.spread);
        const auto w = wet (1.0);
        double side = 0.0;
        // Sums the energy of half the channel difference. The channels carry different noise, so
        // their delayed copies differ too and the side is not zero by itself. The square root
        // below turns the energy ratio into a gain.
        for (int i = (int) rate / 2; i < w.getNumSamples(); ++i)
            side += std::pow (0.5 * (w.getSample (1, i) - w.getSample (0, i)), 2.0);
        if (r.spread == 100.0f)
            reference = side;
        if (r.spread == 0.0f)
            EXPECT_LT (side, 1e-8) << "mono";
        else
            EXPECT_NEAR (std::sqrt (side / reference), r.sideGain, 0.01) << r.spread;
    }
}

TEST_F (FlangerTest, LongAndMonoBlocksRunInPieces)
{
    set (p (FlangerProcessor::depthIndex), 0.025f);
    // The effect was prepared for 512 samples, so 700 and 100000 exceed what it was told to
    // expect. The same instance serves all six runs, going from mono to stereo on the way.
    for (const int channels : { 1, 2 })
        for (const int block : { 1, 700, 100000 })
        {
            // The 120000 samples end with a short block: with blocks of 100000 the second holds
            // 20000, and the measured stretch, 96000 to 120000, spans the seam between the two.
            const auto out = runSignal (fx, channels, rate, 2.5, block, [] (int c, int i) { return noise (i, c); });
            // A constant 1.2-sample delay: out = 0.7 (x + x delayed), so no sample goes above 1.4.
            for (int c = 0; c < channels; ++c)
                EXPECT_LE (out.getMagnitude (c, (int) rate * 2, (int) rate / 2), 1.41f) << block;
            // The peak limit alone would also pass on silence; this lower bound rules that out.
            EXPECT_GT (out.getRMSLevel (0, (int) rate * 2, (int) rate / 2), 0.3f) << block;
        }
}
