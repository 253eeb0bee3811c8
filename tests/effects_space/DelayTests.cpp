#include "effects/space/Delay.h"
#include "services/CustomPlayHead.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using P = DelayProcessor;

void pumpMessages() { testing_support::pumpMessages (20); }

void setUnits (DelayProcessor& d, int index, float value)
{
    auto* p = d.param (index);
    p->updateValue (p->convertTo0to1 (value), true, 0.0);
}

/** A delay with one line heard (line 1 unless told otherwise), the dry signal and the other
    line out of the way (their gains far below what the tests look at) and no filter sweep. */
struct DelayFixture : public ::testing::Test
{
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<DelayProcessor> delay;
    juce::MidiBuffer midi;

    void make (double bpm, int numerator = 4)
    {
        playHead.position.setBpm (bpm);
        playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        delay = std::make_unique<EffectInstance<DelayProcessor>>();
        delay->setPlayHead (&playHead);
        pumpMessages();
        setUnits (*delay, P::dryIndex, -80.0f);
        for (int line = 0; line < 2; ++line)
        {
            setUnits (*delay, P::lineParameter (line, P::lfoAmountOffset), 0.0f);
            setUnits (*delay, P::lineParameter (line, P::feedbackOffset), 0.0f);
        }
        pumpMessages();
    }

    /** Line `heard` at 0 dB and the other at its lowest, -80 dB (a level of 1e-4, far below
        what the tests look at). */
    void hearOnly (int heard)
    {
        setUnits (*delay, P::lineParameter (heard, P::gainOffset), 0.0f);
        setUnits (*delay, P::wetIndex, 0.0f);
        setUnits (*delay, P::lineParameter (1 - heard, P::gainOffset), -80.0f);
        pumpMessages();
    }

    /** Renders an impulse at sample 0 followed by silence, in blocks. */
    juce::AudioBuffer<float> impulse (double rate, int total, int block = 512, int channel = -1)
    {
        delay->prepareToPlay (rate, block);
        juce::AudioBuffer<float> out (2, total), buffer (2, block);
        for (int pos = 0; pos < total; pos += block)
        {
            const int n = juce::jmin (block, total - pos);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            if (pos == 0)
                for (int c = 0; c < 2; ++c)
                    if (channel < 0 || channel == c)
                        buffer.setSample (c, 0, 1.0f);
            delay->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, pos, buffer, c, 0, n);
        }
        return out;
    }
};

/** The first sample after `from` whose magnitude passes `threshold`; -1 when none does. */
int firstAbove (const juce::AudioBuffer<float>& b, int channel, int from, float threshold)
{
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > threshold)
            return i;
    return -1;
}

double energy (const juce::AudioBuffer<float>& b, int channel, int from, int length)
{
    double s = 0.0;
    for (int i = from; i < juce::jmin (b.getNumSamples(), from + length); ++i)
        s += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return s;
}

double db (double ratio) { return 10.0 * std::log10 (ratio); }
} // namespace

TEST_F (DelayFixture, EchoTimesFollowTheTempoTimeAndRateFromTheFirstBlock)
{
    // Line 1 at its constructed time (1/2 bar) and line 2 at 1/4 bar, both measured at once:
    // the first echo of each, from the first block after preparation (never 1000 samples).
    struct Row
    {
        double bpm, rate;
    };
    const Row rows[] = { { 90.0, 44100.0 }, { 120.0, 44100.0 }, { 140.0, 44100.0 }, { 90.0, 48000.0 }, { 120.0, 48000.0 }, { 140.0, 48000.0 }, { 90.0, 96000.0 }, { 120.0, 96000.0 }, { 140.0, 96000.0 } };
    for (const auto& r : rows)
    {
        for (int line = 0; line < 2; ++line)
        {
            make (r.bpm);
            hearOnly (line);
            const double bars = line == 0 ? 0.5 : 0.25;
            const float samplesPerMs = (float) r.rate / 1000.0f;
            const int expected = (int) (bars * (4.0 * 60.0 / r.bpm) * 1000.0 * samplesPerMs);
            const auto out = impulse (r.rate, expected + 2048);
            const int echo = firstAbove (out, 0, 1, 1.0e-3f);
            EXPECT_EQ (echo, expected) << r.bpm << " bpm, " << r.rate << " Hz, line " << line + 1;
        }
    }
}

TEST_F (DelayFixture, OffsetDelaysTheWholeEchoTrain)
{
    make (120.0);
    hearOnly (0);
    setUnits (*delay, P::lineParameter (0, P::timeOffset), 0.25f);
    setUnits (*delay, P::lineParameter (0, P::offsetOffset), 1.0f / 16.0f);
    setUnits (*delay, P::lineParameter (0, P::feedbackOffset), 50.0f);
    pumpMessages();
    const auto out = impulse (48000.0, 80000);
    // 1/4 bar = 24000 samples, 1/16 bar = 6000: echoes at 30000, 54000, 78000.
    int from = 1;
    for (int expected : { 30000, 54000, 78000 })
    {
        const int echo = firstAbove (out, 0, from, 1.0e-3f);
        EXPECT_EQ (echo, expected);
        from = echo + 2000;
    }
}

TEST_F (DelayFixture, FeedbackLowersEachRepeatByItsShare)
{
    for (float percent : { 25.0f, 50.0f, 90.0f })
    {
        make (120.0);
        hearOnly (0);
        setUnits (*delay, P::lineParameter (0, P::timeOffset), 1.0f / 16.0f); // 6000 samples at 48 kHz
        setUnits (*delay, P::lineParameter (0, P::feedbackOffset), percent);
        pumpMessages();
        const auto out = impulse (48000.0, 6000 * 5 + 3000);
        const double expectedDb = 20.0 * std::log10 (percent / 100.0);
        for (int repeat = 1; repeat < 4; ++repeat)
        {
            const double before = energy (out, 0, 6000 * repeat, 3000), after = energy (out, 0, 6000 * (repeat + 1), 3000);
            EXPECT_NEAR (db (after / before), expectedDb, 0.05) << percent << " %, repeat " << repeat;
        }
    }
}

TEST_F (DelayFixture, PanOfEachLine)
{
    // Each line from the right channel only: the tap's two channels are summed before panning.
    struct Row
    {
        float pan, leftDb, rightDb;
    };
    const Row rows[] = { { -100.0f, 0.0f, -24.0f }, { -50.0f, -0.375f, -10.125f }, { 0.0f, -3.0f, -3.0f }, { 100.0f, -24.0f, 0.0f } };
    for (int line = 0; line < 2; ++line)
        for (const auto& r : rows)
        {
            const auto render = [&] (float pan) {
                make (120.0);
                hearOnly (line);
                setUnits (*delay, P::lineParameter (line, P::timeOffset), 1.0f / 16.0f); // 6000 samples
                setUnits (*delay, P::lineParameter (line, P::panOffset), pan);
                pumpMessages();
                return impulse (48000.0, 12000, 512, 1);
            };
            const auto out = render (r.pan);
            const auto reference = render (0.0f);
            const int echo = 6000;
            const double ref = energy (reference, 0, echo, 4000); // -3 dB
            EXPECT_NEAR (db (energy (out, 0, echo, 4000) / ref) - 3.0, r.leftDb, 0.05) << "line " << line + 1 << " pan " << r.pan;
            EXPECT_NEAR (db (energy (out, 1, echo, 4000) / ref) - 3.0, r.rightDb, 0.05) << "line " << line + 1 << " pan " << r.pan;
        }
}

TEST_F (DelayFixture, WetEntersTheEchoesTwice)
{
    make (120.0);
    hearOnly (0);
    setUnits (*delay, P::lineParameter (0, P::timeOffset), 0.25f);
    pumpMessages();
    const auto full = impulse (48000.0, 30000);
    make (120.0);
    hearOnly (0);
    setUnits (*delay, P::lineParameter (0, P::timeOffset), 0.25f);
    setUnits (*delay, P::wetIndex, -6.0f);
    pumpMessages();
    const auto lower = impulse (48000.0, 30000);
    EXPECT_NEAR (db (energy (lower, 0, 24000, 4000) / energy (full, 0, 24000, 4000)), -12.0, 0.05);
}

TEST_F (DelayFixture, APauseBetweenBlocksClearsTheEchoesOnlyWhenPlayingLive)
{
    // An impulse, then ten blocks later the host pauses (the test's clock moves on between two
    // blocks); the echo is due at 24000 samples. Live, a pause of more than 500 ms clears the
    // lines; an offline render that stalls keeps its tail.
    struct Row
    {
        bool offline;
        double pauseMs;
        bool echoKept;
    };
    const Row rows[] = {
        { false, 600.0, false },
        { false, 400.0, true },
        { false, 500.0, true },
        { false, 501.0, false },
        { true, 700.0, true },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE ((r.offline ? "offline, " : "live, ") + std::to_string ((int) r.pauseMs) + " ms");
        make (120.0);
        hearOnly (0);
        setUnits (*delay, P::lineParameter (0, P::timeOffset), 0.25f); // 24000 samples
        pumpMessages();
        delay->setNonRealtime (r.offline);
        delay->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        double tail = 0.0;
        for (int pos = 0; pos < 30000; pos += 512)
        {
            buffer.clear();
            if (pos == 0)
                buffer.setSample (0, 0, 1.0f);
            if (pos == 512 * 10)
                platform.advance (r.pauseMs);
            delay->processBlock (buffer, midi);
            if (pos >= 23552)
                tail += energy (buffer, 0, 0, 512);
        }
        if (r.echoKept)
            EXPECT_GT (tail, 1.0e-3);
        else
            EXPECT_LT (tail, 1.0e-12);
    }
}

TEST_F (DelayFixture, TimeLongerThanTheLineIsLimitedToIt)
{
    // One bar at 20 bpm in 4/4 asks for 12 s; the line holds 10.
    make (20.0);
    hearOnly (0);
    setUnits (*delay, P::lineParameter (0, P::timeOffset), 1.0f);
    setUnits (*delay, P::lineParameter (0, P::offsetOffset), 1.0f);
    pumpMessages();
    const double rate = 22050.0;
    const auto out = impulse (rate, (int) (10.5 * rate), 4096);
    const int L = (int) (10.0 * rate);
    EXPECT_LE (delay->lines[0]->delaySamples + delay->lines[0]->offsetSamples, (double) (L - delay->getCapacity()));
    const int echo = firstAbove (out, 0, 1, 1.0e-3f);
    EXPECT_GT (echo, 0);
    EXPECT_LE (echo, L);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST_F (DelayFixture, UnpreparedOrEmptyBlocksPassUnchanged)
{
    make (120.0);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f);
    delay->processBlock_internal (buffer, midi); // before any preparation
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.5f);
}

TEST_F (DelayFixture, SceneRoundTripKeepsBothFiltersAndReadsOlderStates)
{
    make (120.0);
    juce::ValueTree scene ("scene");
    delay->saveScene (scene);
    EXPECT_TRUE (scene.getChildWithName ("filter0").isValid());
    EXPECT_TRUE (scene.getChildWithName ("filter1").isValid());

    // An older state: a "Mix" child of 50 sets Wet to the normalised value 0.5.
    juce::ValueTree old ("scene");
    juce::ValueTree mix ("Mix");
    mix.setProperty ("value", 50.0, nullptr);
    old.appendChild (mix, nullptr);
    delay->loadScene (old);
    EXPECT_NEAR (delay->param (P::wetIndex)->getValue(), 0.5f, 1.0e-6f);
    EXPECT_EQ (delay->mixParam.getValue(), 1.0f);
}

TEST_F (DelayFixture, LineFiltersRedesignedLessOftenSoundTheSame)
{
    // The line filters' LFO keeps them gliding; they are redesigned every few dozen samples
    // with the coefficients moving linearly in between. Against filters redesigned every 16
    // samples, the echoes of noise with both sweeps running agree to far below hearing.
    struct Case
    {
        double rate;
        int block;
        float lfoAmount; // percent
        float lfoRate;   // bars per cycle
    };
    const Case cases[] = {
        { 48000.0, 512, 100.0f, 1.0f / 16.0f },
        { 44100.0, 128, 60.0f, 1.0f / 64.0f },
        { 96000.0, 1024, 100.0f, 0.25f },
        { 22050.0, 37, 30.0f, 1.0f / 8.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.rate);
        SCOPED_TRACE (k.block);
        std::unique_ptr<DelayProcessor> sides[2];
        for (int s = 0; s < 2; ++s)
        {
            make (120.0);
            setUnits (*delay, P::dryIndex, -80.0f);
            for (int line = 0; line < 2; ++line)
            {
                setUnits (*delay, P::lineParameter (line, P::lfoAmountOffset), k.lfoAmount);
                setUnits (*delay, P::lineParameter (line, P::lfoFreqOffset), k.lfoRate);
                setUnits (*delay, P::lineParameter (line, P::timeOffset), 1.0f / 16.0f);
                setUnits (*delay, P::lineParameter (line, P::feedbackOffset), 60.0f);
                // Both sides' filters made the same way, one with the delay's interval.
                auto& filter = delay->lines[line]->filter;
                filter.glideInterval = s == 0 ? P::lineFilterGlideInterval : 16;
                filter.createFilter (filter.filterType);
            }
            pumpMessages();
            delay->prepareToPlay (k.rate, k.block);
            sides[s] = std::move (delay);
        }

        juce::AudioBuffer<float> a (2, k.block), b (2, k.block);
        juce::Random r (9);
        float worst = 0.0f, peak = 0.0f;
        const int blocks = (int) (2.0 * k.rate / k.block);
        for (int n = 0; n < blocks; ++n)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < k.block; ++i)
                    a.setSample (c, i, n < blocks / 2 ? 0.5f * (r.nextFloat() - 0.5f) : 0.0f);
            b.makeCopyOf (a);
            sides[0]->processBlock (a, midi);
            sides[1]->processBlock (b, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < k.block; ++i)
                {
                    worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                    peak = juce::jmax (peak, std::abs (b.getSample (c, i)));
                }
        }
        EXPECT_GT (peak, 0.01f);
        EXPECT_LT (worst, 1.0e-4f * peak); // -80 dB
        std::printf ("%.0f Hz, blocks of %d: largest difference %.2g of a peak of %.2g\n", k.rate, k.block, worst, peak);
    }
}
