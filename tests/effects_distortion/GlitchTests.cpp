#include "effects/distortion/Glitch.h"

#include "StutterTestSupport.h"

#include "support/ParameterTable.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace stutter_test;

namespace
{
/** A glitch on a 120 bpm 4/4 transport (a measure of 96000 samples, a step of 6000) with the
    filter out of the repeats' path and the dry signal at -80 dB, so that the output is the
    repeats (times the centre pan's gain) plus 1e-4 of the input. */
class GlitchTest : public ::testing::Test
{
protected:
    GlitchTest()
    {
        set (*fx.param (GlitchProcessor::filterEnabledIndex), 0.0f);
        set (*fx.param (GlitchProcessor::dryIndex), -80.0f);
        set (*fx.param (GlitchProcessor::lengthIndex), 0.0625f);
        set (*fx.param (GlitchProcessor::repeatsIndex), 1.0f);
        fx.sequencer.setSeed (1234);
        fx.random.setSeed (99);
    }

    /** The gain of the wet signal's output node at the centre. */
    float panGain() const { return AudioNode::targetGains (fx.node.volumeParam->getValueObject()->getValue(), 0.5f, false, 1.0f).first; }

    void chances (std::initializer_list<float> values)
    {
        int q = 0;
        for (float v : values)
            fx.sequencer.setChance (q++, v);
    }

    testing_support::TestPlatform platform;
    EffectInstance<GlitchProcessor> fx;
    TransportRun host { fx };
};

/** The input's own part of the output at -80 dB dry. */
constexpr float dryPart = 1.0e-4f;
} // namespace

TEST (GlitchFactory, BuildsType11WithItsNineteenParameters)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (11));
    auto* fx = dynamic_cast<GlitchProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Glitch Machine");
    ASSERT_EQ (fx->getNumRegisteredParams(), GlitchProcessor::numParameters);

    using G = GlitchProcessor;
    testing_support::expectParameters (*fx,
                                       {
                                           { G::dryIndex, nullptr, "Dry", "dB", 0.0f, -80.0f, 0.0f },
                                           { G::wetIndex, nullptr, "Wet", "dB", 0.0f, -80.0f, 0.0f },
                                           { G::lengthIndex, nullptr, "Length", "meas", 0.5f, 0.015625f, 1.0f },
                                           { G::repeatsIndex, nullptr, "Repeats", "", 8.0f, 1.0f, 16.0f },
                                           { G::decayIndex, nullptr, "Decay", "dB", 0.2f, 0.0f, 3.0f },
                                           { G::reverseIndex, nullptr, "Reverse Chance", "%", 0.0f, 0.0f, 100.0f },
                                           { G::pitchChanceIndex, nullptr, "Pitch Chance", "%", 0.0f, 0.0f, 100.0f },
                                           { G::pitchShiftIndex, nullptr, "Pitch Shift", "semis", 0.0f, -12.0f, 12.0f },
                                           { G::pitchRampIndex, nullptr, "Pitch Ramp", "%", 50.0f, 0.0f, 100.0f },
                                       },
                                       1e-4f);
    // 0.2 measure at mid-travel of the length; -16.5 dB at mid-travel of the levels.
    EXPECT_NEAR (fx->param (GlitchProcessor::lengthIndex)->convertFrom0to1 (0.5f), 0.2f, 0.02f);
    EXPECT_NEAR (fx->param (GlitchProcessor::dryIndex)->convertFrom0to1 (0.5f), -16.5f, 0.5f);
    // The proxies share the filter's values; the slot's own mix is left at 100 %.
    const char* filterNames[] = { "Filter Enabled", "Filter Mix", "Filter Freq", "Filter Res", "Filter LFO F", "Filter LFO %", "Filter Warp", "Filter Phase" };
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ (fx->param (GlitchProcessor::filterEnabledIndex + j)->getName (100), filterNames[j]);
        EXPECT_EQ (fx->param (GlitchProcessor::filterEnabledIndex + j)->getValueObject(), fx->filter.params[j]->getValueObject());
    }
    EXPECT_EQ (fx->param (GlitchProcessor::panIndex)->getValueObject(), fx->node.panParam->getValueObject());
    EXPECT_EQ (fx->mixParam.getCurrentValue(), 100.0f);
    EXPECT_EQ (fx->getLatencySamples(), 0);
}

TEST_F (GlitchTest, SlicesFollowTheSeededChanceTable)
{
    // Each step's end draws once from the sequencer; a step that fires repeats itself (1/16
    // measure, once) during the next step. The same seed gives the same draws here.
    const float table[16] = { 1.0f, 0.0f, 0.5f, 0.3f, 0.9f, 0.0f, 1.0f, 0.2f, 0.5f, 0.5f, 0.7f, 0.1f, 0.0f, 1.0f, 0.4f, 0.6f };
    for (int q = 0; q < 16; ++q)
        fx.sequencer.setChance (q, table[q]);
    juce::Random draws (1234);

    const auto out = host.run (2 * 96000 + 6000, measureRamp);
    int fired = 0;
    for (int k = 0; k < 32; ++k)
    {
        const int q = k % 16;
        const bool fires = table[q] > draws.nextFloat();
        fired += fires ? 1 : 0;
        // Halfway through the next step: the slice of step q, two samples on.
        const int at = 6000 * (k + 1) + 3000;
        const float input = measureRamp (0, at);
        const float expected = fires ? panGain() * measureRamp (0, q * 6000 + 3002) : 0.0f;
        EXPECT_NEAR (out.getSample (0, at) - dryPart * input, expected, 2e-5f) << "boundary " << k << (fires ? " fires" : " stays");
        EXPECT_NEAR (out.getSample (1, at) - dryPart * input, expected, 2e-5f);
    }
    EXPECT_GT (fired, 10);
    EXPECT_LT (fired, 30);
}

TEST_F (GlitchTest, RepeatsDecayPassByPass)
{
    // A chance of 1 on step 2 of every measure; a constant input shows each pass's gain.
    chances ({ 0.0f, 0.0f, 1.0f });
    set (*fx.param (GlitchProcessor::decayIndex), 3.0f);
    struct Row
    {
        int repeats;
        float passDb[5]; // -200: silent
    };
    const Row rows[] = {
        { 1, { 0.0f, -200.0f, -200.0f, -200.0f, -200.0f } },
        { 3, { 0.0f, -3.0f, -6.0f, -200.0f, -200.0f } },
        { 5, { 0.0f, -3.0f, -6.0f, -9.0f, -12.0f } },
    };
    auto dc = [] (int, int) { return 0.5f; };
    for (const auto& r : rows)
    {
        set (*fx.param (GlitchProcessor::repeatsIndex), (float) r.repeats);
        host.run (96000 - host.now % 96000, dc); // to the start of a measure
        const auto out = host.run (96000, dc);
        for (int pass = 0; pass < 5; ++pass)
        {
            const float expected = r.passDb[pass] < -100.0f ? 0.0f : 0.5f * panGain() * std::pow (10.0f, r.passDb[pass] / 20.0f);
            EXPECT_NEAR (out.getSample (0, 18000 + pass * 6000 + 3000) - dryPart * 0.5f, expected, 2e-5f) << r.repeats << " repeats, pass " << pass;
        }
    }
}

TEST_F (GlitchTest, ReverseAndPitchDraws)
{
    // With chances of 100 % every repeat is drawn backwards or transposed. The ramp input shows
    // the recorded position each output sample reads.
    chances ({ 0.0f, 0.0f, 0.0f, 0.0f, 1.0f });
    set (*fx.param (GlitchProcessor::repeatsIndex), 3.0f);
    set (*fx.param (GlitchProcessor::decayIndex), 0.0f);
    set (*fx.param (GlitchProcessor::pitchRampIndex), 0.0f);
    struct Row
    {
        float reverse, pitch, semitones;
        float rate;       // the recorded samples a output sample moves
        int sliceSamples; // of recording a pass covers
    };
    const Row rows[] = {
        { 0.0f, 0.0f, 0.0f, 1.0f, 6000 },
        { 100.0f, 0.0f, 0.0f, -1.0f, 6000 },
        { 0.0f, 100.0f, 12.0f, 2.0f, 12000 },
        { 100.0f, 100.0f, -12.0f, -0.5f, 3000 },
        { 0.0f, 100.0f, 7.0f, 1.4983071f, 8989 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.rate);
        set (*fx.param (GlitchProcessor::reverseIndex), r.reverse);
        set (*fx.param (GlitchProcessor::pitchChanceIndex), r.pitch);
        set (*fx.param (GlitchProcessor::pitchShiftIndex), r.semitones);
        host.run (96000 - host.now % 96000 + 96000, measureRamp);
        const auto out = host.run (48000, measureRamp);
        EXPECT_EQ (fx.getSliceStart(), 24000);
        EXPECT_EQ ((fx.getSliceEnd() - fx.getSliceStart() + 96000) % 96000, r.sliceSamples);
        EXPECT_FLOAT_EQ (fx.getPlaybackRate(), r.rate);
        // The slope of the repeats in each of the three passes: rate / 96000 per sample.
        for (int pass = 0; pass < 3; ++pass)
        {
            const int a = 30000 + pass * 6000 + 1000, b = a + 2000;
            const float slope = (out.getSample (0, b) - out.getSample (0, a)) / 2000.0f;
            EXPECT_NEAR (slope * 96000.0f / panGain(), r.rate, 0.01f) << "pass " << pass;
        }
    }
}

TEST_F (GlitchTest, PitchRampGlidesBackTowardsTheOriginalSpeed)
{
    // +12 semitones, fully ramped: each block moves the rate by 2 % of the way to 1.
    chances ({ 0.0f, 0.0f, 0.0f, 0.0f, 1.0f });
    set (*fx.param (GlitchProcessor::repeatsIndex), 16.0f);
    set (*fx.param (GlitchProcessor::pitchChanceIndex), 100.0f);
    set (*fx.param (GlitchProcessor::pitchShiftIndex), 12.0f);
    set (*fx.param (GlitchProcessor::pitchRampIndex), 100.0f);
    host.run (96000 + 30000, measureRamp); // the repeat began on the block's last sample
    float rate = 2.0f - 0.02f * 479.0f / 480.0f;
    for (int block = 0; block < 10; ++block)
    {
        host.run (480, measureRamp);
        rate = rate + (1.0f - rate) * 0.02f * 479.0f / 480.0f;
        EXPECT_NEAR (fx.getPlaybackRate(), rate, 2e-3f) << "block " << block;
    }
}

TEST_F (GlitchTest, NoChanceNoRepeatAndTheTail)
{
    // All chances 0: only the dry signal, whatever the other draws would say.
    set (*fx.param (GlitchProcessor::reverseIndex), 100.0f);
    set (*fx.param (GlitchProcessor::pitchChanceIndex), 100.0f);
    const auto out = host.run (96000, measureRamp);
    for (int i = 1000; i < 96000; i += 997)
        ASSERT_NEAR (out.getSample (0, i), dryPart * measureRamp (0, i), 1e-6f) << i;

    // Half a measure, 8 repeats: 48000 x 8 / 48000 = 8 s of tail.
    chances ({ 1.0f });
    set (*fx.param (GlitchProcessor::lengthIndex), 0.5f);
    set (*fx.param (GlitchProcessor::repeatsIndex), 8.0f);
    host.run (9600, measureRamp);
    EXPECT_NEAR (fx.getTailLengthSeconds(), 8.0, 1e-6);
}

TEST_F (GlitchTest, TempoChangeClearsTheRecording)
{
    chances ({ 0.0f, 0.0f, 1.0f });
    set (*fx.param (GlitchProcessor::repeatsIndex), 16.0f);
    host.run (96000 + 18000 + 480, measureRamp); // a repeat of step 2 has begun
    ASSERT_EQ (fx.sequencer.currentStep.load(), 2);
    host.transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    const auto out = host.run (4800, [] (int, int) { return 0.0f; });
    EXPECT_EQ (fx.getMeasureRing()->length.load(), 72000);
    // The repeat plays on, from a silent recording.
    EXPECT_EQ (fx.sequencer.currentStep.load(), 2);
    const auto range = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (0, 480), 4320);
    EXPECT_EQ (range.getStart(), 0.0f);
    EXPECT_EQ (range.getEnd(), 0.0f);
}

TEST (GlitchHostile, LongBlocksTempoZeroAndMonoStayFiniteWithMetersInRange)
{
    struct Row
    {
        const char* what;
        bool signature;
        double bpm;
        int channels, block;
    };
    const Row rows[] = {
        { "capture block longer than the measure", false, 120.0, 2, 65536 },
        { "tempo of zero", true, 0.0, 2, 512 },
        { "mono", true, 120.0, 1, 512 },
        { "half-second blocks", true, 120.0, 2, 24000 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        testing_support::TestPlatform p;
        EffectInstance<GlitchProcessor> fx;
        CustomPlayHead transport;
        if (r.signature)
            transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        else
            transport.position.setTimeSignature ({});
        transport.position.setBpm (r.bpm);
        fx.setPlayHead (&transport);
        fx.prepareToPlay (48000.0, r.block);
        for (int q = 0; q < 16; ++q)
            fx.sequencer.setChance (q, 0.7f);
        set (*fx.param (GlitchProcessor::pitchChanceIndex), 50.0f);
        set (*fx.param (GlitchProcessor::pitchShiftIndex), 12.0f);
        set (*fx.param (GlitchProcessor::reverseIndex), 50.0f);

        juce::AudioBuffer<float> b (r.channels, r.block);
        juce::MidiBuffer midi;
        double ppq = 0.0;
        for (int k = 0; k < 12; ++k)
        {
            for (int c = 0; c < r.channels; ++c)
                for (int i = 0; i < r.block; ++i)
                    b.setSample (c, i, 0.9f * (float) std::sin (0.01 * (k * r.block + i) + c));
            transport.position.setPpqPosition (ppq);
            ppq += r.block / 24000.0;
            fx.processBlock_internal (b, midi);
            const auto range = juce::FloatVectorOperations::findMinAndMax (b.getReadPointer (0), r.block);
            ASSERT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
            ASSERT_LT (juce::jmax (-range.getStart(), range.getEnd()), 4.0f);
            for (float level : { fx.dryLevels[0], fx.dryLevels[1], fx.wetLevels[0], fx.wetLevels[1] })
            {
                ASSERT_GE (level, 0.0f);
                ASSERT_LE (level, 1.0f);
            }
        }
    }
}

TEST_F (GlitchTest, ASliceEndingAtTheRingsEndStillEnds)
{
    // Step 15 of 1/32 measure at twice the speed ends exactly at the end of the recording; the
    // gliding rate steps over the end at a fraction. The repeat ends after its pass.
    for (int q = 0; q < 16; ++q)
        fx.sequencer.setChance (q, q == 15 ? 1.0f : 0.0f);
    set (*fx.param (GlitchProcessor::lengthIndex), 0.03125f);
    set (*fx.param (GlitchProcessor::pitchChanceIndex), 100.0f);
    set (*fx.param (GlitchProcessor::pitchShiftIndex), 12.0f);
    set (*fx.param (GlitchProcessor::pitchRampIndex), 100.0f);
    auto dc = [] (int, int) { return 0.5f; };
    host.run (96000 + 96000, dc);
    EXPECT_EQ (fx.getSliceStart(), 90000);
    EXPECT_EQ (fx.getSliceEnd(), 0);
    const auto out = host.run (9600, dc);
    EXPECT_EQ (fx.sequencer.currentStep.load(), -1);
    const auto range = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (0, 4800), 4800);
    EXPECT_NEAR (range.getEnd(), dryPart * 0.5f, 1e-6f);
}

TEST_F (GlitchTest, TheFilterSwitchAndMixShapeTheRepeats)
{
    // A constant input repeated from step 2: the band-pass (its centre far above) takes the
    // constant out; "Filter Mix" blends the filtered repeats with the unfiltered ones.
    chances ({ 0.0f, 0.0f, 1.0f });
    set (*fx.param (GlitchProcessor::repeatsIndex), 3.0f);
    set (*fx.param (GlitchProcessor::decayIndex), 0.0f);
    struct Row
    {
        float enabled, mix;
        float share; // of the unfiltered repeat
    };
    const Row rows[] = { { 0.0f, 100.0f, 1.0f }, { 1.0f, 100.0f, 0.0f }, { 1.0f, 50.0f, 0.5f }, { 0.0f, 50.0f, 1.0f } };
    auto dc = [] (int, int) { return 0.5f; };
    for (const auto& r : rows)
    {
        set (*fx.param (GlitchProcessor::filterEnabledIndex), r.enabled);
        set (*fx.param (GlitchProcessor::filterMixIndex), r.mix);
        host.run (96000 - host.now % 96000, dc);
        const auto out = host.run (36000, dc);
        // Late in the second pass, once the filter has settled.
        EXPECT_NEAR (out.getSample (0, 29000) - dryPart * 0.5f, r.share * 0.5f * panGain(), 0.01f) << r.enabled << ", " << r.mix;
    }
}

TEST (GlitchScene, ChancesAndFilterComeBackAndTheShapesStay)
{
    testing_support::TestPlatform platform;
    EffectInstance<GlitchProcessor> source;
    for (int q = 0; q < 16; ++q)
        source.sequencer.setChance (q, (float) q / 16.0f);
    set (*source.filter.params[3], 1.5f); // the filter's resonance
    juce::ValueTree scene ("scene");
    source.saveScene (scene);
    source.saveScene (scene); // saving again replaces the filter's node
    EXPECT_EQ (scene.getNumChildren(), 1);
    EXPECT_DOUBLE_EQ ((double) scene.getProperty ("prob8"), 0.5);

    EffectInstance<GlitchProcessor> copy;
    copy.loadScene (scene);
    for (int q = 0; q < 16; ++q)
        EXPECT_FLOAT_EQ (copy.sequencer.getChance (q), (float) q / 16.0f) << q;
    // The filter applies its state on its own load-save thread.
    testing_support::waitFor ([&] { return std::abs (copy.filter.params[3]->getCurrentValue() - 1.5f) <= 1e-4f; });
    EXPECT_NEAR (copy.filter.params[3]->getCurrentValue(), 1.5f, 1e-4f);
    auto* length = copy.param (GlitchProcessor::lengthIndex);
    EXPECT_EQ (length->getLabel(), "meas");
    EXPECT_EQ (length->displayFormat, "1/");
    EXPECT_NEAR (length->convertFrom0to1 (0.5f), 0.2f, 0.02f);
    EXPECT_EQ (copy.param (GlitchProcessor::pitchShiftIndex)->getLabel(), "semis");
    EXPECT_TRUE (copy.param (GlitchProcessor::repeatsIndex)->getValueObject()->isInteger);
}
