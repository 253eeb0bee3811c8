// A slot effect with latency: the rack tells the host the slots' sum and delays every dry path
// (the slot's mix, the chain's mix and the rack's own mix) by as much, so the mixes stay in phase.
#include "RackFixtures.h"

#include "effects/dynamics/Compressor.h"

using namespace rack_test;

namespace
{
struct RackLatency : public RackTest
{
    /** Runs blocks of silence with one impulse of height 0.01 at sample `at` of the run;
        returns the whole output (left channel). */
    std::vector<float> runImpulse (int total, int at, int block = 512)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int done = 0; done < total; done += block)
        {
            buffer.clear();
            if (at >= done && at < done + block)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, at - done, 0.01f);
            rack->processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        return out;
    }

    static void setInUnits (CompressorProcessor& comp, int index, float v)
    {
        auto* p = comp.param (index);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
};
} // namespace

TEST_F (RackLatency, ALookaheadCompressorAtHalfMixGivesOneImpulseAndTheRackReportsItsLatency)
{
    emptyAllSlots();
    prepare (48000.0, 512);
    rack->setStateRequested (true);

    auto* comp = dynamic_cast<CompressorProcessor*> (InternalPlugin::CreatePluginInstance (37));
    ASSERT_NE (comp, nullptr);
    waitFor ([comp] { return ! comp->isLoading(); });
    // Far below the threshold with a hard knee: the compressor only delays.
    setInUnits (*comp, CompressorProcessor::thresholdIndex, 0.0f);
    setInUnits (*comp, CompressorProcessor::kneeIndex, 0.0f);
    setInUnits (*comp, CompressorProcessor::lookaheadIndex, 5.0f);

    node (0).setPlugin (comp);
    node (0).setLiveMode (false);
    node (0).enabledParam.updateValue (1.0f, false, 0.0);
    node (0).mixParam.updateValue (0.5f, false, 0.0);
    chain().fxMix.updateValue (0.5f, false, 0.0);
    param (BrimvaleProcessor::mixIndex).updateValue (0.5f, false, 0.0);

    // 5 ms at 48 kHz, then 10 ms after the lookahead moved while the audio runs.
    struct Step
    {
        float lookaheadMs;
        int latency;
    };
    for (const auto& step : { Step { 5.0f, 240 }, Step { 10.0f, 480 } })
    {
        SCOPED_TRACE (step.latency);
        setInUnits (*comp, CompressorProcessor::lookaheadIndex, step.lookaheadMs);
        runImpulse (48000, -1); // the change is taken up and every ramp has settled
        ASSERT_TRUE (waitFor ([&] { return rack->getLatencySamples() == step.latency; }))
            << "the rack reports " << rack->getLatencySamples();
        EXPECT_EQ (comp->getLatencySamples(), step.latency);

        const int at = 1000;
        const auto out = runImpulse (8192, at);
        float peak = 0.0f;
        for (float v : out)
            peak = juce::jmax (peak, std::abs (v));
        ASSERT_GT (peak, 0.0f);

        std::vector<int> echoes;
        for (int i = 0; i < (int) out.size(); ++i)
            if (std::abs (out[(size_t) i]) > 0.01f * peak)
                echoes.push_back (i);
        ASSERT_EQ (echoes.size(), 1u) << "the dry and the wet impulse lie " << (echoes.size() > 1 ? echoes[1] - echoes[0] : 0) << " samples apart";
        EXPECT_EQ (echoes[0], at + step.latency);
    }

    // An empty slot adds nothing.
    node (0).removePlugin();
    EXPECT_TRUE (waitFor ([&] { return rack->getLatencySamples() == 0; }));
}
