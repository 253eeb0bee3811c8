/*
 * Runs the parameter code that an audio callback would call on a separate thread and counts heap
 * allocations, releases and mutex locks there. Each test does its setup on the test thread,
 * measures only the lambda it hands over, and expects zero. The message loop is pumped afterwards
 * where the effect of the work arrives on the message thread. The first test shows that the
 * counter notices such operations at all, without which a zero would mean nothing.
 */
#include "../TestEffect.h"
#include "support/realtime/AllocationCounter.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace params_test;

namespace
{
template <typename Fn>
std::size_t allocationsOnAudioThread (Fn&& f) { return allocation_counter::onOwnThread (f, true); }

TEST (AudioThread, TheCounterSeesAllocationsReleasesAndLocks)
{
    if (! allocation_counter::active())
        GTEST_SKIP() << "the thread-race build counts nothing";
    // One allocation plus one release makes two. The volatile pointer keeps the compiler from
    // removing the pair.
    EXPECT_EQ (allocationsOnAudioThread ([] { int* volatile p = new int (1); delete p; }), 2u);
    EXPECT_GE (allocationsOnAudioThread ([] { juce::String s ("a string long enough to need memory"); }), 2u);
    juce::CriticalSection section;
    std::mutex mutex;
    EXPECT_EQ (allocationsOnAudioThread ([&] { const juce::ScopedLock sl (section); }), 1u);
    EXPECT_EQ (allocationsOnAudioThread ([&] { const std::lock_guard<std::mutex> l (mutex); }), 1u);
}

TEST (AudioThread, MidiMatchingValuesGesturesAndNotificationsNeitherAllocateNorFree)
{
    // A global switch, set here so that the outcome does not depend on an earlier test.
    DawSupportsSyncAutomation = false;
    TestEffect fx;
    auto* level = fx.add ("Level", { 0.0f, 100.0f });
    auto* linked = fx.adopt (new MidiParam (*level));
    auto* toggle = fx.add ("Bypass");
    auto* hold = fx.add ("Hold");
    toggle->midiMode = 1;
    hold->midiMode = 2;
    fx.registerParams();
    // Declared after the effect, so it is destroyed first and can still detach from the parameter.
    HostRecorder host (*linked);

    MidiMessageParsed cc, note, fine;
    cc.message = juce::MidiMessage::controllerEvent (1, 7, 0);
    note.message = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1);
    fine.message = juce::MidiMessage::controllerEvent (1, 39, 0);
    // Controller 39 is the fine partner of controller 7 in MIDI (7 + 32), so the two mappings
    // drive the same level.
    fine.fine = true;
    level->mapMidiCommand (cc);
    level->mapMidiCommand (fine);
    toggle->mapMidiCommand (note);
    hold->mapMidiCommand (note);

    // Built here: the host hands the block over ready-made.
    juce::MidiBuffer in, out;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 0);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 39, 64), 4);
    in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 8);
    in.addEvent (juce::MidiMessage::noteOff (1, 60), 16);
    in.addEvent (juce::MidiMessage::pitchWheel (1, 4000), 20);
    // Too long for the storage inside a juce::MidiMessage, so turning this event into a message
    // would allocate and be counted.
    in.addEvent (juce::MidiMessage::createSysExMessage ("0123456789abcdef0123456789abcdef", 32), 24);
    // Reserves room in advance so that writing events to the output need not grow it while
    // counting.
    out.ensureSize (256);

    auto block = [&] {
        for (auto* p : fx.params)
            p->processMidi (in, out, {}, p->getValue());
    };

    block(); // the first block may set up what later ones reuse
    pumpMessages();

    const auto allocations = allocationsOnAudioThread ([&] {
        for (int i = 0; i < 20; ++i)
        {
            block();
            level->updateValue ((float) i / 20.0f, true, i);
            linked->setValue (0.25f);
            level->startGesture();
            level->endGesture();
        }
    });
    EXPECT_EQ (allocations, 0u);
    // The linked parameter is set last in each round, and 0.25 of the range 0 to 100 is 25.
    EXPECT_NEAR (level->getCurrentValue(), 25.0f, 1e-3);

    pumpMessages();
    EXPECT_GE (host.count ("value"), 1);
}

TEST (AudioThread, LearningOnTheAudioThreadOnlyHandsTheMessageOver)
{
    testing_support::TestPlatform platform;
    TestEffect fx;
    auto* p = fx.add ("Cutoff");
    p->mapNextMidi();

    juce::MidiBuffer in, out;
    in.addEvent (juce::MidiMessage::controllerEvent (2, 74, 33), 3);

    const auto allocations = allocationsOnAudioThread ([&] { p->processMidi (in, out, {}, 0.0f); });
    EXPECT_EQ (allocations, 0u);

    pumpMessages();
    // Stops the test if nothing was mapped, since the next line reads the first entry.
    ASSERT_EQ (p->mappings.size(), 1);
    EXPECT_EQ (p->mappings[0]->message.getControllerNumber(), 74);
    EXPECT_TRUE (platform.notices().strings.getLast().startsWith ("Mapped "));
}

TEST (AudioThread, ModulationStepsNeitherAllocateNorFree)
{
    MidiParam::setProcessSampleRate (48000.0);
    TestEffect fx;
    auto* p = fx.add ("Depth", { 0.0f, 1.0f });
    fx.registerParams();
    // Starts modulation before counting, so only the later steps are measured.
    p->setMod (0.1f);

    const auto allocations = allocationsOnAudioThread ([&] {
        for (int i = 0; i < 50; ++i)
        {
            // The target climbs from 0 to 6/7 and drops back every seventh step, so the ramp is
            // redirected both up and down.
            p->setMod ((float) (i % 7) / 7.0f);
            p->advanceModRamp (256);
        }
        p->endMod (true);
        // 48000 samples are one second at the rate set above, time for the ramp to run out before
        // isModulating is checked.
        p->advanceModRamp (48000);
    });
    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (p->isModulating());
    // The rate is shared by all parameters, so it is put back to zero for later tests.
    MidiParam::setProcessSampleRate (0.0);
}
} // namespace
