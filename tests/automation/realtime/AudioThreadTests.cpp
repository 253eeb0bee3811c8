/*
 * Runs automators and oscillators on a separate thread, as an audio callback would, and requires
 * that their steps neither allocate nor free memory. Objects are built, prepared and given their
 * storage first, and only the block loop is counted. Two further tests keep a live thread running
 * blocks while the test thread moves the phase or attaches an automator. Results written by such a
 * thread are plain variables or atomics, and the plain ones are read only after the join.
 */
#include "support/realtime/AllocationCounter.h"

#include "params/MidiParam.h"
#include "params/ParameterAutomator.h"
#include "params/WaveGenerator.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Returns the number of events counted while f runs; an allocation and a release count as one
// each.
template <typename Fn>
std::size_t allocationsOnAudioThread (Fn&& f) { return allocation_counter::onOwnThread (f, false); }
} // namespace

// Guards the other tests: a counter that saw nothing would let their zero checks pass. The
// volatile pointer keeps the compiler from removing the new and delete pair, which must count as
// 2.
TEST (AutomationAudioThread, TheCounterSeesAllocations)
{
    if (! allocation_counter::active())
        GTEST_SKIP() << "the thread-race build counts nothing";
    EXPECT_EQ (allocationsOnAudioThread ([] { int* volatile p = new int (1); delete p; }), 2u);
}

TEST (AutomationAudioThread, AutomatorStepsNeitherAllocateNorFree)
{
    // One transport object is shared by its holders, so the tempo and rate set here are the ones
    // the automators see.
    juce::SharedResourcePointer<AutomationTransport> transport;
    transport->setSampleRate (48000.0);
    transport->setTempo (120.0);
    transport->setBeatsPerBar (4);

    MidiParam plain ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    MidiParam beat ("Time", juce::NormalisableRange<float> (0.0f, 2000.0f));
    beat.setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f, 0.0f, 0.32893f), 1);
    beat.valueObject->setBeatQuant (BeatQuantizations::common);

    for (auto* p : { &plain, &beat })
    {
        p->automator = std::make_unique<ParameterAutomator> (p);
        auto& a = static_cast<ParameterAutomator&> (*p->automator);
        a.depth->setValue (100.0f);
        // Done before counting starts, because taking a rate may resize the display queue.
        a.generator.setSampleRate (48000.0);
        a.setAutomating (true);
    }
    // Despite the variable's name, this automator runs the random walk.
    auto& sawDriven = static_cast<ParameterAutomator&> (*plain.automator);
    sawDriven.generator.setWaveType (WaveGenerator::randomWalk);

    const auto n = allocationsOnAudioThread ([&] {
        // 500 blocks of 512 are 256000 samples, over 5 seconds at 48 kHz. Nothing reads the
        // display queues meanwhile, so the loop also covers pushing into queues that keep filling.
        for (int block = 0; block < 500; ++block)
        {
            if (block == 200)
                transport->setTempo (97.0); // the next step recomputes the rate
            plain.automator->runAutomationBlock (512);
            beat.automator->runAutomationBlock (512);
        }
    });
    EXPECT_EQ (n, 0u);
    // Shows that the steps really ran; an idle automator would allocate nothing either.
    EXPECT_GT (sawDriven.generator.graphQueue.getNumReady(), 0);

    // The change messages asked for from the audio thread arrive on the message thread.
    testing_support::pumpMessages (20);
}

TEST (AutomationAudioThread, AudioRateCorrectionsNeitherAllocateNorFree)
{
    WaveGenerator gen;
    gen.setSampleRate (48000.0);
    gen.setWaveType (WaveGenerator::square);
    gen.minBlep.bandwidth = 1.0f;
    MinBlepGenerator delayed;
    juce::Array<MinBlepGenerator::BlepOffset> handOver;
    // Room for the largest possible hand-over, reserved outside the counted part so that taking
    // the entries need not grow the array.
    handOver.ensureStorageAllocated (MinBlepGenerator::maxPending);
    std::vector<float> block (256, 0.0f);

    const auto n = allocationsOnAudioThread ([&] {
        for (int i = 0; i < 400; ++i)
        {
            // 37 and 256 share no factor, so the first 256 rounds give each length from 1 to 256
            // once: 1, 38, 75 and so on. The block vector holds the longest.
            const int len = 1 + (i * 37) % 256; // blocks of every length, 1 sample included
            for (int j = 0; j < len; ++j)
                block[(size_t) j] = gen.getValueAt (gen.angle);
            // Spreads eight corrections over the block, for instance 0, -32 up to -224 for 256
            // samples. Short blocks give fractional positions, such as -0.125 for one sample.
            for (int k = 0; k < 8; ++k)
                gen.minBlep.addBlep ({ -(float) (k * len) / 8.0f, 0.0f, 2.0f, 0.1f });

            // The chorus path: take the entries, measure them in other audio, correct it.
            gen.minBlep.getNextBleps (handOver);
            delayed.addBlepArray (handOver);
            delayed.rescale_bleps_to_buffer (block.data(), len);
            delayed.processBlock (block.data(), len);
            gen.minBlep.processBlock (block.data(), len);
            gen.moveAngleForward (len);
        }
        float drain[64];
        // Reading the display values back is counted as well.
        while (gen.graphQueue.getNumReady() > 0)
            gen.graphQueue.readFrom (drain, 64);
    });
    EXPECT_EQ (n, 0u);
}

// Moving an automator's phase on the message thread while the audio thread steps it, at a rate
// other than 44.1 kHz: the display queue the audio thread pushes into keeps its storage, and
// the audio thread neither allocates nor locks.
TEST (AutomationAudioThread, MovingThePhaseAt48kHzWhileItRunsNeverResizesTheDisplayQueue)
{
    juce::SharedResourcePointer<AutomationTransport> transport;
    transport->setSampleRate (48000.0);
    transport->setTempo (120.0);
    transport->setBeatsPerBar (4);

    MidiParam cutoff ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    cutoff.automator = std::make_unique<ParameterAutomator> (&cutoff);
    auto& automator = static_cast<ParameterAutomator&> (*cutoff.automator);
    automator.setAutomating (true);
    const int capacity = automator.generator.graphQueue.getCapacity();
    ASSERT_EQ (automator.generator.sampleRate, 48000.0f) << "prepared for the transport's rate when built";

    std::atomic<bool> stop { false }, started { false };
    std::size_t events = 0;
    std::thread audio ([&] {
        // The first block runs before counting starts, so one-time work in it is not held against
        // the loop.
        automator.runAutomationBlock (256);
        started = true;
        allocation_counter::Scope scope (true);
        float drain[64];
        while (! stop.load())
        {
            automator.runAutomationBlock (256);
            // The thread empties the queue itself and reads only when more than 64 values wait, so
            // each read gets a full buffer.
            while (automator.generator.graphQueue.getNumReady() > 64)
                automator.generator.graphQueue.readFrom (drain, 64);
            std::this_thread::yield();
        }
        events = scope.finish();
    });
    // Without this wait the phase changes could be over before the first block had run.
    while (! started.load())
        std::this_thread::yield();

    for (int i = 0; i < 200; ++i)
    {
        // Each round gives a new phase between -180 and 179: -180, -143, -106 and so on.
        automator.phase->setValue ((float) ((i * 37) % 360) - 180.0f);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    stop = true;
    audio.join();

    EXPECT_EQ (events, 0u);
    EXPECT_EQ (automator.generator.graphQueue.getCapacity(), capacity);

    // A new rate is taken while preparing.
    automator.prepare (96000.0);
    // The audio thread has been joined by now, so no block is running while the rate changes.
    EXPECT_EQ (automator.generator.sampleRate, 96000.0f);
    // The transport may outlive this test through another holder, so it is not left at 48 kHz.
    transport->setSampleRate (44100.0);
}

TEST (AutomationAudioThread, AnAutomatorAttachedWhileBlocksRunIsSeenWhole)
{
    // The window or a load attaches an automator while the audio thread runs the parameter's
    // blocks: the block sees no automator or the whole one, and a second attachment frees
    // nothing a block may still be running.
    juce::SharedResourcePointer<AutomationTransport> transport;
    transport->setSampleRate (48000.0);

    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    std::atomic<bool> stop { false };
    std::atomic<int> automatedBlocks { 0 };

    std::thread audio ([&] {
        while (! stop.load())
            if (p.isAutomating())
            {
                p.automator->runAutomationBlock (64);
                automatedBlocks.fetch_add (1);
            }
    });

    // The first round attaches to a parameter without an automator, the second replaces one whose
    // blocks are running.
    for (int round = 0; round < 2; ++round)
    {
        auto fresh = std::make_unique<ParameterAutomator> (&p);
        fresh->generator.setSampleRate (48000.0);
        // Taken before the move, which leaves fresh empty.
        auto* attached = fresh.get();
        p.automator = std::move (fresh);
        attached->setAutomating (true);
        const auto before = automatedBlocks.load();
        // Waits for 50 more blocks but gives up after 2000 sleeps of 1 ms, so a stuck thread fails
        // the count below instead of hanging the test.
        for (int i = 0; i < 2000 && automatedBlocks.load() < before + 50; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    stop = true;
    audio.join();
    EXPECT_GE (automatedBlocks.load(), 100);
    testing_support::pumpMessages (20);
}
