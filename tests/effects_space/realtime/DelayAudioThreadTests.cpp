#include "effects/space/Delay.h"

#include "framework/EffectInstance.h"
#include "services/CustomPlayHead.h"
#include "support/LoadSaveWait.h"
#include "support/TestPlatform.h"
#include "support/realtime/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

// Echoes playing with pauses between the blocks, each long enough to clear the lines: reading
// the clock and clearing neither allocate nor lock on the audio thread.
TEST (DelayAudioThread, PausesThatClearTheLinesNeitherAllocateNorLock)
{
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    playHead.position.setBpm (120.0);
    EffectInstance<DelayProcessor> fx;
    fx.setPlayHead (&playHead);
    ASSERT_TRUE (testing_support::waitForEveryLoadSave());
    fx.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float heldBeforeLastPause = 0.0f;
    const auto blocks = [&] (int count, bool pauses) {
        for (int b = 0; b < count; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, b % 20 < 5 ? 0.3f * std::sin (0.02f * (float) (i + 512 * b)) : 0.0f);
            if (pauses && b % 20 == 19)
            {
                const auto& held = fx.lines[0]->delayBuffer;
                heldBeforeLastPause = held.getMagnitude (0, held.getNumSamples());
                platform.advance (600.0);
            }
            fx.processBlock (buffer, midi);
        }
    };
    blocks (4, false); // first blocks outside the count

    EXPECT_EQ (allocation_counter::onOwnThread ([&] { blocks (200, true); }, true), 0u);

    // The last block came after a pause with silence in: the lines hold nothing.
    EXPECT_GT (heldBeforeLastPause, 0.1f);
    for (auto* line : fx.lines)
        EXPECT_EQ (line->delayBuffer.getMagnitude (0, line->delayBuffer.getNumSamples()), 0.0f);
}
