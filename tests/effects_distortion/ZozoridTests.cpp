// Zozorid measured on its output: the equaliser alone with both switches off, the limiter's
// curve, the 8 kHz low pass, one-channel blocks, and its state with the embedded effects'.
#include "effects/distortion/Zozorid.h"

#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Z = EffectInstance<ZozoridProcessor>;

// Takes a value in the parameter's own units, such as decibels, and normalises it for updateValue.
void setUnits (MidiParam* p, float v) { p->updateValue (p->convertTo0to1 (v), false, 0.0); }

class ZozoridTest : public ::testing::Test
{
protected:
    ZozoridTest() { prepare (fx, 48000.0); }

    // Static and typed on the base class, so tests can also prepare a second Zozorid or a bare
    // equaliser in the same way. The spec and the effect's own shared play head are set before
    // prepareToPlay.
    static void prepare (InternalPlugin& effect, double rate, int block = 512)
    {
        effect.sharedData->setProcessingSpec (rate, block);
        effect.setPlayHead (&effect.sharedData->playHead);
        effect.prepareToPlay (rate, block);
    }

    // Writes the normalised ends of the range directly. It serves the filter mix as well, where 1
    // is fully filtered and 0 leaves the filter out.
    void setSwitch (int index, bool on) { fx.getControlParameter (index)->updateValue (on ? 1.0f : 0.0f, false, 0.0); }

    /** The level in dB of a sine at hz after a second through the effect (its last 100 ms). */
    double sineLevel (double hz, double rate = 48000.0)
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        double sumIn = 0.0, sumOut = 0.0;
        // The division drops the remainder: 48000 Hz gives 100 blocks with the last 10 measured,
        // while 22050 Hz gives 45 with the last 4 measured, about 87 ms.
        const int blocks = (int) rate / 480;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 480; ++i)
            {
                const float x = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (b * 480 + i) / rate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                // The input energy is summed here because processing overwrites the buffer in
                // place.
                if (b >= blocks - blocks / 10)
                    sumIn += (double) x * x;
            }
            fx.processBlock_internal (buffer, midi);
            if (b >= blocks - blocks / 10)
                for (int i = 0; i < 480; ++i)
                    sumOut += (double) buffer.getSample (1, i) * buffer.getSample (1, i);
        }
        // A ratio of energies, hence the factor 10: an output at half the amplitude has a quarter
        // of the energy and reads about -6 dB.
        return 10.0 * std::log10 (sumOut / sumIn);
    }

    testing_support::TestPlatform platform;
    Z fx;
};
} // namespace

TEST_F (ZozoridTest, ANewZozoridIsOffAndExposesTheEqualisersControls)
{
    // Left unprepared, since only the parameters and their links are examined.
    Z fresh;
    EXPECT_EQ (fresh.getName(), "Zozorid");
    EXPECT_EQ (fresh.enabledParam.getCurrentValue(), 0.0f) << "switched off until something switches it on";
    ASSERT_EQ (fresh.getNumParams(), (int) Z::numParameters);

    const std::pair<int, const char*> names[] = { { Z::enabledIndex, "Enabled" }, { Z::mixIndex, "Mix" }, { Z::useLimiterIndex, "Limit" }, { Z::qIndex, "Q" }, { Z::filterMixIndex, "Filter" }, { Z::firstBandIndex, "Freq 20" }, { Z::firstBandIndex + 15, "Freq 2956" }, { Z::numParameters - 1, "Freq 17874" } };
    for (const auto& [index, name] : names)
        EXPECT_EQ (fresh.getControlParameter (index)->getName (64), name) << index;
    EXPECT_EQ (fresh.getControlParameter (Z::useLimiterIndex)->getValue(), 0.0f);
    EXPECT_EQ (fresh.getControlParameter (Z::filterMixIndex)->getValue(), 1.0f);
    EXPECT_EQ (fresh.getControlParameter (Z::filterMixIndex)->getDefaultValue(), 1.0f);

    // The copies share the equaliser's values, both ways.
    setUnits (fresh.getControlParameter (Z::firstBandIndex + 7), -9.0f);
    // Written through the copy and read from the equaliser here; the Q check below goes the
    // opposite way.
    EXPECT_NEAR (fresh.equaliser.bandParameter (7)->getCurrentValue(), -9.0f, 0.01f);
    setUnits (fresh.equaliser.getControlParameter (GraphicEQProcessor::qIndex), 3.0f);
    EXPECT_NEAR (fresh.getControlParameter (Z::qIndex)->getCurrentValue(), 3.0f, 0.01f);

    // The embedded compressor's settings.
    const std::pair<int, float> compressorSettings[] = { { CompressorProcessor::autoReleaseIndex, 1.0f }, { CompressorProcessor::attackIndex, 0.25f }, { CompressorProcessor::windowIndex, 128.0f }, { CompressorProcessor::softClipIndex, 1.0f }, { CompressorProcessor::autoMakeupIndex, 1.0f } };
    for (const auto& [index, value] : compressorSettings)
        EXPECT_NEAR (fresh.compressor.param (index)->getCurrentValue(), value, 0.01f) << index;
}

TEST_F (ZozoridTest, AHostResetOfTheEqualisersCopiesGivesZeroDecibelsAndTheDefaultQ)
{
    // The bands are the last parameters, so the loop runs to numParameters.
    for (int i = Z::firstBandIndex; i < Z::numParameters; ++i)
    {
        auto* p = fx.getControlParameter (i);
        SCOPED_TRACE (p->getName (64));
        // Moves the band away from zero first, so that the reset has something to undo.
        setUnits (p, -30.0f);
        // Both calls use normalised values, as a host would. The default a copy reports must
        // therefore map back to 0 dB on its own range.
        p->setValueNotifyingHost (p->getDefaultValue());
        EXPECT_NEAR (p->getCurrentValue(), 0.0f, 0.01f);
    }
    auto* q = fx.getControlParameter (Z::qIndex);
    setUnits (q, 12.0f);
    q->setValueNotifyingHost (q->getDefaultValue());
    EXPECT_NEAR (q->getCurrentValue(), GraphicEQProcessor::defaultQ, 1.0e-3f);
}

TEST_F (ZozoridTest, WithBothSwitchesOffTheOutputIsTheEqualisers)
{
    // Only the low pass needs switching off, because the limiter already starts off.
    setSwitch (Z::filterMixIndex, false);
    EffectInstance<GraphicEQProcessor> alone;
    prepare (alone, 48000.0);
    // The same two band settings go to the embedded equaliser and the separate one, so that their
    // outputs can be compared bit for bit.
    for (auto* eq : { &fx.equaliser, &alone })
    {
        setUnits (eq->bandParameter (4), 12.0f);
        setUnits (eq->bandParameter (20), -30.0f);
    }
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                a.setSample (c, i, noise (random));
        // Copied before processing, since both effects work in place and must see the same noise.
        b.makeCopyOf (a);
        fx.processBlock_internal (a, midi);
        alone.processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << block << ", " << c << ", " << i;
    }
}

TEST_F (ZozoridTest, TheLimiterSaturatesSmoothlyAndNeverPassesOne)
{
    struct Case
    {
        float in, out;
    };
    // The expected curve is 1.5 (t - t^3 / 3) with t = 1.3130352 tanh (x). At x = 1 t comes to 1
    // and the curve to 1.5 x 2/3 = 1, with zero slope, so it joins the flat part beyond without a
    // corner.
    const float t = std::tanh (0.5f) * 1.3130352f;
    const Case cases[] = {
        { 2.0f, 1.0f },
        { -2.0f, -1.0f },
        { 1.0f, 1.0f },
        { 0.5f, 1.5f * (t - t * t * t / 3.0f) },
        { 0.0f, 0.0f },
        { -0.5f, -1.5f * (t - t * t * t / 3.0f) },
    };
    setSwitch (Z::useLimiterIndex, true);
    setSwitch (Z::filterMixIndex, false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        // A level held long enough for the equaliser's crossovers to settle (they pass it as is).
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // 60 blocks of 512 hold the level for 30720 samples, 0.64 s at 48 kHz. The buffer is
        // refilled each time because the previous output replaced its contents, and only the last
        // sample is judged.
        for (int block = 0; block < 60; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), c.in, 512);
            fx.processBlock_internal (buffer, midi);
        }
        EXPECT_NEAR (buffer.getSample (0, 511), c.out, 2.0e-4f);
        EXPECT_NEAR (buffer.getSample (1, 511), c.out, 2.0e-4f);
    }
    // Checks the test's own formula against a plain number: for 0.5, t is about 0.607 and the
    // result about 0.798.
    EXPECT_NEAR (cases[3].out, 0.80f, 0.005f);

    // Across the whole curve: never beyond +-1, and a slow sweep never steps.
    float previous = Z::limit (-3.0f), largestStep = 0.0f;
    // Calls the static curve directly, without the equaliser, in steps of 6 / 60000 = 0.0001 from
    // -3 to 3.
    for (int i = 1; i <= 60000; ++i)
    {
        const float y = Z::limit (-3.0f + 6.0f * (float) i / 60000.0f);
        ASSERT_LE (std::abs (y), 1.0f);
        largestStep = juce::jmax (largestStep, std::abs (y - previous));
        previous = y;
    }
    // The curve is steepest at zero, with a slope of 1.5 x 1.313 = 1.97. One step of the sweep can
    // therefore move it by about 0.000197, just inside the limit; a jump anywhere would exceed it.
    EXPECT_LT (largestStep, 2.0e-4f);
}

TEST_F (ZozoridTest, TheFilterIsAnEightKilohertzLowPass)
{
    struct Case
    {
        double rate, hz;
        bool filter;
        double low, high; // dB
    };
    // The 8 kHz row brackets the -3 dB point of the cutoff. The unfiltered 16 kHz row shows that
    // the loss there comes from the low pass and not from the equaliser, and the 22050 Hz rows
    // check that the cutoff follows the sample rate.
    const Case cases[] = {
        { 48000.0, 1000.0, true, -0.1, 0.05 },
        { 48000.0, 8000.0, true, -3.3, -2.7 },
        { 48000.0, 16000.0, true, -100.0, -12.0 },
        { 48000.0, 16000.0, false, -0.1, 0.1 },
        { 22050.0, 1000.0, true, -0.2, 0.05 },
        { 22050.0, 9500.0, true, -100.0, -6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.hz) + (c.filter ? " filtered" : " unfiltered"));
        // The same effect is prepared again for each case, so the switch is set each time too: the
        // unfiltered row would otherwise leave the filter off for the rows after it.
        prepare (fx, c.rate);
        setSwitch (Z::filterMixIndex, c.filter);
        const double level = sineLevel (c.hz, c.rate);
        EXPECT_GE (level, c.low);
        EXPECT_LE (level, c.high);
    }
}

TEST_F (ZozoridTest, BeforeItsFirstPreparationTheAudioPassesUnchanged)
{
    Z fresh; // the low pass switched on, as by default
    // Guards the premise: with the low pass off, unchanged audio would prove little.
    ASSERT_EQ (fresh.getControlParameter (Z::filterMixIndex)->getValue(), 1.0f);
    juce::AudioBuffer<float> buffer (2, 64);
    // Alternating signs make the highest frequency a sample rate can carry, which a working low
    // pass would visibly reduce. Exact equality thus shows that no filtering took place.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (c, i, i % 2 == 0 ? 0.3f : -0.3f);
    const juce::AudioBuffer<float> before (buffer);
    juce::MidiBuffer midi;
    fresh.processBlock_internal (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), before.getSample (c, i));
}

TEST_F (ZozoridTest, AOneChannelBlockIsProcessedOnItsOneChannel)
{
    setSwitch (Z::useLimiterIndex, true);
    Z stereo;
    prepare (stereo, 48000.0);
    stereo.getControlParameter (Z::useLimiterIndex)->updateValue (1.0f, false, 0.0);
    // The fixture's effect gets one-channel blocks and the second effect two-channel ones, with
    // the limiter and this band set alike on both.
    for (auto* z : { &fx, &stereo })
        setUnits (z->equaliser.bandParameter (12), 9.0f);
    juce::AudioBuffer<float> one (1, 512), two (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // A peak of 1.5 goes past the limiter's flat point, so the comparison covers its curve
            // and its ceiling.
            const float x = 1.5f * std::sin (0.05f * (float) (block * 512 + i));
            one.setSample (0, i, x);
            two.setSample (0, i, x);
            // With the right side silent, equal left samples also show that the second channel
            // doesn't influence the first.
            two.setSample (1, i, 0.0f);
        }
        fx.processBlock_internal (one, midi);
        stereo.processBlock_internal (two, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (one.getSample (0, i), two.getSample (0, i));
    }
}

TEST_F (ZozoridTest, ASavedStateBringsBackTheBandsAndTheCompressorsSettings)
{
    setUnits (fx.getControlParameter (Z::firstBandIndex + 3), 7.0f);
    setUnits (fx.getControlParameter (Z::firstBandIndex + 29), -40.0f);
    setUnits (fx.getControlParameter (Z::qIndex), 4.0f);
    setSwitch (Z::useLimiterIndex, true);
    // Set on the compressor itself, so the test also covers a setting that isn't written through
    // Zozorid's own controls.
    setUnits (fx.compressor.param (CompressorProcessor::thresholdIndex), -27.0f);

    juce::ValueTree scene ("scene");
    fx.saveScene (scene);
    // Saving into the same tree twice must replace the embedded effects' entries and not add more,
    // so there are still two children.
    fx.saveScene (scene);
    EXPECT_EQ (scene.getNumChildren(), 2);
    EXPECT_EQ (scene.getChild (0).getType().toString(), fx.equaliser.getPlugID().toString()) << "the equaliser's tree first";
    EXPECT_EQ (scene.getChild (1).getType().toString(), fx.compressor.getPlugID().toString());

    juce::ValueTree parent ("parent");
    fx.saveToTree (parent);
    // A new instance starts with the limiter off and none of the values set above, so matches
    // below can only come from the loaded tree.
    Z restored;
    restored.loadFromTree (parent);
    // The values are read only after the loads of the outer effect and both embedded ones have
    // finished; an assertion stops the test if they don't.
    ASSERT_TRUE (testing_support::waitForLoads (restored, restored.compressor, restored.equaliser));

    EXPECT_NEAR (restored.equaliser.bandParameter (3)->getCurrentValue(), 7.0f, 0.01f);
    EXPECT_NEAR (restored.equaliser.bandParameter (29)->getCurrentValue(), -40.0f, 0.01f);
    EXPECT_NEAR (restored.equaliser.getControlParameter (GraphicEQProcessor::qIndex)->getCurrentValue(), 4.0f, 0.01f);
    EXPECT_EQ (restored.getControlParameter (Z::useLimiterIndex)->getValue(), 1.0f);
    EXPECT_NEAR (restored.compressor.param (CompressorProcessor::thresholdIndex)->getCurrentValue(), -27.0f, 0.01f);
}
