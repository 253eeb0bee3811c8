#include "support/realtime/AllocationCounter.h"

#include "dsp/ChebyshevWaveShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// The shaping pass on the audio thread, through either conversion and switching between them,
// in blocks shorter and longer than prepared, stereo and mono: nothing allocated or locked.
TEST (ChebyshevWaveShaperAudioThread, ShapingAllocatesAndLocksNothing)
{
    ChebyshevWaveShaper shaper;
    shaper.setOrder (5);
    shaper.prepare (256);

    juce::AudioBuffer<float> stereo (2, 1000), mono (1, 1000);
    const int lengths[] = { 256, 1, 1000, 37, 255 };
    const auto run = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            shaper.useInterpolators = (b / 3) % 2 == 0;
            auto& buffer = b % 4 == 3 ? mono : stereo;
            const int n = lengths[b % 5];
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, (float) std::sin (0.05 * (b * 1000 + i)));
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            shaper.process (view);
        }
    };

    std::size_t events = 0;
    std::thread ([&] {
        run (12); // a thread's first conversion looks the thread up once
        allocation_counter::Scope scope (true);
        run (200);
        events = scope.finish();
    }).join();
    EXPECT_EQ (events, 0u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (stereo.getSample (0, i)));
}
