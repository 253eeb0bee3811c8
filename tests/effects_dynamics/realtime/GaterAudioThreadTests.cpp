/*
 * Streams constant blocks through a gate on a worker thread, with the transport moved on by hand,
 * and counts memory events and mailbox entries. A warm-up run comes first, so only the later
 * blocks are measured.
 */
#include "support/realtime/AllocationCounter.h"

#include "effects/dynamics/Gater.h"
#include "framework/EffectInstance.h"
#include "params/MessageThreadMailbox.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

// Opening and closing every step neither allocates, locks nor posts anything: the gate's Mix and
// its node's volume are written without notifications.
TEST (GaterAudioThread, GatingAllocatesAndPostsNothing)
{
    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    transport.position = CustomPlayHead::initialPosition();
    EffectInstance<GaterProcessor> gate;
    gate.setPlayHead (&transport);
    gate.prepareToPlay (48000.0, 256);
    for (int i = 0; i < 16; ++i)
        gate.sequencer.setChance (i, i % 3 == 0 ? 1.0f : 0.4f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    double ppq = 0.0;
    const auto run = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            transport.position.setPpqPosition (ppq);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
            gate.processBlock (buffer, midi);
            // Two quarter notes per second, or 120 BPM: each block advances about 0.0107, so the
            // 600 measured blocks cover 6.4 quarter notes.
            ppq += 256.0 / 48000.0 * 2.0;
        }
    };

    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    std::thread ([&] { run (20); }).join();
    // Empties what the setup and warm-up posted, so the later drain counts the measured blocks
    // alone.
    mailbox->drain();
    std::size_t events = 0;
    std::thread ([&] {
        allocation_counter::Scope scope (true);
        run (600);
        events = scope.finish();
    }).join();
    EXPECT_EQ (events, 0u);
    EXPECT_EQ (mailbox->drain(), 0) << "entries posted to the message thread by the blocks";
    // Shows that the sequencer reached a step, so the zero counts don't come from an idle gate.
    EXPECT_NE (gate.sequencer.currentStep.load(), -1);
}
