/*
 * Plays noise, silence and a steady tone through the AutoFilter effect and checks what comes out
 * together with the cutoff the effect reports after each block. The fixture covers parameters, the
 * sweep range, stability, filter changes during audio, scenes and the response used for drawing. A
 * second harness, LfoRun, feeds silence and looks at the cutoff sequence alone, so two runs can be
 * compared block by block. In both, the processing spec and the play head are set before
 * prepareToPlay, and audio follows after that.
 */
#include "effects/filters/AutoFilter.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
class AutoFilterTest : public ::testing::Test
{
protected:
    // Calling this again on the same effect is allowed: the stability test does so for each sample
    // rate, which also covers a rate change on a live instance.
    void prepare (double rate, int block = 512)
    {
        filter.sharedData->setProcessingSpec (rate, block);
        filter.sharedData->playHead.position = CustomPlayHead::initialPosition();
        filter.setPlayHead (&filter.sharedData->playHead);
        filter.prepareToPlay (rate, block);
    }

    /** Runs blocks of noise through the effect; returns the largest magnitude out. */
    float run (int blocks, int block = 512)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            filter.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    // A NaN would be lost in std::max, because comparisons with NaN are false and
                    // the old peak would win. Returning INFINITY at once makes the caller's finite
                    // check fail; the cutoff of that block is then not recorded.
                    if (! std::isfinite (v))
                        return INFINITY;
                    peak = std::max (peak, std::abs (v));
                }
            // One reading per block, taken after the block, so entry k belongs to block k since
            // the list was last cleared.
            cutoffs.push_back (filter.getAppliedCutoff());
        }
        return peak;
    }

    // Declared first, so it exists before the effect is built and outlives it on destruction.
    testing_support::TestPlatform platform;
    EffectInstance<AutoFilterProcessor> filter;
    // The fixed seed gives the same noise on each execution of a test.
    juce::Random random { 1234 };
    // Grows across calls of run(), so a test that checks one stretch clears it first.
    std::vector<float> cutoffs;
};
} // namespace

TEST_F (AutoFilterTest, NewEffectIsALowPassAtFreqWithQOne)
{
    EXPECT_EQ (filter.getName(), "AutoFilter");
    EXPECT_EQ (filter.filterType, 1);
    ASSERT_EQ (filter.getNumParams(), 8);
    const char* names[] = { "Enabled", "Mix", "Freq", "Res", "LFO Freq", "LFO %", "Warp", "Phase" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (filter.getControlParameter (i)->getName (20), names[i]) << i;

    ASSERT_NE (filter.filter, nullptr);
    EXPECT_EQ (filter.filter->getName(), "RBJ Low Pass");
    // The running design's parameters are read by slot: 0 is the sample rate, 1 the cutoff in Hz
    // and 2 the Q, or the gain for a shelf.
    EXPECT_NEAR (filter.filter->getParam (1), filter.getControlParameter (2)->getCurrentValue(), 1e-3);
    EXPECT_NEAR (filter.getControlParameter (2)->getCurrentValue(), 8000.1f, 70.0f);
    EXPECT_DOUBLE_EQ (filter.filter->getParam (2), 1.0);
    EXPECT_DOUBLE_EQ (filter.filter->getParam (0), filter.sharedData->getSampleRate());
}

TEST_F (AutoFilterTest, SweepRangeAtDefaults)
{
    // LFO Amp at 100 %, a sine at 1 Hz: the cutoff sweeps +-0.3 of the mel axis around Freq.
    prepare (48000.0);
    // 144000 / 512 gives 281 blocks, just under three cycles at 1 Hz. A block is 10.7 ms, or 0.067
    // rad of the sine, so some reading lies within about 0.034 rad of each extreme, well inside
    // the 1 % tolerance below.
    run (48000 * 3 / 512);
    auto* freq = filter.getControlParameter (2);
    const float base = freq->convertTo0to1 (freq->getCurrentValue());
    // Positions are on the control's 0..1 axis. The upper end is capped at 1 because base + 0.3
    // can run past the axis; the lower end needs no cap as long as base is at least 0.3.
    const float low = freq->convertFrom0to1 (base - 0.3f), high = freq->convertFrom0to1 (juce::jmin (1.0f, base + 0.3f));
    // The first ten readings, about 107 ms, are left out so that start-up values cannot count as
    // an extreme.
    const auto [mn, mx] = std::minmax_element (cutoffs.begin() + 10, cutoffs.end());
    EXPECT_NEAR (*mn, low, low * 0.01f);
    EXPECT_NEAR (*mx, high, high * 0.01f);
    EXPECT_LT (*mx, 24000.0f);

    // With LFO Amp at 0 the cutoff stays at Freq.
    filter.getControlParameter (5)->getValueObject()->setValue (0.0f);
    cutoffs.clear();
    // The 20 blocks, about 213 ms, give the new depth time to take effect; the check then looks at
    // the last reading alone.
    run (20);
    EXPECT_NEAR (cutoffs.back(), freq->convertFrom0to1 (base), 1.0f);
}

TEST_F (AutoFilterTest, StableAtEveryRateWithTheLfoAtFullDepth)
{
    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        prepare (rate);
        // Freq at the top of its range: the sweep reaches 20 kHz, above half of 22.05 and 32 kHz.
        filter.getControlParameter (2)->updateValue (0.85f, false, 0);
        filter.getControlParameter (3)->updateValue (1.0f, false, 0); // Res 2
        // The callback is called by hand after updateValue, so the filter learns the new values
        // without the test depending on a notification being delivered.
        filter.parameterValueChanged (2, filter.getControlParameter (2)->getValue());
        filter.parameterValueChanged (3, 1.0f);
        for (int type = 1; type <= 9; ++type)
        {
            filter.createFilter (type);
            cutoffs.clear();
            // Two seconds per type, which is two full sweeps at the default 1 Hz: at 22050 Hz that
            // is 86 blocks.
            const float peak = run ((int) (rate * 2 / 512));
            EXPECT_TRUE (std::isfinite (peak)) << type;
            // The noise stays within 1.0, so the limit allows 40 dB of resonant gain but catches
            // an output that keeps growing.
            EXPECT_LT (peak, 100.0f) << type;
            // The applied cutoff has to stay strictly below half the sample rate whatever the
            // controls ask for: at 32 kHz the sweep may want 20 kHz but must remain under 16 kHz.
            for (float c : cutoffs)
                ASSERT_LT (c, rate / 2) << type;
        }
    }
}

TEST_F (AutoFilterTest, FreqAndResReachTheRunningFilter)
{
    prepare (48000.0);
    filter.lfo.enabledParam.getValueObject()->setValue (0.0f); // no sweep
    filter.getControlParameter (3)->updateValue (1.0f, false, 0);
    filter.parameterValueChanged (3, 1.0f);
    filter.getControlParameter (2)->updateValue (0.3f, false, 0);
    filter.parameterValueChanged (2, 0.3f);
    // One block is processed before each look at getRunningFilter(), since the checks are about
    // the filter that the audio path uses, not the one last requested.
    run (1);
    ASSERT_NE (filter.getRunningFilter(), nullptr);
    EXPECT_NEAR (filter.getRunningFilter()->getParam (2), 16.0, 1e-6); // 2^(8v-4) at v = 1
    EXPECT_NEAR (filter.getRunningFilter()->getParam (1), filter.getControlParameter (2)->getCurrentValue(), 1e-3);
    EXPECT_DOUBLE_EQ (filter.getRunningFilter()->getParam (0), 48000.0);

    // A type change carries Fc across and sets Q from Res's real value; shelves take Res as gain.
    filter.createFilter (6);
    run (1);
    EXPECT_EQ (filter.getRunningFilter()->getName(), "RBJ Low Shelf");
    filter.parameterValueChanged (3, 0.0f);
    run (1);
    // For a shelf slot 2 holds a gain, so the lowest Res position reads as -24 rather than as a
    // small Q.
    EXPECT_NEAR (filter.getRunningFilter()->getParam (2), -24.0, 1e-6);

    // Out-of-range types keep the design.
    filter.createFilter (12);
    run (1);
    EXPECT_EQ (filter.getRunningFilter()->getName(), "RBJ Low Shelf");
    // The requested number is stored even though the design stays a low shelf, so filterType alone
    // does not tell which design is running.
    EXPECT_EQ (filter.filterType, 12);
}

// One thread processes blocks without pause while the test thread swaps filter types and moves Res
// and Freq. The output has to stay finite through all of the swaps.
TEST_F (AutoFilterTest, ReplacingTheFilterWhileTheAudioThreadRuns)
{
    prepare (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    // The lambda captures the flags and the fixture by reference, so the thread must be joined
    // before this test body returns.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random r (7);
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, r.nextFloat() - 0.5f);
            filter.processBlock (buffer, midi);
            // One sample per block is checked, the last of the left channel: a non-finite value
            // that gets into a recursive filter's feedback carries on to the end of the block.
            if (! std::isfinite (buffer.getSample (0, 255)))
                finite = false;
        }
    });
    for (int i = 0; i < 400; ++i)
    {
        // Types cycle through 1..9 and Res through ten steps from 0.0 to 0.9. As 9 and 10 share no
        // factor, each type meets each Res step within 90 rounds, and 400 rounds go through all
        // pairs at least four times.
        filter.createFilter (1 + i % 9);
        filter.parameterValueChanged (3, (float) (i % 10) / 10.0f);
        filter.parameterValueChanged (2, filter.getControlParameter (2)->getValue());
        // A short pause after each 16 changes lets the audio thread get through blocks between
        // bursts of swaps.
        if (i % 16 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // The flag has to be set before the join, since the audio loop ends on nothing else.
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}

TEST_F (AutoFilterTest, SceneKeepsTheFilterType)
{
    filter.createFilter (7);
    juce::ValueTree tree ("scene");
    filter.saveScene (tree);
    EXPECT_EQ ((int) tree.getProperty ("filterType"), 7);
    EXPECT_TRUE (tree.getChildWithName (filter.lfo.getPlugID()).isValid());

    EffectInstance<AutoFilterProcessor> other;
    juce::ValueTree empty ("scene");
    // A scene without a filterType property leaves the default type 1 in place.
    other.loadScene (empty);
    EXPECT_EQ (other.filterType, 1);
    other.loadScene (tree);
    EXPECT_EQ (other.filterType, 7);
    // Loading must rebuild the filter as well as store the number, so the design's name is checked
    // too.
    EXPECT_EQ (other.filter->getName(), "RBJ High Shelf");
}

TEST_F (AutoFilterTest, MonoBufferComesBackFiltered)
{
    // The effect is prepared as for stereo, then handed a buffer with one channel.
    prepare (48000.0);
    juce::AudioBuffer<float> mono (1, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        // The buffer is refilled before each block, because processing overwrites it with the
        // filtered result.
        for (int i = 0; i < 512; ++i)
            mono.setSample (0, i, (i % 2) ? 1.0f : -1.0f); // Nyquist tone, removed by the low pass
        filter.processBlock (mono, midi);
    }
    // Looks at the second half of the last block, after some 420 ms, so the filter's start-up does
    // not count.
    EXPECT_LT (mono.getMagnitude (0, 256, 256), 0.2f);
}

TEST (AutoFilterFactory, BuiltByTypeNumber)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> made (InternalPlugin::CreatePluginInstance (AutoFilterProcessor::typeNumber));
    auto* filter = dynamic_cast<AutoFilterProcessor*> (made.get());
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (filter->getName(), "AutoFilter");
    EXPECT_EQ (filter->getPluginType(), 2);
    EXPECT_EQ (filter->getParameters().size(), 8); // registered once, in index order

    std::unique_ptr<juce::AudioPluginInstance> analyser (InternalPlugin::CreatePluginInstance (FFTProcessor::typeNumber));
    ASSERT_NE (dynamic_cast<FFTProcessor*> (analyser.get()), nullptr);
    EXPECT_EQ (analyser->getName(), "FFT Processor");
    // The wave generator has a type number as well, but the factory returns null for it.
    EXPECT_EQ (InternalPlugin::CreatePluginInstance (WaveGenProcessor::typeNumber), nullptr);
}

TEST_F (AutoFilterTest, ResponseForTheChartFollowsTheAppliedCutoff)
{
    prepare (48000.0);
    run (4);
    const double cutoff = filter.getAppliedCutoff();
    ASSERT_GT (cutoff, 20.0);
    // A low pass with Q 1 passes 1.0 at its cutoff and everything far below it.
    EXPECT_NEAR (std::abs (filter.getResponseAt (cutoff)), 1.0, 1e-6);
    EXPECT_NEAR (std::abs (filter.getResponseAt (20.0)), 1.0, 1e-3);
    // 23 kHz lies just below half the sample rate, where this low pass lets through less than a
    // tenth.
    EXPECT_LT (std::abs (filter.getResponseAt (23000.0)), 0.1);
}

namespace
{
/** An auto filter at 48 kHz in blocks of 512 with the host's transport, for the cutoff
    sequence its LFO makes (the input does not move the cutoff). */
struct LfoRun
{
    LfoRun()
    {
        filter.sharedData->setProcessingSpec (48000.0, 512);
        filter.sharedData->playHead.position = CustomPlayHead::initialPosition();
        filter.setPlayHead (&filter.sharedData->playHead);
    }

    // Kept apart from the constructor so that a test can move a control either before or after the
    // effect is prepared.
    void prepare() { filter.prepareToPlay (48000.0, 512); }

    /** A host move of the control with this index, to a value in its units. */
    void move (int index, float value)
    {
        auto* p = filter.getParameters()[index];
        // Hosts speak in 0..1, so the value in units is converted by the control's own range
        // first.
        p->setValueNotifyingHost (filter.getControlParameter (index)->convertTo0to1 (value));
    }

    /** The cutoff after each of the next `blocks` blocks. */
    std::vector<float> cutoffs (int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // Cleared for each block, since the buffer still holds the effect's last output.
            buffer.clear();
            filter.processBlock (buffer, midi);
            out.push_back (filter.getAppliedCutoff());
        }
        return out;
    }

    testing_support::TestPlatform platform;
    EffectInstance<AutoFilterProcessor> filter;
};

/** The sweeps in a cutoff sequence: the turns from falling to rising (level steps skipped). */
int countMinima (const std::vector<float>& c)
{
    int minima = 0;
    // Zero until the first real move, so a sequence that starts by rising does not count its start
    // as a minimum.
    int direction = 0;
    for (size_t i = 1; i < c.size(); ++i)
    {
        const int step = c[i] > c[i - 1] ? 1 : (c[i] < c[i - 1] ? -1 : 0);
        // The direction is kept over level steps: 5, 3, 3, 4 goes down, level, up and counts one
        // minimum, on reaching the 4.
        if (step == 0)
            continue;
        if (direction < 0 && step > 0)
            ++minima;
        direction = step;
    }
    return minima;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    // Compares as far as the shorter sequence reaches; extra entries in the longer one are
    // ignored.
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

constexpr int blocksPerSecond = 48000 / 512; // 93.75: two seconds are 187 blocks
} // namespace

TEST (AutoFilterLfo, TheRateMovedWhileAudioRunsGivesItsNumberOfSweeps)
{
    const struct
    {
        float hz;
        int minimaInTwoSeconds;
    } rows[] = { { 5.0f, 10 }, { 2.0f, 4 }, { 0.5f, 1 }, { 1.0f, 2 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.hz);
        LfoRun run;
        run.prepare();
        // The rate is then moved on an oscillator that is already running, not on a fresh one.
        run.cutoffs (blocksPerSecond); // a second at the default 1 Hz
        run.move (4, row.hz);
        const int minima = countMinima (run.cutoffs (2 * blocksPerSecond));
        // One either way is allowed, as the window need not begin or end on a turn: 186 blocks
        // last 1.98 s, so 5 Hz makes 9.9 cycles and may show 9 or 10 minima.
        EXPECT_NEAR (minima, row.minimaInTwoSeconds, 1);
    }
}

TEST (AutoFilterLfo, WarpAndPhaseChangeTheCutoffSequenceSetBeforeOrDuringAudio)
{
    LfoRun untouched;
    untouched.prepare();
    const auto reference = untouched.cutoffs (3 * blocksPerSecond);
    // The height of the untouched sweep is the yardstick for the differences measured below; the
    // assertion after it makes sure that it is not near zero.
    const float sweep = *std::max_element (reference.begin(), reference.end()) - *std::min_element (reference.begin(), reference.end());
    ASSERT_GT (sweep, 1000.0f);

    const struct
    {
        int index;
        const char* name;
        float value;
    } controls[] = { { 6, "Warp", 60.0f }, { 6, "Warp", -60.0f }, { 7, "Phase", 90.0f }, { 7, "Phase", -150.0f } };

    for (const auto& control : controls)
        for (const bool duringAudio : { false, true })
        {
            SCOPED_TRACE (juce::String (control.name) + " " + juce::String (control.value) + (duringAudio ? " during" : " before"));
            LfoRun run;
            std::vector<float> sequence;
            if (duringAudio)
            {
                run.prepare();
                sequence = run.cutoffs (blocksPerSecond);
                run.move (control.index, control.value);
            }
            else
            {
                run.move (control.index, control.value);
                run.prepare();
            }
            // Both orders end up with 279 entries: 93 before the move and 186 after it, or all 279
            // after it.
            const auto rest = run.cutoffs (3 * blocksPerSecond - (int) sequence.size());
            sequence.insert (sequence.end(), rest.begin(), rest.end());

            // Until the move the two agree; after it the sweep takes another course.
            const auto moveAt = reference.begin() + (duringAudio ? blocksPerSecond : 0);
            if (duringAudio)
            {
                // Exact equality is expected, because both effects have had the same silence and
                // the same settings up to here.
                EXPECT_EQ (largestDifference ({ reference.begin(), moveAt }, { sequence.begin(), sequence.begin() + blocksPerSecond }), 0.0f);
            }
            EXPECT_GT (largestDifference ({ moveAt, reference.end() }, { sequence.begin() + (moveAt - reference.begin()), sequence.end() }), 0.2f * sweep);
        }
}
