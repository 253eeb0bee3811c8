// The rack's audio: input gain, the serial chain with per-slot wet/dry ramps, the chain's master
// mix, the rack's dry/wet mix and output stage, the pad feed.
#include "RackFixtures.h"

using namespace rack_test;

namespace
{
class ChainRun : public RackTest
{
protected:
    void SetUp() override
    {
        RackTest::SetUp();
        prepare (48000.0, 256);
        emptyAllSlots();
    }

    /** The master's output-stage gain (Volume 0 dB, Pan centred). */
    float outputGain()
    {
        return AudioNode::targetGains (0.0f, 0.5f, false, 1.0f).first;
    }

    juce::AudioBuffer<float> run (int n, float input)
    {
        juce::AudioBuffer<float> buffer (2, n);
        fill (buffer, input);
        juce::MidiBuffer midi;
        rack->processBlock (buffer, midi);
        return buffer;
    }

    /** Runs blocks until the output stage has settled. */
    void settle (float input = 0.5f)
    {
        for (int i = 0; i < 8; ++i)
            run (256, input);
    }
};
} // namespace

TEST_F (ChainRun, EmptyChainPassesTheGainedInputThroughTheOutputStage)
{
    settle();
    auto out = run (256, 0.5f);
    EXPECT_NEAR (out.getSample (0, 100), 0.5f * outputGain(), 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, 255), 0.5f * outputGain(), 1.0e-4f);

    // -6.0206 dB halves the level the chain gets; at -100 dB it gets silence.
    param (BrimvaleProcessor::inputGainIndex).valueObject->setValue (-6.0206f);
    settle();
    EXPECT_NEAR (run (256, 0.5f).getSample (0, 10), 0.25f * outputGain(), 1.0e-4f);
    param (BrimvaleProcessor::inputGainIndex).valueObject->setValue (-100.0f);
    settle();
    EXPECT_NEAR (run (256, 0.5f).getMagnitude (0, 256), 0.0f, 1.0e-6f);
}

TEST_F (ChainRun, RackMixBlendsTheUngainedDrySignal)
{
    param (BrimvaleProcessor::inputGainIndex).valueObject->setValue (-100.0f);
    rack->mixParam.valueObject->setValue (0.0f);
    settle();
    EXPECT_NEAR (run (256, 0.5f).getSample (0, 100), 0.5f * outputGain(), 1.0e-4f);

    rack->mixParam.valueObject->setValue (50.0f);
    settle();
    EXPECT_NEAR (run (256, 0.5f).getSample (0, 100), 0.25f * outputGain(), 1.0e-4f);
}

TEST_F (ChainRun, SlotWetRampRunsOverOneThousandSamplesEitherWay)
{
    installProbe (0, 0.0f); // the slot's effect outputs silence
    settle();               // the ramp has finished: the slot replaces the signal
    EXPECT_NEAR (run (256, 0.5f).getMagnitude (0, 256), 0.0f, 1.0e-6f);

    // Switched off, the slot fades out over 1000 samples, at any rate.
    node (0).enabledParam.updateValue (0.0f, false, 0.0);
    auto first = run (250, 0.5f);
    EXPECT_NEAR (first.getSample (0, 0), 0.0f, 1.0e-4f);
    EXPECT_NEAR (first.getSample (0, 249), 0.5f * outputGain() * 0.249f, 2.0e-3f);
    run (250, 0.5f);
    run (250, 0.5f);
    auto last = run (250, 0.5f);
    EXPECT_NEAR (last.getSample (0, 249), 0.5f * outputGain(), 2.0e-3f);
    EXPECT_NEAR (run (256, 0.5f).getSample (0, 0), 0.5f * outputGain(), 1.0e-4f);

    // Its Mix sets how much of the slot's output replaces the signal.
    node (0).enabledParam.updateValue (1.0f, false, 0.0);
    node (0).mixParam.updateValue (0.25f, false, 0.0);
    settle();
    EXPECT_NEAR (run (256, 0.5f).getSample (0, 10), 0.375f * outputGain(), 1.0e-3f);
}

TEST_F (ChainRun, SlotsRunInSeriesAndEverySlotGetsExactlyTheHostsBlockLength)
{
    auto& a = installProbe (0, 0.5f);
    auto& b = installProbe (2, 0.5f);
    settle();
    EXPECT_NEAR (run (256, 0.8f).getSample (0, 10), 0.2f * outputGain(), 1.0e-4f);

    a.lengths.clearQuick();
    b.lengths.clearQuick();
    for (int n : { 256, 17, 1, 100, 256 })
        run (n, 0.8f);
    const int expected[] = { 256, 17, 1, 100, 256 };
    ASSERT_EQ (a.lengths.size(), 5);
    ASSERT_EQ (b.lengths.size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (a.lengths[i], expected[i]);
        EXPECT_EQ (b.lengths[i], expected[i]);
    }
}

TEST_F (ChainRun, ChainEnableAndMasterMixRampAcrossOneBlock)
{
    installProbe (0, 0.0f);
    settle();
    auto& host = chain();
    host.fxMix.updateValue (0.5f, false, 0.0);
    auto ramp = run (256, 0.5f);
    EXPECT_NEAR (ramp.getSample (0, 0), 0.0f, 1.0e-3f);
    EXPECT_NEAR (ramp.getSample (0, 255), 0.25f * outputGain(), 2.0e-3f);
    EXPECT_NEAR (run (256, 0.5f).getSample (0, 100), 0.25f * outputGain(), 1.0e-4f);

    // "FX Enable" off fades to the gained dry signal over a block, then skips the chain.
    host.fxEnable.updateValue (0.0f, false, 0.0);
    run (256, 0.5f);
    auto& probe = *dynamic_cast<ProbeEffect*> (node (0).getPlugin());
    probe.lengths.clearQuick();
    EXPECT_NEAR (run (256, 0.5f).getSample (0, 100), 0.5f * outputGain(), 1.0e-4f);
    EXPECT_TRUE (probe.lengths.isEmpty());
}

TEST_F (ChainRun, PadQueueGetsEveryFiftiethSampleWithThePhaseCarriedOn)
{
    prepare (48000.0, 512);
    rack->scopePhase = 10;
    const int before = rack->padQueue.getNumReady();
    run (512, 0.5f);
    EXPECT_EQ (rack->padQueue.getNumReady() - before, 10);
    EXPECT_EQ (rack->scopePhase, 22);
}

TEST_F (ChainRun, MonoBlocksRunOnChannelZero)
{
    rack->releaseResources();
    ASSERT_TRUE (rack->setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono()));
    ASSERT_TRUE (rack->setChannelLayoutOfBus (false, 0, juce::AudioChannelSet::mono()));
    prepare (48000.0, 256);
    installProbe (0, 0.5f);
    juce::AudioBuffer<float> buffer (1, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        fill (buffer, 0.5f);
        rack->processBlock (buffer, midi);
    }
    EXPECT_NEAR (buffer.getSample (0, 100), 0.25f * outputGain(), 1.0e-3f);
}

TEST_F (ChainRun, SlotMetersRiseAtOnceAndDecayToExactlyZero)
{
    installProbe (1, 1.0f);
    run (256, 0.5f);
    auto& levels = rack->slotLevels[1];
    ASSERT_GE (levels.outputRms.size(), 2);
    EXPECT_NEAR (levels.outputRms[0], 0.5f, 1.0e-4f);
    EXPECT_NEAR (levels.outputPeak[1], 0.5f, 1.0e-4f);

    // Silence: the RMS falls by 0.96 and the peak by 0.8 per block.
    const float rms = levels.outputRms[0], peak = levels.outputPeak[0];
    run (256, 0.0f);
    EXPECT_NEAR (levels.outputRms[0], rms * 0.96f, 1.0e-5f);
    EXPECT_NEAR (levels.outputPeak[0], peak * 0.8f, 1.0e-5f);
    for (int i = 0; i < 600; ++i)
        run (64, 0.0f);
    EXPECT_EQ (levels.outputRms[0], 0.0f);
    EXPECT_EQ (levels.outputPeak[0], 0.0f);
    EXPECT_TRUE (rack->slotLevels[0].outputRms.isEmpty()); // an empty slot is not metered
}

TEST_F (ChainRun, AnOfflineRenderOfTheRackIsOneOfEverySlot)
{
    // What the host says of the rack's render reaches the effect in the slot by its next block,
    // both ways, and an effect put into a slot during an offline render starts offline.
    auto& probe = installProbe (0, 1.0f);
    for (const bool offline : { true, false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "live");
        rack->setNonRealtime (offline);
        run (256, 0.5f);
        EXPECT_EQ (probe.isNonRealtime(), offline);
    }
    auto& later = installProbe (1, 1.0f);
    EXPECT_TRUE (later.isNonRealtime());
    rack->setNonRealtime (false);
    prepare (48000.0, 256);
    EXPECT_FALSE (later.isNonRealtime());
}
