/*
 * Exercises a stereo reverb by rendering known signals through it and checking levels, decay,
 * brightness, pre-delay and saved state. Tests first call the fixture's make, which builds a fresh
 * processor with a still, open pre-filter, and then either pass a whole signal to render or drive
 * the blocks themselves. Rendered output is compared sample by sample or reduced to one number by
 * decayTime or highShare. Several checks rest on the output being 0.66 of the input plus a wet
 * part, so subtracting that share isolates the reverb.
 */
#include "effects/space/Reverb.h"
#include "services/CustomPlayHead.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using R = ReverbProcessor;

void pumpMessages() { testing_support::pumpMessages (20); }

struct ReverbFixture : public ::testing::Test
{
    // Members are destroyed in reverse order, so the reverb goes before the play head whose
    // address it was given and before the platform.
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<ReverbProcessor> reverb;
    juce::MidiBuffer midi;

    /** A reverb with the pre-filter opened up and held still, so that what is measured is the
        reverb's own response. */
    void make (float size = 50.0f, float damping = 50.0f, float preDelayMs = 0.0f)
    {
        // Replacing the processor drops the settings and any ringing tail of the previous one,
        // which lets a test call make repeatedly and compare independent renders.
        reverb = std::make_unique<EffectInstance<ReverbProcessor>>();
        reverb->setPlayHead (&playHead);
        // Takes v in the parameter's own units (percent, Hz, ms) and converts it, because
        // updateValue expects the normalised 0 to 1 value.
        auto set = [] (MidiParam* p, float v) { p->updateValue (p->convertTo0to1 (v), true, 0.0); };
        set (reverb->filter.getControlParameter (2), 20000.0f); // Freq
        set (reverb->filter.getControlParameter (5), 0.0f);     // LFO amount
        set (reverb->param (R::sizeIndex), size);
        set (reverb->param (R::dampingIndex), damping);
        set (reverb->param (R::preDelayIndex), preDelayMs);
        pumpMessages();
    }

    // Prepares the reverb at the given rate, then feeds it the input block by block. The input
    // must have two channels. The last block may be shorter: 24000 samples in blocks of 512 give
    // 46 full blocks and one of 448.
    juce::AudioBuffer<float> render (double rate, const juce::AudioBuffer<float>& input, int block = 512)
    {
        reverb->prepareToPlay (rate, block);
        const int total = input.getNumSamples();
        juce::AudioBuffer<float> out (2, total), buffer (2, block);
        for (int pos = 0; pos < total; pos += block)
        {
            const int n = juce::jmin (block, total - pos);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, pos, n);
            reverb->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, pos, buffer, c, 0, n);
        }
        return out;
    }
};

juce::AudioBuffer<float> impulseSignal (int total)
{
    juce::AudioBuffer<float> b (2, total);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}

/** Seconds until the energy in 10 ms windows (after the first) has fallen 30 dB below the
    loudest window, doubled: the decay time to -60 dB. */
double decayTime (const juce::AudioBuffer<float>& out, double rate)
{
    // At 48 kHz a window is 480 samples. Window 0 holds the impulse's direct part, which would
    // otherwise count as the loudest, so the searches start at window 1; the signal must therefore
    // fill at least two windows.
    const int window = (int) (0.01 * rate);
    std::vector<double> e;
    for (int start = 0; start + window <= out.getNumSamples(); start += window)
    {
        double s = 0.0;
        for (int i = start; i < start + window; ++i)
            s += (double) out.getSample (0, i) * out.getSample (0, i);
        e.push_back (s);
    }
    const double loudest = *std::max_element (e.begin() + 1, e.end());
    // The values are energies, so a factor of 1e-3 is -30 dB. The window must also come after the
    // loudest one, or the quiet gap before the reverb builds up would pass as the decay. If window
    // 100 is the first to qualify, the result is 2 * 100 * 0.01 = 2 s.
    for (size_t k = 1; k < e.size(); ++k)
        if (e[k] < loudest * 1.0e-3 && std::distance (e.begin(), std::max_element (e.begin() + 1, e.end())) < (long) k)
            return 2.0 * (double) k * window / rate;
    // A tail that never falls far enough reports twice the signal's length, e.g. about 16 s for an
    // 8 s render.
    return 2.0 * (double) e.size() * window / rate;
}

// For a steady sine the ratio is 4 sin²(w/2), with w the phase step per sample: near 0 for low
// tones and up to 4 at half the sample rate, so it can exceed 1. The range must lie inside the
// buffer and must not be silent, or the division is 0/0.
double highShare (const juce::AudioBuffer<float>& out, int from, int length)
{
    // The share of the tail's energy in its first differences (the upper part of the spectrum).
    double all = 0.0, high = 0.0;
    for (int i = from + 1; i < from + length; ++i)
    {
        const double x = out.getSample (0, i), d = x - out.getSample (0, i - 1);
        all += x * x;
        high += d * d;
    }
    return high / all;
}
} // namespace

TEST_F (ReverbFixture, NewReverbIsSwitchedOffAndTheSettingsReachTheReverbAsShares)
{
    make();
    EXPECT_EQ (reverb->enabledParam.getValue(), 0.0f);
    struct Row
    {
        float size, damping, width, freeze;
    };
    for (const Row& r : { Row { 0.0f, 100.0f, 50.0f, 0.0f }, Row { 80.0f, 20.0f, 100.0f, 1.0f }, Row { 100.0f, 0.0f, 0.0f, 1.0f } })
    {
        auto set = [this] (int i, float v) { reverb->param (i)->updateValue (reverb->param (i)->convertTo0to1 (v), true, 0.0); };
        set (R::sizeIndex, r.size);
        set (R::dampingIndex, r.damping);
        set (R::widthIndex, r.width);
        set (R::freezeIndex, r.freeze);
        // The applied settings are read after one silent block has been processed, with size 80
        // expected to arrive as 0.8.
        reverb->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> b (2, 256);
        b.clear();
        reverb->processBlock (b, midi);
        const auto& s = reverb->getAppliedSettings();
        EXPECT_FLOAT_EQ (s.roomSize, r.size / 100.0f);
        EXPECT_FLOAT_EQ (s.damping, r.damping / 100.0f);
        EXPECT_FLOAT_EQ (s.width, r.width / 100.0f);
        EXPECT_FLOAT_EQ (s.freezeMode, r.freeze / 100.0f); // never reaches the freeze threshold
        EXPECT_EQ (s.wetLevel, 1.0f);
        EXPECT_EQ (s.dryLevel, 0.0f);
    }
}

TEST_F (ReverbFixture, BeforeTheReverbAnswersTheOutputIsTwoThirdsOfTheInput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        make();
        juce::AudioBuffer<float> in (2, 512);
        // The channels carry different signals, so a leak from one side into the other would show
        // up in the comparison.
        for (int i = 0; i < 512; ++i)
        {
            in.setSample (0, i, 0.5f * std::sin (0.1f * (float) i));
            in.setSample (1, i, 0.25f);
        }
        // The reverb's shortest line is longer than 512 samples at every rate: no wet part yet.
        const auto out = render (rate, in);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (out.getSample (c, i), 0.66f * in.getSample (c, i), 1.0e-6f) << rate << " " << c << " " << i;
    }
}

TEST_F (ReverbFixture, DecayGrowsWithSizeAndDampingDullsTheTail)
{
    const double rate = 48000.0;
    // Starting at 0 means the smallest size only has to give a positive time; each later size must
    // last over 1.2 times as long as the one before.
    double previous = 0.0;
    for (float size : { 20.0f, 50.0f, 80.0f, 95.0f })
    {
        make (size, 50.0f);
        const double t = decayTime (render (rate, impulseSignal ((int) (8 * rate))), rate);
        EXPECT_GT (t, previous * 1.2) << "size " << size;
        previous = t;
    }

    double previousShare = 1.0e9;
    for (float damping : { 0.0f, 50.0f, 100.0f })
    {
        make (80.0f, damping);
        const auto out = render (rate, impulseSignal ((int) rate));
        // Measures from 0.2 s to 0.5 s, samples 9600 to 24000, well past the direct impulse.
        const double share = highShare (out, (int) (0.2 * rate), (int) (0.3 * rate));
        EXPECT_LT (share, previousShare * 0.8) << "damping " << damping;
        previousShare = share;
    }
}

TEST_F (ReverbFixture, DecayTimeDoesNotDependOnTheRate)
{
    make (80.0f, 50.0f);
    const double at48 = decayTime (render (48000.0, impulseSignal (8 * 48000)), 48000.0);
    make (80.0f, 50.0f);
    const double at96 = decayTime (render (96000.0, impulseSignal (8 * 96000)), 96000.0);
    EXPECT_NEAR (at96 / at48, 1.0, 0.1);
}

TEST_F (ReverbFixture, PreDelayShiftsOnlyTheReverb)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> in (2, 24000);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 12000; ++i)
            in.setSample (c, i, random.nextFloat() - 0.5f);
    // With the second half silent, the output there is purely the ringing tail.
    for (int c = 0; c < 2; ++c)
        in.clear (c, 12000, 12000);

    make (50.0f, 50.0f, 0.0f);
    const auto plain = render (rate, in);
    make (50.0f, 50.0f, 100.0f);
    const auto delayed = render (rate, in);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 24000; ++i)
        {
            const float dry = 0.66f * in.getSample (c, i);
            // 100 ms at 48 kHz is 4800 samples, so the wet part at sample 5000 must equal the
            // undelayed one at sample 200. Before sample 4800 no wet part may appear at all.
            const float earlier = i >= 4800 ? plain.getSample (c, i - 4800) - 0.66f * in.getSample (c, i - 4800) : 0.0f;
            ASSERT_NEAR (delayed.getSample (c, i) - dry, earlier, 1.0e-5f) << c << " " << i;
        }
}

TEST_F (ReverbFixture, MaximumSizeStaysBoundedWithoutDc)
{
    // Full size without damping is the slowest decay these settings offer, hence the hardest case
    // for staying bounded.
    make (100.0f, 0.0f);
    const double rate = 44100.0;
    juce::AudioBuffer<float> in (2, (int) (20 * rate));
    in.clear();
    juce::Random random (3);
    // Noise of ±0.25 around 0.2 runs for 5 s; the remaining 15 s are silence for the decay check.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (int) (5 * rate); ++i)
            in.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f) + 0.2f); // with an offset
    const auto out = render (rate, in);
    float peak = 0.0f;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
        peak = juce::jmax (peak, std::abs (out.getSample (0, i)));
    }
    EXPECT_LT (peak, 4.0f);

    // After the input stops, its offset and the tail die away instead of staying.
    auto meanAndRms = [&] (double fromSeconds, double seconds) {
        double mean = 0.0, square = 0.0;
        const int from = (int) (fromSeconds * rate), length = (int) (seconds * rate);
        for (int i = from; i < from + length; ++i)
        {
            mean += out.getSample (0, i);
            square += (double) out.getSample (0, i) * out.getSample (0, i);
        }
        return std::make_pair (mean / length, std::sqrt (square / length));
    };
    // Compares the first second after the input ends with the last of the 20 s. The mean tracks
    // the leftover offset and the RMS the whole tail; both must drop below 5 percent.
    const auto justAfter = meanAndRms (5.0, 1.0), late = meanAndRms (19.0, 1.0);
    EXPECT_LT (std::abs (late.first), 0.05 * std::abs (justAfter.first));
    EXPECT_LT (late.second, 0.05 * justAfter.second);
}

TEST_F (ReverbFixture, MonoInputFeedsBothSidesAndUnpreparedBlocksPass)
{
    make();
    juce::AudioBuffer<float> buffer (1, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f);
    reverb->processBlock_internal (buffer, midi); // never prepared: unchanged
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.5f);

    reverb->prepareToPlay (48000.0, 256);
    double tail = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        // Processing happens in place, so the buffer is refilled each round; otherwise the output
        // would be fed back as input. The 40 blocks span 10240 samples, about 213 ms.
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, b == 0 && i == 0 ? 1.0f : 0.0f);
        reverb->processBlock (buffer, midi);
        tail += buffer.getRMSLevel (0, 0, 256);
    }
    EXPECT_GT (tail, 1.0e-3);
}

TEST_F (ReverbFixture, TheFiltersSettingsAreKeptInTheScene)
{
    make();
    reverb->filter.createFilter (2); // high pass
    juce::ValueTree scene ("scene");
    reverb->saveScene (scene);
    ASSERT_TRUE (scene.getChildWithName ("filter").isValid());
    // This instance is handed just the saved tree, and the filter type is checked after the
    // message loop has run.
    EffectInstance<ReverbProcessor> other;
    other.loadScene (scene);
    pumpMessages();
    EXPECT_EQ (other.filter.filterType, 2);
}
