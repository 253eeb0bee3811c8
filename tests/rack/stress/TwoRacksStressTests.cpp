// Two racks in one process, each on its own audio thread, running free of their hosts at
// different tempos and rates: each advances its own transport, and the effects of its slots
// follow that rack only.
#include "../RackFixtures.h"

#include <thread>

using namespace rack_test;

namespace
{
/** A slot effect that keeps what its transport said at the end of its last block. */
class TransportProbe : public SlotTestEffect
{
public:
    TransportProbe() : SlotTestEffect ("Transport Probe", "probe", 1) {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        lastPpq = getTransport().position.getPpqPosition().orFallback (-1.0);
        ++blocks;
    }

    double lastPpq = -1.0;
    int blocks = 0;
};

struct RackCase
{
    double rate;
    int block;
    double bpm;
};
} // namespace

TEST (TwoRacks, RunningFreeAtDifferentTemposEachAdvanceTheirOwnTransport)
{
    testing_support::TestPlatform platform;
    const RackCase cases[] = { { 48000.0, 512, 120.0 }, { 44100.0, 100, 90.0 } };

    std::unique_ptr<BrimvaleProcessor> racks[2];
    TransportProbe* probes[2] {};
    TestPlayHead hostHeads[2];
    for (int r = 0; r < 2; ++r)
    {
        auto& rack = racks[r];
        rack = std::make_unique<EffectInstance<BrimvaleProcessor>>();
        rack->setAsMasterProcessor (true);
        rack->setPlayHead (&hostHeads[r]);
        // The rack reads its settings and sets up its default chain after construction, on its
        // load-save thread and then the message thread: the slots are replaced only after that.
        pump (100);
        waitFor ([&] { return ! rack->isLoading(); });
        pump (50);
        rack->setStateRequested (true); // no default preset: nothing but audio in this test

        auto& host = rack->chain();
        for (int s = 0; s < host.getNumSlots(); ++s)
            host.getSlot (s)->effect->removePlugin();
        probes[r] = new EffectInstance<TransportProbe>();
        auto& node = *host.getSlot (0)->effect;
        node.setPlugin (probes[r]);
        node.setLiveMode (false);
        node.enabledParam.updateValue (1.0f, false, 0.0);

        rack->setRateAndBufferSizeDetails (cases[r].rate, cases[r].block);
        rack->prepareToPlay (cases[r].rate, cases[r].block);
        rack->setFollowHost (false);
        rack->getOwnTransport().position.setBpm (cases[r].bpm);
        rack->getOwnTransport().position.setPpqPosition (0.0);
        rack->getOwnTransport().position.setTimeInSamples (0);
    }
    for (auto* probe : probes)
        waitFor ([probe] { return ! probe->isLoading(); });
    pump (50);

    // One second of audio each, at the same time.
    std::thread threads[2];
    for (int r = 0; r < 2; ++r)
    {
        threads[r] = std::thread ([&, r] {
            const auto& c = cases[r];
            juce::AudioBuffer<float> buffer (2, c.block);
            juce::MidiBuffer midi;
            for (int done = 0; done < (int) c.rate; done += c.block)
            {
                buffer.clear();
                midi.clear();
                if (done == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + r, (juce::uint8) 100), 0);
                racks[r]->processBlock (buffer, midi);
            }
        });
    }
    for (auto& t : threads)
        t.join();

    for (int r = 0; r < 2; ++r)
    {
        SCOPED_TRACE (r);
        const auto& c = cases[r];
        const int blocks = ((int) c.rate + c.block - 1) / c.block;
        const double expected = (double) (blocks * c.block) * c.bpm / 60.0 / c.rate;
        const auto& position = racks[r]->getTransport().position;
        EXPECT_NEAR (position.getPpqPosition().orFallback (-1.0), expected, 1.0e-9);
        EXPECT_EQ (position.getTimeInSamples().orFallback (-1), (juce::int64) blocks * c.block);

        // The slot's effect runs on its rack's transport, and saw it as the rack left it.
        EXPECT_EQ (&probes[r]->getTransport(), &racks[r]->getTransport());
        EXPECT_EQ (probes[r]->getPlayHead(), &racks[r]->getOwnTransport());
        EXPECT_EQ (probes[r]->blocks, blocks);
        EXPECT_EQ (probes[r]->getSampleRate(), c.rate);
        EXPECT_EQ (probes[r]->getBlockSize(), c.block);
        EXPECT_NEAR (probes[r]->lastPpq, expected, 1.0e-9);

        // What the automators of that rack's effects read.
        const auto& automation = racks[r]->getTransport().automation;
        EXPECT_EQ (automation.getTempo(), c.bpm);
        EXPECT_EQ (automation.getSampleRate(), c.rate);
        for (auto* p : probes[r]->getParameters())
            if (auto* own = dynamic_cast<MidiParam*> (p))
                EXPECT_EQ (own->getAutomationTransport(), &automation);
    }

    // Each rack's recent MIDI holds its own note only.
    for (int r = 0; r < 2; ++r)
    {
        const auto& history = racks[r]->getRecentMidi();
        const auto newest = history.getMessage ((history.nextIndex() + RecentMidiHistory::size - 1) % RecentMidiHistory::size);
        EXPECT_TRUE (newest.isNoteOn());
        EXPECT_EQ (newest.getNoteNumber(), 60 + r);
        for (int i = 0; i < RecentMidiHistory::size; ++i)
            EXPECT_NE (history.getMessage (i).getNoteNumber(), 60 + (1 - r)) << "rack " << r << " holds the other rack's note";
    }

    // The process-wide transport was left alone.
    EXPECT_EQ (racks[0]->sharedData->playHead.position.getPpqPosition().orFallback (-1.0), 0.0);

    for (auto& rack : racks)
        rack.reset();
    pump (20);
}
