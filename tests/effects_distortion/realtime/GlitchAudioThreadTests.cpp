#include "realtime/TempoBlockRun.h"

#include "StutterTestSupport.h"
#include "effects/distortion/Glitch.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

// Blocks of every length with repeats firing on every step, reversed and transposed, the
// filter in and out of the path and a tempo change that resizes the recording: the audio
// thread neither allocates nor frees memory, nor takes a lock.
TEST (GlitchAudioThread, RepeatsAndAnyBlockLengthAllocateNothing)
{
    using stutter_test::set;
    testing_support::TestPlatform platform;
    EffectInstance<GlitchProcessor> fx;
    realtime_test::TempoBlockRun run (fx);
    run.prepare();
    for (int q = 0; q < 16; ++q)
        fx.sequencer.setChance (q, 0.8f);

    set (*fx.param (GlitchProcessor::reverseIndex), 50.0f);
    set (*fx.param (GlitchProcessor::pitchChanceIndex), 50.0f);
    set (*fx.param (GlitchProcessor::pitchShiftIndex), 7.0f);
    set (*fx.param (GlitchProcessor::lengthIndex), 0.125f);
    for (int b = 0; b < 4; ++b) // warm up: the filter takes its first design
        run.process (run.stereo[0], b);

    const auto events = run.runRounds (6, [&] (int round, int k) {
        set (*fx.param (GlitchProcessor::filterEnabledIndex), round % 2 == 0 ? 1.0f : 0.0f);
        set (*fx.param (GlitchProcessor::filterMixIndex), round % 3 == 0 ? 100.0f : 40.0f);
        if (k == 4)
            run.transport.position.setBpm (round % 2 == 0 ? 100.0 : 140.0);
    });
    EXPECT_EQ (events, 0u);
}
