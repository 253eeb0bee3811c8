/*
 * Measures the ring modulator by the spectrum of a 1 kHz tone sent through it, and checks its
 * parameters, scope queue and saved scenes. The fixture prepares two identical instances on one
 * stopped transport; tests change ring, and reference supplies the bare product when a stage is
 * compared. Carrier settings last from one table row to the next, so a discarded run comes before
 * each measured one. Loading a scene finishes asynchronously, so that test waits for the stages
 * and pumps messages before it looks at the result.
 */
#include "effects/modulation/RingMod.h"

#include "ModulationTestSupport.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modulation_test;

namespace
{
class RingModTest : public ::testing::Test
{
protected:
    RingModTest()
    {
        transport.position.setIsPlaying (false);
        // Both instances get the same calls in the same order, so their carriers stay in step as
        // long as they process the same number of samples at the same rate.
        for (auto* fx : { &ring, &reference })
        {
            fx->setPlayHead (&transport);
            fx->prepareToPlay (rate, 512);
        }
    }

    /** The carrier's rate as a note: 0..24 semitones above middle C. */
    static void carrierNote (RingModProcessor& fx, float semitones)
    {
        auto* vo = fx.param (RingModProcessor::freqIndex)->getValueObject();
        // The range has to be in place before the value is set, because set() normalises the value
        // through it.
        vo->setQProps (QuantizeType::Pitch, juce::NormalisableRange<float> (0.0f, 24.0f), 0);
        vo->setPitchQuant (MusicalScales::semis);
        set (*fx.param (RingModProcessor::freqIndex), semitones);
    }

    // One period is exactly 48 samples, so a run of whole periods can be followed by another
    // without a jump in phase.
    static float tone (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate); }

    static constexpr double rate = 48000.0;
    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    EffectInstance<RingModProcessor> ring, reference;
};
} // namespace

TEST (RingModFactory, BuildsType32WithItsNineteenParameters)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (32));
    auto* fx = dynamic_cast<RingModProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "RingMod");
    ASSERT_EQ (fx->getNumRegisteredParams(), RingModProcessor::numParameters);
    // The order is that of the parameter indices, and the loop below runs to numParameters, so a
    // new parameter needs its ID here at the same position.
    const char* ids[] = { "intPlugEnabled", "Mix", "Freq", "Warp", "Phase", "Tone", "Tone Depth",
                          "Flanger Enable", "Flanger Mix", "Flanger F", "Flanger Feedback",
                          "Chorus Enable", "Chorus Mix", "Chorus F", "Chorus Depth",
                          "Filter Enable", "Filter Mix", "Filter F", "Filter Res" };
    for (int i = 0; i < RingModProcessor::numParameters; ++i)
        EXPECT_EQ (fx->param (i)->paramID, ids[i]) << i;
    struct Row
    {
        int index;
        float value;
    };
    // The three stages are off by default, so an untouched instance gives the plain product of
    // input and carrier.
    const Row values[] = { { RingModProcessor::freqIndex, 1.0f }, { RingModProcessor::flangerEnableIndex, 0.0f }, { RingModProcessor::flangerFeedbackIndex, 10.0f }, { RingModProcessor::chorusEnableIndex, 0.0f }, { RingModProcessor::chorusDepthIndex, 66.0f }, { RingModProcessor::filterEnableIndex, 0.0f }, { RingModProcessor::filterResIndex, 1.2f }, { RingModProcessor::flangerMixIndex, 100.0f } };
    for (const auto& r : values)
        EXPECT_NEAR (fx->param (r.index)->getCurrentValue(), r.value, 1e-3f) << r.index;
    EXPECT_EQ (fx->param (RingModProcessor::freqIndex)->getLabel(), "meas");
    EXPECT_EQ (fx->carrier.getControlParameter (1)->getLabel(), "dB");
}

TEST_F (RingModTest, CarrierFrequencyAndSidebands)
{
    // A 1 kHz tone times a sine carrier of 0.708 at fc: two sidebands at 1000 -/+ fc of
    // 0.5 x 0.708 / 2 each, and no 1 kHz left; the right channel's carrier is negated.
    struct Row
    {
        const char* what;
        float semitones; // of the carrier above middle C; < 0: a rate in Hz instead
        float hz;
        double carrier;
    };
    // A negative semitone count selects the Hz column; in the note rows that column is unused.
    // Nine semitones above middle C is 440 Hz, twelve is its octave at 523.25 Hz.
    const Row rows[] = {
        { "5 Hz", -1.0f, 5.0f, 5.0 },
        { "10 Hz", -1.0f, 10.0f, 10.0 },
        { "A 440", 9.0f, 0.0f, 440.0 },
        { "C 523", 12.0f, 0.0f, 523.2511 },
    };
    for (const auto& r : rows)
    {
        if (r.semitones < 0.0f)
            rateInHz (*ring.param (RingModProcessor::freqIndex), r.hz);
        else
            carrierNote (ring, r.semitones);
        // This run is thrown away so that the change of carrier has settled. It holds 500 whole
        // periods of the tone, so the measured run carries on in phase.
        runSignal (ring, 2, rate, 0.5, 512, [] (int, int i) { return tone (i); });
        const auto out = runSignal (ring, 2, rate, 2.0, 512, [] (int, int i) { return tone (i); });
        const float* left = out.getReadPointer (0);
        const int n = out.getNumSamples();
        // This comes to 0.177. For the 5 Hz row it is expected at 995 and 1005 Hz; two seconds
        // under a Hann window separate components more than about 1 Hz apart, so the sidebands do
        // not leak into the 1 kHz reading.
        const double sideband = 0.5 * 0.70795 / 2.0;
        EXPECT_NEAR (toneAmplitude (left, n, rate, 1000.0 - r.carrier), sideband, 0.1 * sideband) << r.what;
        EXPECT_NEAR (toneAmplitude (left, n, rate, 1000.0 + r.carrier), sideband, 0.1 * sideband) << r.what;
        EXPECT_LT (toneAmplitude (left, n, rate, 1000.0), 0.01) << r.what;
        // Steps of 17 share no factor with the tone's 48-sample period, so the comparison visits
        // all of its phases.
        for (int i = 0; i < n; i += 17)
            ASSERT_NEAR (out.getSample (1, i), -left[i], 1e-5f) << r.what;
    }
}

TEST_F (RingModTest, CarrierAmplitudeInDecibels)
{
    rateInHz (*ring.param (RingModProcessor::freqIndex), 10.0f);
    for (const float db : { 0.0f, -20.0f, -80.0f })
    {
        set (*ring.carrier.getControlParameter (1), db);
        runSignal (ring, 2, rate, 0.3, 512, [] (int, int i) { return tone (i); });
        const auto out = runSignal (ring, 2, rate, 1.0, 512, [] (int, int i) { return tone (i); });
        // 0 dB gives 0.177, -20 dB 0.0177 and -80 dB 0.0000177. At the lowest level 10 % would be
        // less than 2e-6, so the added 1e-5 sets the tolerance there.
        const double expected = 0.5 * 0.70795 / 2.0 * std::pow (10.0, db / 20.0);
        EXPECT_NEAR (toneAmplitude (out.getReadPointer (0), out.getNumSamples(), rate, 1010.0), expected, 0.1 * expected + 1e-5) << db;
    }
}

TEST_F (RingModTest, OnlyTheChorusStageAtFullMixGivesTheChorusOfTheProduct)
{
    // Both carriers need the same rate, since the output of ring is compared sample by sample with
    // the product from reference.
    for (auto* fx : { &ring, &reference })
        rateInHz (*fx->param (RingModProcessor::freqIndex), 7.0f);
    set (*ring.param (RingModProcessor::chorusEnableIndex), 1.0f);
    set (*ring.param (RingModProcessor::chorusMixIndex), 100.0f);
    set (*ring.param (RingModProcessor::chorusDepthIndex), 0.0f); // a steady 25 ms

    const auto out = runSignal (ring, 2, rate, 1.5, 512, [] (int, int i) { return tone (i); });
    const auto product = runSignal (reference, 2, rate, 1.5, 512, [] (int, int i) { return tone (i); });
    // Mixed by the stage's own output node at its centre pan: 0.708 on each channel.
    const int Di = 1200;
    const float node = 0.70795f;
    // Starting at one second leaves the stage time to settle and keeps i - Di inside the buffer.
    // The overall gain on the two summed products is 0.708 x 0.7, about 0.496.
    for (int c = 0; c < 2; ++c)
        for (int i = (int) rate; i < out.getNumSamples(); i += 7)
            ASSERT_NEAR (out.getSample (c, i), node * 0.7f * (product.getSample (c, i) + product.getSample (c, i - Di)), 2e-4f)
                << "channel " << c << " sample " << i;
}

TEST_F (RingModTest, MonoBlocksModulateChannelZero)
{
    rateInHz (*ring.param (RingModProcessor::freqIndex), 10.0f);
    set (*ring.param (RingModProcessor::filterEnableIndex), 1.0f);
    // The signal passes two factors of 0.708, the carrier's and the node's, so the sideband is
    // expected at about 0.125.
    const auto out = runSignal (ring, 1, rate, 1.0, 300, [] (int, int i) { return tone (i); });
    // The filter stage (8 kHz low-pass) passes the sideband; its node's centre pan gives 0.708.
    EXPECT_NEAR (toneAmplitude (out.getReadPointer (0), out.getNumSamples(), rate, 1010.0), 0.70795 * 0.5 * 0.70795 / 2.0, 0.01);
}

TEST_F (RingModTest, ScopeGetsOneValuePerSixteenSamplesWhateverTheBlocks)
{
    struct Row
    {
        int block, total, values;
    };
    // The count is the total divided by 16, rounded up: 1603 / 16 = 100.2 gives 101. Counting
    // afresh in every block of 7 would give one value per block, 229 in all, so the position has
    // to carry over between blocks.
    const Row rows[] = { { 512, 4096, 256 }, { 7, 1603, 101 }, { 1, 480, 30 }, { 100, 1000, 63 } };
    float sink[512];
    for (const auto& r : rows)
    {
        // A fresh instance for each row starts with an empty queue and a new count.
        EffectInstance<RingModProcessor> fx;
        fx.setPlayHead (&transport);
        fx.prepareToPlay (rate, 512);
        // runSignal truncates seconds times rate, so a rounding error could drop one sample. The
        // expected counts would still hold: 1602 samples give 101 values as well.
        runSignal (fx, 2, rate, r.total / rate, r.block, [] (int, int i) { return tone (i); });
        EXPECT_EQ (fx.scopeQueue.readFrom (sink, 512), r.values) << "blocks of " << r.block;
    }
}

TEST_F (RingModTest, ARestoredSceneKeepsTheStagesRateBlocks)
{
    // "Flanger F" saved in Hz comes back in Hz with the unquantised range; "Chorus F" stays in
    // bars with the beat range.
    rateInHz (*ring.param (RingModProcessor::flangerFreqIndex), 3.0f);
    set (*ring.param (RingModProcessor::chorusFreqIndex), 0.5f);
    juce::ValueTree scene ("scene");
    ring.saveScene (scene);
    // The children are read by position, so their order in the scene matters as well as their
    // number.
    ASSERT_GE (scene.getNumChildren(), 4);
    EXPECT_EQ (scene.getChild (0).getType().toString(), "AutoFilter");
    EXPECT_EQ (scene.getChild (3).getType().toString(), "LFO");

    EffectInstance<RingModProcessor> restored;
    restored.loadScene (scene);
    // Each stage applies its state on its own load-save thread, started from the message thread.
    ASSERT_TRUE (testing_support::waitForLoads (restored.flangerStage, restored.chorusStage));
    // The result of this wait is not checked here; if the label never changes, the units
    // comparison below fails.
    testing_support::waitFor ([&] { return restored.param (RingModProcessor::flangerFreqIndex)->getLabel() == "Hz"; });
    testing_support::pumpMessages (50);
    struct Row
    {
        int index;
        const char* units;
        float value, start, end;
    };
    // The value 3 lies beyond 2, the end of the beat range in the second row, so units, value and
    // range are compared together for each stage.
    const Row rows[] = { { RingModProcessor::flangerFreqIndex, "Hz", 3.0f, 0.1f, 10.0f },
                         { RingModProcessor::chorusFreqIndex, "meas", 0.5f, 0.125f, 2.0f } };
    for (const auto& r : rows)
    {
        auto* q = restored.param (r.index);
        EXPECT_EQ (q->getLabel(), r.units) << r.index;
        EXPECT_NEAR (q->getCurrentValue(), r.value, 1e-3f) << r.index;
        const auto range = q->getValueObject()->getCurrentRange();
        EXPECT_NEAR (range.start, r.start, 1e-4f) << r.index;
        EXPECT_NEAR (range.end, r.end, 1e-4f) << r.index;
    }
}
