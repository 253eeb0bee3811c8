#include "effects/space/VaveVidod.h"

#include "../ImpulseFiles.h"
#include "support/TestPlatform.h"
#include "support/realtime/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace impulse_files;

struct ConvolutionAudioThread : public ::testing::Test
{
    ConvolutionAudioThread()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        fx.convolver.loadImpulse (noiseTail (4 * 48000, 3), 48000.0);
        waitUntil ([&] { return ! fx.convolver.isLoadPending(); });
    }

    void blocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.1f * std::sin (0.01f * (float) (i + 512 * b) + (float) c));
            fx.processBlock (buffer, midi);
        }
    }

    testing_support::TestPlatform platform;
    EffectInstance<VaveVidodProcessor> fx;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
};

// A 4 s impulse playing, and another one handed over while the blocks run: the audio thread
// neither allocates nor locks, and it plays the new impulse once it is published.
TEST_F (ConvolutionAudioThread, PlayingAndSwappingImpulsesNeitherAllocatesNorLocks)
{
    if (! allocation_counter::active())
        GTEST_SKIP() << "no counting in this build";
    ASSERT_NE (fx.convolver.getEngine(), nullptr);
    blocks (4); // first blocks outside the count

    EXPECT_EQ (allocation_counter::onOwnThread ([&] { blocks (100); }, true), 0u);

    const auto* before = fx.convolver.getEngine();
    const int published = fx.convolver.getNumPublished();
    std::atomic<bool> swapped { false };
    std::thread loader ([&] {
        fx.convolver.loadImpulse (noiseTail (2 * 48000, 4), 48000.0);
        while (fx.convolver.getNumPublished() == published)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        swapped = true;
    });
    const auto events = allocation_counter::onOwnThread ([&] {
        for (int i = 0; i < 2000 && ! swapped.load(); ++i)
            blocks (1);
        blocks (20);
    },
                                                         true);
    loader.join();
    EXPECT_EQ (events, 0u);
    EXPECT_NE (fx.convolver.getEngine(), before);
    EXPECT_EQ (fx.convolver.getEngine()->getImpulseLength(), 2 * 48000);
    runFor (50); // the old engine is released on the message thread
}
} // namespace
