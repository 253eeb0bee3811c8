#include "realtime/TempoBlockRun.h"

#include "StutterTestSupport.h"
#include "effects/distortion/Stutter.h"
#include "framework/EffectInstance.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

// Blocks of every length, with grains started, moved, resized and faded while they play, a
// tempo change that resizes the measure and the trigger toggled: the audio thread neither
// allocates nor frees memory, nor takes a lock.
TEST (StutterAudioThread, GrainChangesAndAnyBlockLengthAllocateNothing)
{
    using stutter_test::set;
    testing_support::TestPlatform platform;
    EffectInstance<StutterProcessor> fx;
    realtime_test::TempoBlockRun run (fx);
    fx.liveParam.getValueObject()->setValue (1.0f);
    run.prepare();

    fx.setGate (true);
    fx.setDynamics (true);
    const auto events = run.runRounds (4, [&] (int round, int k) {
        set (*fx.param (StutterProcessor::triggerIndex), (k % 3) != 0 ? 1.0f : 0.0f);
        set (*fx.param (StutterProcessor::freqIndex), (float) (round * 5 - 7));
        set (*fx.param (StutterProcessor::moveIndex), round % 2 == 0 ? 1.0f : 0.0f);
        set (*fx.param (StutterProcessor::positionIndex), (float) (k * 11 % 100));
        set (*fx.param (StutterProcessor::fadeIndex), (float) (round * 30));
        set (*fx.param (StutterProcessor::lengthIndex), k % 2 == 0 ? 0.0625f : 0.25f);
        if (k == 4)
            run.transport.position.setBpm (round % 2 == 0 ? 100.0 : 140.0);
    });
    EXPECT_EQ (events, 0u);
}
