/*
 * Checks a tremolo effect by feeding it a constant 1, so that the output samples are the gain
 * curve itself. Extremes of that curve give the modulation depth and its zero crossings give the
 * rate. The fixture owns a stopped transport and a prepared processor; the test of host lock
 * starts the transport and moves its position by hand, block after block. A separate factory test
 * builds the effect by its type number and checks that its depth and rate parameters share the
 * LFO's value objects.
 */
#include "effects/modulation/Tremolo.h"

#include "ModulationTestSupport.h"
#include "support/ParameterTable.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modulation_test;

namespace
{
class TremoloTest : public ::testing::Test
{
protected:
    TremoloTest()
    {
        // The spec, the stopped transport and the play head are all in place before prepareToPlay,
        // so that preparation already sees the rate, block size and host state the tests rely on.
        fx.sharedData->setProcessingSpec (rate, 512);
        transport.position.setIsPlaying (false);
        fx.setPlayHead (&transport);
        fx.prepareToPlay (rate, 512);
    }

    /** The gain over `seconds` after a settling second: the output for a constant 1 in. */
    juce::AudioBuffer<float> gainCurve (double seconds, int channels = 2)
    {
        // This first run is thrown away. It works on the same fx, so the second call goes on from
        // a settled state and a parameter change made just before does not show up in the measured
        // minimum and maximum.
        runSignal (fx, channels, rate, 1.0, 512, [] (int, int) { return 1.0f; });
        return runSignal (fx, channels, rate, seconds, 512, [] (int, int) { return 1.0f; });
    }

    static constexpr double rate = 48000.0;
    // Members are built in this order and destroyed in reverse, so the platform and the transport,
    // whose address fx is given, both outlive the processor.
    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    EffectInstance<TremoloProcessor> fx;
};
} // namespace

TEST (TremoloFactory, BuildsType34WithItsFourParameters)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (34));
    auto* fx = dynamic_cast<TremoloProcessor*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Tremolo");
    ASSERT_EQ (fx->getNumRegisteredParams(), TremoloProcessor::numParameters);

    testing_support::expectParameters (*fx,
                                       {
                                           { TremoloProcessor::mixIndex, "Mix", "Mix", "%", 100.0f },
                                           { TremoloProcessor::depthIndex, "Amp", "Depth", "%", 8.0f },
                                           // A tenth of a bar, moved by the beat rule ("common") to the nearest length it offers.
                                           { TremoloProcessor::freqIndex, "Freq", "Freq", "meas", 0.125f },
                                           { TremoloProcessor::skewIndex, "Warp", "Skew", "%", 0.0f },
                                       },
                                       1e-3f);
    // The depth and rate are the LFO's own values.
    EXPECT_EQ (fx->param (TremoloProcessor::depthIndex)->getValueObject(), fx->lfo.getControlParameter (1)->getValueObject());
    // The addresses are compared, not the values: a copy holding the same number would fail.
    EXPECT_EQ (fx->param (TremoloProcessor::freqIndex)->getValueObject(), fx->lfo.getControlParameter (0)->getValueObject());
    EXPECT_EQ (fx->getLatencySamples(), 0);
}

TEST_F (TremoloTest, GainEnvelopeAtSeveralDepthsFollowsTheLaw)
{
    // g = 0.5 (1 - D + 0.708 D w): min and max over whole cycles of a 4 Hz sine LFO.
    rateInHz (*fx.param (TremoloProcessor::freqIndex), 4.0f);
    struct Row
    {
        float depth;
        float low, high;
    };
    // At depth 8, D is 0.08 and the swing is 0.708 * 0.08 = 0.0566, so the gain runs from 0.5 *
    // (0.92 - 0.0566) = 0.4317 to 0.5 * (0.92 + 0.0566) = 0.4883. The minimum reaches zero where 1
    // = 1.708 D, near 58.5 %; deeper settings turn the signal's sign.
    const Row rows[] = {
        { 0.0f, 0.5f, 0.5f },
        { 8.0f, 0.4317f, 0.4883f },
        { 50.0f, 0.0730f, 0.4270f },
        { 58.5f, 0.0001f, 0.4142f },
        { 80.0f, -0.1832f, 0.3832f },
        { 100.0f, -0.3540f, 0.3540f },
    };
    for (const auto& r : rows)
    {
        set (*fx.param (TremoloProcessor::depthIndex), r.depth);
        // One second holds four whole cycles at 4 Hz, so both extremes occur whatever phase the
        // LFO starts from.
        const auto out = gainCurve (1.0);
        for (int c = 0; c < 2; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (c), out.getNumSamples());
            EXPECT_NEAR (range.getStart(), r.low, 2e-3f) << "depth " << r.depth << " channel " << c;
            EXPECT_NEAR (range.getEnd(), r.high, 2e-3f) << "depth " << r.depth << " channel " << c;
        }
        // Both channels are modulated alike (the stereo switch is off).
        for (int i = 0; i < out.getNumSamples(); i += 97)
            ASSERT_FLOAT_EQ (out.getSample (0, i), out.getSample (1, i));
    }
}

TEST_F (TremoloTest, RateInHzGivesThatManyCyclesPerSecond)
{
    // At full depth the constant part 1 - D vanishes and the gain swings evenly around zero, which
    // gives two sign changes per cycle to count.
    set (*fx.param (TremoloProcessor::depthIndex), 100.0f);
    for (const float hz : { 1.0f, 3.0f, 7.5f })
    {
        rateInHz (*fx.param (TremoloProcessor::freqIndex), hz);
        const auto out = gainCurve (2.0, 1);
        int crossings = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            crossings += (out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f);
        // Two crossings per cycle over two seconds make the divisor 4: 3 Hz gives about 12
        // crossings. One crossing more or less at the ends shifts the result by 0.25, just inside
        // the tolerance.
        EXPECT_NEAR (crossings / 4.0, hz, 0.3) << hz << " Hz";
    }
}

TEST_F (TremoloTest, LockedToTheHostBarWhilePlaying)
{
    // 4/4 at 120 bpm, 0.25 bar per cycle: 2 Hz, and every bar starts at the same phase.
    set (*fx.param (TremoloProcessor::depthIndex), 100.0f);
    set (*fx.param (TremoloProcessor::freqIndex), 0.25f);
    ASSERT_EQ (fx.param (TremoloProcessor::freqIndex)->getLabel(), "meas");
    transport.position.setBpm (120.0);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    transport.position.setIsPlaying (true);

    // 192000 samples are exactly 400 blocks of 480, so the last copy ends at the end of the
    // buffer.
    const int block = 480, total = (int) (4 * rate);
    juce::AudioBuffer<float> out (1, total), b (1, block);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += block)
    {
        // 120 bpm is two quarter notes per second, so sample 48000 is at position 2.0. It must be
        // set before each block, since nothing else moves this transport.
        transport.position.setPpqPosition (pos / rate * 2.0);
        for (int i = 0; i < block; ++i)
            b.setSample (0, i, 1.0f);
        // The block is processed in place, which is why it is refilled with ones on every pass.
        fx.processBlock (b, midi);
        out.copyFrom (0, pos, b, 0, 0, block);
    }
    int crossings = 0;
    // Counting starts after the first second, leaving three: 12 crossings / 3 seconds / 2 per
    // cycle = 2 Hz.
    for (int i = (int) rate + 1; i < total; ++i)
        crossings += (out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f);
    EXPECT_NEAR (crossings / 3.0 / 2.0, 2.0, 0.2);

    // Bars 2 and 3 start with the same gain.
    EXPECT_NEAR (out.getSample (0, (int) (2 * rate) + 10), out.getSample (0, (int) (3 * rate) + 10), 0.02f);
}

TEST_F (TremoloTest, MonoBlocksAndLongBlocksAreModulated)
{
    rateInHz (*fx.param (TremoloProcessor::freqIndex), 2.0f);
    // With no depth the gain is 0.5 at any LFO phase, so 0.8 must come out as 0.4 however the
    // signal is cut up, from single samples to blocks far longer than the 512 prepared for.
    set (*fx.param (TremoloProcessor::depthIndex), 0.0f);
    for (const int block : { 1, 37, 512, 5000 })
    {
        const auto out = runSignal (fx, 1, rate, 0.3, block, [] (int, int) { return 0.8f; });
        const auto range = juce::FloatVectorOperations::findMinAndMax (out.getReadPointer (0), out.getNumSamples());
        EXPECT_NEAR (range.getStart(), 0.4f, 1e-5f) << block;
        EXPECT_NEAR (range.getEnd(), 0.4f, 1e-5f) << block;
    }
}
