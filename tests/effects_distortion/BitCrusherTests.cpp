/*
 * Checks the bit crusher from the outside in: how the factory and catalogue offer it, its
 * parameter table, its processing steps as plain functions on small arrays, and then whole blocks
 * through a prepared processor. The step tests need no processor, so a failure there points at the
 * arithmetic and not at the parameters. The block tests share a fixture whose processor keeps its
 * state from one run to the next, which is why several of them send silence first to let the noise
 * filter settle or fade. The clock is under the tests' control, because the noise depends on it.
 */
#include "effects/distortion/BitCrusher.h"
#include "shell/NativePlugins.h"

#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Takes the value in the parameter's own units, such as 12 for 12 bits, and leaves exactly that
// value in it.
void set (BitCrusherProcessor& fx, int index, float valueInUnits)
{
    auto* p = fx.param (index);
    p->updateValue (p->convertTo0to1 (valueInUnits), false, 0.0);
    if (p->getCurrentValue() != valueInUnits) // whole-numbered values truncate a rounded 2.9999
        p->getValueObject()->setValue (valueInUnits);
}

/** A prepared bit crusher at 48 kHz with a play head, so that the wrapper and the embedded
    filter run. */
class BitCrusherTest : public ::testing::Test
{
protected:
    // The processing spec and the play head are in place before prepareToPlay, and the clock
    // stands at a fixed time, so the noise does not depend on when the test runs.
    BitCrusherTest()
    {
        platform.setWallClock (1'700'000'000'123);
        fx.sharedData->setProcessingSpec (48000.0, 512);
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
    }

    /** Crushing only: no noise, full resolution, no hold, unchanged width. */
    void transparent()
    {
        // -100 dB is the bottom of the range and switches the noise off completely, so tests can
        // compare samples exactly.
        set (fx, BitCrusherProcessor::noiseIndex, -100.0f);
        // The step is 2^-24 here, so values such as 0.5 or i / 2048 pass unchanged.
        set (fx, BitCrusherProcessor::bitsIndex, 24.0f);
        set (fx, BitCrusherProcessor::rateIndex, 1.0f);
        set (fx, BitCrusherProcessor::spreadIndex, 100.0f);
    }

    // The buffer comes by value, so the caller's input stays intact for comparison. One call is
    // one block whatever its length, and filter, queues and goniometer phase carry over to the
    // next call.
    juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer)
    {
        juce::MidiBuffer midi;
        fx.processBlock (buffer, midi);
        return buffer;
    }

    // Needs at least one channel; with one, the right value is ignored.
    static juce::AudioBuffer<float> constant (int channels, int n, float left, float right)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int i = 0; i < n; ++i)
        {
            b.setSample (0, i, left);
            if (channels > 1)
                b.setSample (1, i, right);
        }
        return b;
    }

    // Comes before the processor, so it is constructed first and destroyed last.
    testing_support::TestPlatform platform;
    EffectInstance<BitCrusherProcessor> fx;
};
} // namespace

//==============================================================================
TEST (BitCrusherFactory, BuildsType17InTheCatalogueUnderItsName)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (17));
    ASSERT_NE (instance, nullptr);
    auto* fx = dynamic_cast<BitCrusherProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "BitCrusher");
    EXPECT_EQ (fx->getNumRegisteredParams(), BitCrusherProcessor::numParameters);

    juce::PluginDescription description;
    fx->fillInPluginDescription (description);
    EXPECT_EQ (description.uniqueId, 17); // how a chain slot asking for "BitCrusher" keeps it

    bool offered = false;
    // Name and type number must match in the same entry; two entries with one match each would not
    // do.
    for (const auto& entry : NativePlugins::entries())
        offered = offered || (juce::String (entry.name) == "BitCrusher" && entry.type == 17);
    EXPECT_TRUE (offered);
}

TEST (BitCrusherParameters, NamesRangesAndDefaults)
{
    testing_support::TestPlatform platform;
    EffectInstance<BitCrusherProcessor> fx;

    struct Row
    {
        int index;
        const char* name;
        float min, max, value;
        const char* units;
    };
    // The expected filter frequency is read from the embedded filter, since the parameter at index
    // 8 shows the filter's own value. The other rows have fixed numbers.
    const Row rows[] = {
        { 2, "Noise", -100.0f, 0.0f, -60.0f, "dB" },
        { 3, "Bits", 2.0f, 24.0f, 2.0f, "" },
        { 4, "Rate Redux", 1.0f, 200.0f, 1.0f, "" },
        { 5, "Noise Mode", 0.0f, 1.0f, 1.0f, "" },
        { 8, "Filter Freq", 20.0f, 20000.0f, fx.filter.params[2]->getCurrentValue(), "Hz" },
        { 9, "Filter Res", 0.1f, 2.0f, 1.0f, "" },
        { 14, "Spread", 0.0f, 200.0f, 150.0f, "%" },
    };
    for (const auto& r : rows)
    {
        auto* p = fx.param (r.index);
        SCOPED_TRACE (r.name);
        EXPECT_EQ (p->getName (100), r.name);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, r.min);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, r.max);
        EXPECT_NEAR (p->getCurrentValue(), r.value, 1e-3f);
        EXPECT_EQ (p->getLabel(), r.units);
    }

    const char* proxies[] = { "Filter Enabled", "Filter Mix", "Filter Freq", "Filter Res",
                              "Filter LFO Freq", "Filter LFO %", "Filter Warp", "Filter Phase" };
    // Parameters 6 to 13 stand for the filter's parameters 0 to 7. Comparing the value objects by
    // address proves that they share one value: index 8 and filter parameter 2 cannot drift apart.
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ (fx.param (6 + j)->getName (100), proxies[j]);
        EXPECT_EQ (fx.param (6 + j)->getValueObject(), fx.filter.params[j]->getValueObject());
    }
    EXPECT_EQ (fx.param (0)->getValueObject(), fx.enabledParam.getValueObject());
    EXPECT_EQ (fx.param (1)->getValueObject(), fx.mixParam.getValueObject());

    // Centres at mid-travel and host defaults.
    EXPECT_NEAR (fx.param (2)->convertFrom0to1 (0.5f), -30.0f, 0.01f);
    // These centres show that the travel is not linear: a straight line from 2 to 24 would give 13
    // in the middle, and one from 1 to 200 would give 100.5.
    EXPECT_NEAR (fx.param (3)->convertFrom0to1 (0.5f), 8.0f, 0.01f);
    EXPECT_NEAR (fx.param (4)->convertFrom0to1 (0.5f), 10.0f, 0.01f);
    EXPECT_FLOAT_EQ (fx.param (1)->getDefaultValue(), 0.5f);
    // Defaults are in 0..1. For Noise, 0.5 means -30 dB by the check above, while a fresh
    // processor starts at -60 dB; the two are separate values.
    EXPECT_FLOAT_EQ (fx.param (2)->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (fx.param (5)->getDefaultValue(), 1.0f);
    EXPECT_EQ (fx.param (5)->midiMode, 1);

    ASSERT_EQ (fx.paramGroups.size(), 1);
    // The group starts at 7, so "Filter Enabled" at index 6 stays outside it.
    EXPECT_EQ (fx.paramGroups[0].firstIndex, 7);
    EXPECT_EQ (fx.paramGroups[0].lastIndex, 13);
    EXPECT_EQ (fx.paramGroups[0].name, "Filter");
}

//==============================================================================
TEST (BitCrusherSteps, QuantiseMovesTowardZeroOntoTheStep)
{
    struct Case
    {
        float bits, in, out;
    };
    // The step is 2^-bits, and what exceeds a whole number of steps is cut off. With 3 bits the
    // step is 0.125, so 0.4 holds three steps and gives 0.375. Cutting toward zero makes both 0.2
    // and -0.2 silent at 2 bits, where rounding would give a full step of 0.25. Values beyond 1
    // are not clipped: -1.3 becomes -1.25.
    const Case cases[] = {
        { 2.0f, 0.3f, 0.25f },
        { 2.0f, -0.3f, -0.25f },
        { 2.0f, 0.2f, 0.0f },
        { 2.0f, -0.2f, 0.0f },
        { 2.0f, 0.25f, 0.25f },
        { 2.0f, 0.99f, 0.75f },
        { 2.0f, 1.0f, 1.0f },
        { 2.0f, -1.3f, -1.25f },
        { 3.0f, 0.3f, 0.25f },
        { 3.0f, 0.4f, 0.375f },
        { 4.0f, -0.1f, -0.0625f },
        { 8.0f, 0.5f, 0.5f },
        { 8.0f, 0.006f, 0.00390625f },
        { 24.0f, 0.123f, 0.123f - std::fmod (0.123f, 1.0f / 16777216.0f) },
    };
    for (const auto& c : cases)
    {
        // The step works in place, so it gets a copy and the failure message can still print the
        // input.
        float x = c.in;
        BitCrusherProcessor::quantise (&x, 1, c.bits);
        EXPECT_FLOAT_EQ (x, c.out) << c.bits << " bits, input " << c.in;
    }
}

TEST (BitCrusherSteps, HoldRepeatsTheFirstSampleOfEachGroupFromTheBlockStart)
{
    struct Case
    {
        int length, firstIndex;
        std::vector<float> in, out;
    };
    // Groups start at multiples of the length, counted from the start of the block and not of the
    // piece. In the last case the piece begins at block index 2, the end of group 0-2, so its
    // first sample becomes the held 0. Block index 3 starts a group with the value 1, and index 6
    // the next with 4.
    const Case cases[] = {
        { 1, 0, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } }, // below 2: no hold
        { 0, 0, { 1, 2, 3 }, { 1, 2, 3 } },
        { 2, 0, { 1, 2, 3, 4, 5 }, { 1, 1, 3, 3, 5 } },
        { 3, 0, { 1, 2, 3, 4, 5, 6, 7 }, { 1, 1, 1, 4, 4, 4, 7 } },
        { 3, 2, { 9, 1, 2, 3, 4 }, { 0, 1, 1, 1, 4 } }, // piece starting at block index 2
    };
    for (const auto& c : cases)
    {
        auto x = c.in;
        float held = 0.0f; // what the earlier piece of the block left (0 here)
        BitCrusherProcessor::hold (x.data(), (int) x.size(), c.length, c.firstIndex, held);
        EXPECT_EQ (x, c.out) << "length " << c.length << " from " << c.firstIndex;
    }
}

TEST (BitCrusherSteps, SpreadOfTheSideSignal)
{
    struct Case
    {
        float width, l, r, outL, outR;
    };
    // With mid = (l + r) / 2 and side = (l - r) / 2, the outputs are mid + width * side and mid -
    // width * side. For 0.8 and 0.2 the mid is 0.5 and the side 0.3, so width 2 gives 1.1 and
    // -0.1. The result may exceed 1.
    const Case cases[] = {
        { 1.0f, 0.8f, 0.2f, 0.8f, 0.2f },  // 100 %: unchanged
        { 0.0f, 0.8f, 0.2f, 0.5f, 0.5f },  // 0 %: the mid on both
        { 2.0f, 0.8f, 0.2f, 1.1f, -0.1f }, // 200 %: side doubled
        { 1.5f, 1.0f, -1.0f, 1.5f, -1.5f },
    };
    for (const auto& c : cases)
    {
        float l = c.l, r = c.r;
        BitCrusherProcessor::spread (&l, &r, 1, c.width);
        EXPECT_NEAR (l, c.outL, 1e-6f);
        EXPECT_NEAR (r, c.outR, 1e-6f);
    }
}

TEST (BitCrusherSteps, GaussianNoiseHasUnitVarianceAndStaysInsideOddLengths)
{
    juce::Random random (42);
    std::vector<float> values (200001); // odd
    BitCrusherProcessor::gaussianNoise (random, values.data(), (int) values.size());
    // Summed in double, so that rounding over 200001 values stays far below the tolerances.
    double sum = 0.0, squares = 0.0;
    for (float v : values)
    {
        sum += v;
        squares += (double) v * v;
    }
    const double mean = sum / (double) values.size();
    EXPECT_NEAR (mean, 0.0, 0.01);
    // The variance is the mean of the squares less the square of the mean.
    EXPECT_NEAR (squares / (double) values.size() - mean * mean, 1.0, 0.02);

    // Exactly sized arrays of odd lengths: the sanitizer pass catches a write past the end.
    for (int n : { 1, 3, 7, 511 })
    {
        auto exact = std::make_unique<float[]> ((size_t) n);
        BitCrusherProcessor::gaussianNoise (random, exact.get(), n);
        EXPECT_TRUE (std::isfinite (exact[(size_t) n - 1]));
    }
}

//==============================================================================
TEST_F (BitCrusherTest, CrushingWholeBlocksByTheTables)
{
    set (fx, BitCrusherProcessor::noiseIndex, -100.0f);
    set (fx, BitCrusherProcessor::spreadIndex, 100.0f);

    // Bits 2, hold 3: a ramp becomes steps of 0.25 held in threes.
    set (fx, BitCrusherProcessor::bitsIndex, 2.0f);
    set (fx, BitCrusherProcessor::rateIndex, 3.0f);
    // A hold length that arrived as 2 would break every group below, so the test stops here with
    // the real cause.
    ASSERT_EQ (fx.valueOf (BitCrusherProcessor::rateIndex), 3.0f);
    juce::AudioBuffer<float> ramp (2, 9);
    const float in[] = { 0.3f, 0.9f, 0.9f, -0.3f, 0.1f, 0.1f, 0.55f, -1.0f, 0.0f };
    // Each group takes its first input, cut to the step: 0.3 gives 0.25, -0.3 gives -0.25 and 0.55
    // gives 0.5. The larger values in between, such as 0.9 and -1.0, must leave no trace.
    const float out[] = { 0.25f, 0.25f, 0.25f, -0.25f, -0.25f, -0.25f, 0.5f, 0.5f, 0.5f };
    for (int i = 0; i < 9; ++i)
    {
        ramp.setSample (0, i, in[i]);
        // The right channel is the mirror image, so its output must be the exact negative;
        // rounding down instead of toward zero would break this.
        ramp.setSample (1, i, -in[i]);
    }
    const auto result = run (ramp);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_FLOAT_EQ (result.getSample (0, i), out[i]) << i;
        EXPECT_FLOAT_EQ (result.getSample (1, i), -out[i]) << i;
    }
}

TEST_F (BitCrusherTest, HoldGroupsRestartEveryBlockAndSpanLongBlocks)
{
    transparent();
    set (fx, BitCrusherProcessor::rateIndex, 200.0f);

    // 512 samples: groups 0-199, 200-399, 400-511. 1500 samples (longer than prepared, so
    // processed in pieces): the groups still run 0-199, ..., 1400-1499.
    for (int n : { 512, 1500 })
    {
        // A piece boundary at sample 512 would fall inside the group 400-599, so the value held at
        // 400 has to survive from one piece to the next.
        juce::AudioBuffer<float> in (2, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                in.setSample (c, i, (float) (i + 1) / 2048.0f);
        const auto out = run (in);
        // i - i % 200 is the start of the group: sample 1450 must carry the value of sample 1400,
        // which is 1401 / 2048.
        for (int i = 0; i < n; ++i)
            ASSERT_FLOAT_EQ (out.getSample (0, i), (float) (i - i % 200 + 1) / 2048.0f) << n << " @" << i;
    }
}

TEST_F (BitCrusherTest, OddAndOneSampleBlocksMonoAndStereo)
{
    transparent();
    // Turns the noise back on after transparent(), in constant mode, so it does not depend on the
    // input level.
    set (fx, BitCrusherProcessor::noiseIndex, -20.0f);
    set (fx, BitCrusherProcessor::noiseModeIndex, 0.0f);
    // The lengths surround the prepared 512: one below, one above, and 1025, which is twice 512
    // plus a single sample. Odd lengths matter because the noise generator has to fill the last
    // value too.
    for (int channels : { 1, 2 })
        for (int n : { 1, 2, 3, 7, 511, 513, 1025 })
        {
            auto out = run (constant (channels, n, 0.25f, -0.25f));
            ASSERT_EQ (out.getNumSamples(), n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
            EXPECT_GT (std::abs (out.getSample (0, n - 1) - 0.25f), 0.0f) << "noise reaches the last sample";
        }

    // A mono block is treated as a centred signal: without noise, Spread changes nothing.
    transparent();
    set (fx, BitCrusherProcessor::spreadIndex, 200.0f);
    for (int i = 0; i < 8; ++i)
        run (constant (2, 2048, 0.0f, 0.0f)); // the noise filter's tail dies away
    // A centred signal has no side part, so the doubled width has nothing to act on and 0.5 must
    // stay.
    const auto mono = run (constant (1, 5, 0.5f, 0.0f));
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (mono.getSample (0, i), 0.5f, 1e-5f);
}

TEST_F (BitCrusherTest, NoiseLevelModeAndFilter)
{
    transparent();
    const int n = 4096;
    auto rms = [] (const juce::AudioBuffer<float>& b) { return b.getRMSLevel (0, 0, b.getNumSamples()); };

    // -100 dB: no noise at all, even on silence in constant mode.
    set (fx, BitCrusherProcessor::noiseModeIndex, 0.0f);
    // Exactly zero, not just quiet: at -100 dB nothing may be added.
    EXPECT_EQ (rms (run (juce::AudioBuffer<float> (constant (2, n, 0.0f, 0.0f)))), 0.0f);

    // Constant noise on silence, its level set by Noise, shaped by the filter.
    set (fx, BitCrusherProcessor::filterFreqIndex, 20000.0f);
    set (fx, BitCrusherProcessor::noiseIndex, -20.0f);
    run (constant (2, n, 0.0f, 0.0f)); // let the filter glide to its cutoff
    const float open = rms (run (constant (2, n, 0.0f, 0.0f)));
    // -20 dB is a factor of 0.1, and the generator's values have an rms of 1, so about 0.1 is
    // expected. The tolerance leaves room for chance and for what the filter takes away.
    EXPECT_NEAR (open, 0.1f, 0.03f);

    set (fx, BitCrusherProcessor::noiseIndex, -40.0f);
    const float quieter = rms (run (constant (2, n, 0.0f, 0.0f)));
    // 20 dB less is a tenth of the level. A ratio to the previous measurement cancels the filter's
    // share, which is the same in both.
    EXPECT_NEAR (quieter / open, 0.1f, 0.03f);

    set (fx, BitCrusherProcessor::filterFreqIndex, 300.0f);
    // These blocks let the cutoff glide from 20000 to 300 Hz before the level is measured.
    for (int i = 0; i < 4; ++i)
        run (constant (2, n, 0.0f, 0.0f));
    const float filtered = rms (run (constant (2, n, 0.0f, 0.0f)));
    EXPECT_LT (filtered, 0.3f * quieter) << "the filter shapes the noise";

    // The filter acts on the noise only: without noise the crushed signal passes unfiltered.
    set (fx, BitCrusherProcessor::noiseIndex, -100.0f);
    // The noise is off, but the filter still rings; silence lets that fade so that the comparison
    // below can be exact.
    for (int i = 0; i < 8; ++i)
        run (constant (2, n, 0.0f, 0.0f));
    juce::AudioBuffer<float> square (2, 64);
    // Two samples up and two down is 12 kHz at this rate, far above the 300 Hz cutoff, so a filter
    // acting on the signal itself would change it plainly.
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 2; ++c)
            square.setSample (c, i, (i / 2) % 2 == 0 ? 0.5f : -0.5f);
    const auto crushed = run (square);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (crushed.getSample (0, i), square.getSample (0, i));

    // Following mode on silence adds nothing new.
    set (fx, BitCrusherProcessor::noiseIndex, 0.0f);
    set (fx, BitCrusherProcessor::noiseModeIndex, 1.0f);
    for (int i = 0; i < 8; ++i)
        run (constant (2, n, 0.0f, 0.0f));
    // A small bound instead of zero, since a fading filter comes close to zero without having to
    // reach it.
    EXPECT_LT (rms (run (constant (2, n, 0.0f, 0.0f))), 1e-6f);
}

TEST_F (BitCrusherTest, NoiseRepeatsWithinOneMillisecond)
{
    transparent();
    set (fx, BitCrusherProcessor::noiseIndex, -20.0f);
    set (fx, BitCrusherProcessor::noiseModeIndex, 0.0f);

    // Each take uses a fresh processor, so no filter state from an earlier take can make the
    // outputs differ. The fixture's processor only supplies the settings. Rate is not copied,
    // because its default of 1 already means no hold.
    auto take = [this] {
        EffectInstance<BitCrusherProcessor> other;
        other.setPlayHead (&other.sharedData->playHead);
        for (int i : { BitCrusherProcessor::noiseIndex, BitCrusherProcessor::noiseModeIndex,
                       BitCrusherProcessor::bitsIndex, BitCrusherProcessor::spreadIndex })
            set (other, i, fx.valueOf (i));
        other.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> b (2, 256);
        // The input is silent, so the output is the noise alone.
        b.clear();
        juce::MidiBuffer midi;
        other.processBlock (b, midi);
        return b;
    };
    // The clock does not move between these two takes, so they must agree sample for sample; the
    // third comes after it has moved on.
    const auto a = take();
    const auto b = take();
    platform.advance (1.0);
    const auto c = take();
    int same = 0, differ = 0;
    for (int i = 0; i < 256; ++i)
    {
        same += a.getSample (0, i) == b.getSample (0, i) ? 1 : 0;
        differ += a.getSample (0, i) != c.getSample (0, i) ? 1 : 0;
    }
    EXPECT_EQ (same, 256);
    // Not all 256, because single samples could agree by chance.
    EXPECT_GT (differ, 200);
}

TEST_F (BitCrusherTest, GoniometerGetsEveryTenthOutputPair)
{
    transparent();
    // With the right input silent, doubling the side makes the left output 1.5 times the left
    // input and the right output -0.5 times it. Samples taken before Spread would therefore not
    // match.
    set (fx, BitCrusherProcessor::spreadIndex, 200.0f);
    juce::AudioBuffer<float> in (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        in.setSample (0, i, (float) i / 1024.0f);
        in.setSample (1, i, 0.0f);
    }
    const auto out = run (in);
    // The phase is where the next block takes its first pair. The expected numbers follow (n -
    // phase) / 10 whole pairs and a next phase of (phase + n) % 10: 512 samples at phase 0 give 51
    // pairs and phase 2.
    EXPECT_EQ (fx.goniometerPhase, 2);

    float left[64], right[64];
    // Reading also empties the queue, which the counts further down depend on. Asking for 64 shows
    // that no more than 51 were there.
    ASSERT_EQ (fx.leftQueue.readFrom (left, 64), 51);
    ASSERT_EQ (fx.rightQueue.readFrom (right, 64), 51);
    for (int k = 0; k < 51; ++k)
    {
        EXPECT_FLOAT_EQ (left[k], out.getSample (0, 10 * k)); // the output, after Spread
        EXPECT_FLOAT_EQ (right[k], out.getSample (1, 10 * k));
    }

    // Phase 2 and a block of 12: one pair (sample 2), then phase 4; a block of 13 at phase 4
    // pushes nothing and leaves phase 7.
    run (constant (2, 12, 0.5f, 0.5f));
    EXPECT_EQ (fx.leftQueue.getNumReady(), 1);
    EXPECT_EQ (fx.goniometerPhase, 4);
    run (constant (2, 13, 0.5f, 0.5f));
    // Still the one pair from the block of 12: (13 - 4) / 10 is 0.
    EXPECT_EQ (fx.leftQueue.getNumReady(), 1);
    EXPECT_EQ (fx.goniometerPhase, 7);

    // A full queue drops the rest and the audio carries on.
    for (int b = 0; b < 40; ++b)
        run (constant (2, 512, 0.5f, 0.5f));
    // One place stays free, so the queue is full at one less than its size.
    EXPECT_EQ (fx.leftQueue.getNumReady(), BitCrusherProcessor::queueSize - 1);
}

TEST_F (BitCrusherTest, RateZeroPassesTheBlockUnchanged)
{
    // Full noise on top of the default 2 bits and spread: had any step run, 0.3 would not come
    // back.
    set (fx, BitCrusherProcessor::noiseIndex, 0.0f);
    const double rate = fx.getSampleRate();
    // Changes only the stored rate, without preparing again. It is put back before the checks.
    fx.setRateAndBufferSizeDetails (0.0, 512);
    const auto out = run (constant (2, 64, 0.3f, -0.7f));
    fx.setRateAndBufferSizeDetails (rate, 512);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), 0.3f);
        EXPECT_EQ (out.getSample (1, i), -0.7f);
    }
}

TEST_F (BitCrusherTest, SceneKeepsTheFilterAndForcesTheRanges)
{
    set (fx, BitCrusherProcessor::filterFreqIndex, 1234.0f);
    set (fx, BitCrusherProcessor::bitsIndex, 12.0f);
    // Read back from the parameter, so the later comparison uses the value that was really saved.
    const float freq = fx.valueOf (BitCrusherProcessor::filterFreqIndex);

    juce::ValueTree scene ("scene");
    fx.saveScene (scene);
    auto filterNode = scene.getChildWithName ("filter");
    ASSERT_TRUE (filterNode.isValid());
    EXPECT_EQ (filterNode.getChild (0).getType().toString(), "AutoFilter");

    // Moves the cutoff away from the saved value; otherwise the check after loading would pass
    // even if nothing was restored.
    set (fx, BitCrusherProcessor::filterFreqIndex, 500.0f);
    // A scene that left other ranges on Bits and Rate Reduction.
    fx.param (BitCrusherProcessor::bitsIndex)->setRange (4.0f, 6.0f);
    // The full range is narrowed as well as the current one, since loading must bring back both.
    fx.param (BitCrusherProcessor::rateIndex)->getValueObject()->getActiveProps().fullRange = { 1.0f, 10.0f };
    fx.param (BitCrusherProcessor::rateIndex)->setRange (1.0f, 10.0f);

    fx.loadScene (scene);
    // The filter applies its state on its own load-save thread.
    testing_support::waitFor ([&] { return std::abs (fx.valueOf (BitCrusherProcessor::filterFreqIndex) - freq) <= 0.5f; });
    EXPECT_NEAR (fx.valueOf (BitCrusherProcessor::filterFreqIndex), freq, 0.5f);
    for (auto [index, min, max] : { std::tuple<int, float, float> { BitCrusherProcessor::bitsIndex, 2.0f, 24.0f },
                                    std::tuple<int, float, float> { BitCrusherProcessor::rateIndex, 1.0f, 200.0f } })
    {
        auto& props = fx.param (index)->getValueObject()->getActiveProps();
        EXPECT_FLOAT_EQ (props.fullRange.start, min);
        EXPECT_FLOAT_EQ (props.fullRange.end, max);
        EXPECT_FLOAT_EQ (props.currentRange.start, min);
        EXPECT_FLOAT_EQ (props.currentRange.end, max);
    }

    // A missing "filter" node is created and leaves the filter as it is.
    juce::ValueTree empty ("scene");
    fx.loadScene (empty);
    // A ValueTree refers to shared data, so a node added during loading shows up in the caller's
    // tree.
    EXPECT_TRUE (empty.getChildWithName ("filter").isValid());
}
