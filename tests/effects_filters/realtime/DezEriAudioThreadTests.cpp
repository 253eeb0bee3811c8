#include "support/realtime/AllocationCounter.h"

#include "effects/filters/DezEri.h"
#include "params/MessageThreadMailbox.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

// The envelope pushes its four targets every block: on the audio thread that allocates, locks
// and posts nothing, through bursts and silences that move every target.
TEST (DezEriAudioThread, PushingTheTargetsAllocatesAndPostsNothing)
{
    testing_support::TestPlatform platform;
    EffectInstance<DezEriProcessor> fx;
    fx.sharedData->setProcessingSpec (48000.0, 256);
    fx.setPlayHead (&fx.sharedData->playHead);
    for (int i = DezEriProcessor::mixModIndex; i <= DezEriProcessor::lfoAmpModIndex; ++i)
        fx.param (i)->updateValue (i % 2 == 0 ? 0.9f : 0.2f, false, 0);
    fx.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (5);
    const auto run = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            const float level = (b / 20) % 2 == 0 ? 0.0003f : 0.5f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
            fx.processBlock (buffer, midi);
        }
    };

    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    std::size_t events = 0;
    std::thread ([&] { run (45); }).join(); // the first blocks and the first burst's modulation
    mailbox->drain();
    std::thread ([&] {
        allocation_counter::Scope scope (true);
        run (400);
        events = scope.finish();
    }).join();
    EXPECT_EQ (events, 0u);
    EXPECT_EQ (mailbox->drain(), 0) << "entries posted to the message thread by the blocks";
    EXPECT_TRUE (fx.param (DezEriProcessor::resIndex)->isModulating());
}
