// The rack used as a host uses it while its audio runs on another thread: slots replaced and
// relinked, states restored, every parameter automated from the audio thread. The audio thread
// neither allocates nor takes a blocking lock after its first block; the thread-race pass runs
// the same tests for races.
#include "../RackFixtures.h"
#include "params/AudioThreadHandover.h"
#include "params/ParameterAutomator.h"
#include "support/realtime/AllocationCounter.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace rack_test;

namespace
{
/** A slot effect whose block neither allocates nor locks: a plain gain. */
class StillEffect : public SlotTestEffect
{
public:
    StillEffect() : SlotTestEffect ("Still", "still", 4) { setLoadDefaultPreset (false); }
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (0.5f + 0.5f * valueOf (*params[0]));
    }
};

/** The host's audio thread: runs the rack's callback in a loop until stopped, after a first
    block that may set things up, counting allocations, releases and blocking locks. */
class AudioRunner
{
public:
    using BeforeBlock = std::function<void (juce::MidiBuffer&)>;

    AudioRunner (BrimvaleProcessor& rackToRun, int blockSize, BeforeBlock before = {})
        : rack (rackToRun), beforeBlock (std::move (before)), buffer (2, blockSize)
    {
        midi.ensureSize (256);
        thread = std::thread ([this] {
            block(); // the first block is not counted
            firstDone = true;
            allocation_counter::Scope scope (true);
            while (! stopRequested.load())
            {
                block();
                std::this_thread::yield();
            }
            events = scope.finish();
        });
        while (! firstDone.load())
            std::this_thread::yield();
    }

    ~AudioRunner() { stop(); }

    /** Stops the thread; returns the events counted after the first block. */
    std::size_t stop()
    {
        if (thread.joinable())
        {
            stopRequested = true;
            thread.join();
        }
        return events;
    }

    int blocksRun() const noexcept { return blocks.load(); }

private:
    void block()
    {
        midi.clear();
        if (beforeBlock)
            beforeBlock (midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.25f * std::sin (0.01f * (float) i));
        rack.processBlock (buffer, midi);
        ++blocks;
    }

    BrimvaleProcessor& rack;
    BeforeBlock beforeBlock;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::atomic<bool> stopRequested { false }, firstDone { false };
    std::atomic<int> blocks { 0 };
    std::size_t events = 0;
    std::thread thread;
};

class RackStress : public RackTest
{
protected:
    void SetUp() override
    {
        RackTest::SetUp();
        prepare (48000.0, 256);
        emptyAllSlots();
        for (int s = 0; s < 2; ++s)
            install (s);
    }

    void TearDown() override
    {
        RackTest::TearDown();
        handover::reclaim();
    }

    void install (int slot)
    {
        node (slot).setPlugin (new EffectInstance<StillEffect>());
        node (slot).setLiveMode (false);
        node (slot).enabledParam.updateValue (1.0f, false, 0.0);
        node (slot).mixParam.updateValue (1.0f, false, 0.0);
    }

    /** Waits for the state load to finish, letting the message thread run meanwhile. */
    void waitForLoad()
    {
        ASSERT_TRUE (testing_support::waitForLoads (*rack));
    }
};
} // namespace

TEST_F (RackStress, ASlotReplacedAndRelinked200TimesWhileAudioRuns)
{
    for (int i = 0; i < 2; ++i)
    {
        rack->controlPoints[i]->enabled = true;
        rack->controlPoints[i]->plugIndex = i;
    }
    auto* x = rack->getControlParameter (BrimvaleProcessor::xIndex);

    AudioRunner audio (*rack, 256, [x] (juce::MidiBuffer&) {
        x->setValue (x->getValue() > 0.5f ? 0.25f : 0.75f); // the pad moves the links' values
    });

    for (int round = 0; round < 200; ++round)
    {
        const int slot = round % 2;
        install (slot);
        const auto point = (BrimvaleProcessor::Parameter) (BrimvaleProcessor::firstControlIndex + slot);
        rack->linkControlToParam (point, round % 4);
        pump (1); // the mailbox's timer releases what the audio thread has let go
    }

    EXPECT_EQ (audio.stop(), 0u) << "allocations, releases or blocking locks on the audio thread";
    EXPECT_GT (audio.blocksRun(), 1);

    pump (20);
    handover::reclaim();
    auto* control = rack->getControlParameter (BrimvaleProcessor::firstControlIndex + 1);
    auto* target = node (1).getControlParameter (3);
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (control->valueObject, target->valueObject) << "the last link holds";
}

TEST_F (RackStress, AStateRestored100TimesWhileAudioRunsWithMidiLearnAndAnAutomator)
{
    auto& mix = param (BrimvaleProcessor::mixIndex);
    MidiMessageParsed cc;
    cc.message = juce::MidiMessage::controllerEvent (1, 7, 0);
    mix.mapMidiCommand (cc);

    auto& gain = param (BrimvaleProcessor::inputGainIndex);
    gain.automator = std::make_unique<ParameterAutomator> (&gain);
    static_cast<ParameterAutomator&> (*gain.automator).setAutomating (true);

    juce::MemoryBlock state;
    rack->getStateInformation (state);
    rack->setDirty (false);

    int step = 0;
    AudioRunner audio (*rack, 256, [&step] (juce::MidiBuffer& midi) {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (step++ * 7) % 128), 0);
    });

    for (int round = 0; round < 100; ++round)
    {
        rack->setStateInformation (state.getData(), (int) state.getSize());
        waitForLoad();
    }

    EXPECT_EQ (audio.stop(), 0u) << "allocations, releases or blocking locks on the audio thread";
    EXPECT_GT (audio.blocksRun(), 1);
}

TEST_F (RackStress, HostAutomationOfEveryRackParameterFromTheAudioThreadWritesOnlyAtomics)
{
    rack->setDirty (false);
    const int count = rack->getNumRegisteredParams();
    ASSERT_EQ (count, (int) BrimvaleProcessor::numParameters);

    int step = 0;
    BrimvaleProcessor& r = *rack;
    AudioRunner audio (*rack, 256, [&] (juce::MidiBuffer&) {
        // What a host's wrapper does on its audio thread for each automated parameter: set the
        // value, then tell the processor's parameter listeners.
        for (int i = 0; i < count; ++i)
        {
            if (i == BrimvaleProcessor::recAutoIndex)
                continue; // recording from the pad is its own test
            auto* p = r.getControlParameter (i);
            const float v = (float) ((step + i) % 10) / 10.0f;
            p->setValue (v);
            r.parameterValueChanged (i, v);
        }
        ++step;
    });

    while (audio.blocksRun() < 200)
        pump (2);

    EXPECT_EQ (audio.stop(), 0u) << "allocations, releases or blocking locks on the audio thread";

    // The changed mark, the state nodes and Engage's reaction follow on the message thread.
    EXPECT_TRUE (waitFor ([this] { return rack->isDirty(); }));
    auto& mix = param (BrimvaleProcessor::mixIndex);
    EXPECT_TRUE (waitFor ([&] { return std::abs ((float) (double) mix.paramState["value"] - mix.getValue()) < 1.0e-6f; }));
}

TEST_F (RackStress, AStateLoadNeverMarksThePresetChanged)
{
    juce::MemoryBlock state;
    param (BrimvaleProcessor::mixIndex).updateValue (0.3f, true, 0.0);
    rack->getStateInformation (state);
    param (BrimvaleProcessor::mixIndex).updateValue (0.8f, true, 0.0);
    pump (30);

    rack->setStateInformation (state.getData(), (int) state.getSize());
    waitForLoad();
    pump (50); // the host's echo of the restored values arrives afterwards
    EXPECT_FALSE (rack->isDirty());
}

TEST_F (RackStress, TheRecordLoopPlayingBackWritesOnlyAtomics)
{
    rack->controlPoints[0]->enabled = true;
    rack->controlPoints[0]->plugIndex = 0;
    rack->linkControlToParam ((BrimvaleProcessor::Parameter) BrimvaleProcessor::firstControlIndex, 1);
    for (int i = 0; i < rack->recordedEngage.size(); ++i)
    {
        rack->recordedEngage.setUnchecked (i, 1.0f);
        rack->recordedX.setUnchecked (i, (float) (i % 10) / 10.0f);
    }
    param (BrimvaleProcessor::recAutoIndex).valueObject->setValue (1.0f);
    pump (20);

    playHead.position.setPpqPosition (0.0);
    double ppq = 0.0;
    TestPlayHead& head = playHead;
    AudioRunner audio (*rack, 256, [&] (juce::MidiBuffer&) {
        ppq += 0.01; // the loop's position moves on
        head.position.setPpqPosition (ppq);
    });
    while (audio.blocksRun() < 200)
        pump (2);
    EXPECT_EQ (audio.stop(), 0u) << "allocations, releases or blocking locks on the audio thread";

    // The played-back values reach their state nodes on the message thread.
    auto& x = param (BrimvaleProcessor::xIndex);
    EXPECT_TRUE (waitFor ([&] { return std::abs ((float) (double) x.paramState["value"] - x.getValue()) < 1.0e-6f; }));
}
