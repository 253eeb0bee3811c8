// The automation record loop: the step arithmetic and recording/playback against a play head.
#include "RackFixtures.h"

using namespace rack_test;

TEST (RecordLoopStep, StepTable)
{
    struct Case
    {
        int num, den;
        double ppq;
        int bars;
        int index;
        float fraction;
    };
    const Case cases[] = {
        { 4, 4, 0.0, 2, 0, 0.0f },
        { 4, 4, 4.0, 2, 50, 0.0f },
        { 4, 4, 8.0, 2, 0, 0.0f },
        { 4, 4, 7.99, 2, 98, 0.875f },
        { 4, 4, 2.0, 1, 50, 0.0f },
        { 4, 4, 1.0, 1, 25, 0.0f },
        { 4, 4, 8.0, 4, 50, 0.0f },
        { 4, 4, 12.0, 4, 75, 0.0f },
        { 4, 4, 17.0, 4, 6, 0.25f },
        { 3, 4, 1.5, 1, 50, 0.0f },
        { 6, 8, 1.5, 1, 50, 0.0f },  // 6/8: three quarters a bar
        { 7, 8, 1.75, 1, 50, 0.0f }, // 7/8: 3.5 quarters a bar
        { 2, 2, 3.0, 2, 0, 0.0f },   // a denominator below 4 gives no loop length
        { 0, 0, 3.0, 2, 0, 0.0f },   // no time signature
        { 4, 4, -2.0, 1, 50, 0.0f }, // pre-roll counts back from the loop's end
    };
    for (const auto& c : cases)
    {
        const auto s = BrimvaleProcessor::loopStepFor (c.num, c.den, c.ppq, c.bars);
        const auto what = juce::String (c.num) + "/" + juce::String (c.den) + " ppq " + juce::String (c.ppq) + " bars " + juce::String (c.bars);
        EXPECT_EQ (s.index, c.index) << what;
        EXPECT_NEAR (s.fraction, c.fraction, 1.0e-3f) << what;
    }
}

namespace
{
class RecordLoop : public RackTest
{
protected:
    void SetUp() override
    {
        RackTest::SetUp();
        prepare (48000.0, 64);
        emptyAllSlots();
        param (BrimvaleProcessor::recAutoIndex).setValueNotifyingHost (1.0f);
        pump (20);
    }

    /** One block at quarter-note position ppq. */
    void blockAt (double ppq)
    {
        playHead.position.setPpqPosition (ppq);
        juce::AudioBuffer<float> buffer (2, 64);
        fill (buffer, 0.1f);
        juce::MidiBuffer midi;
        rack->processBlock (buffer, midi);
    }

    void holdPad (bool held) { param (BrimvaleProcessor::engageIndex).valueObject->gesture = held; }
};
} // namespace

TEST_F (RecordLoop, RecordsWhileHeldAndPlaysBackAtOneTwoAndFourBars)
{
    for (int bars : { 1, 2, 4 })
    {
        SCOPED_TRACE (bars);
        rack->clearRecordLoop();
        rack->loopBars = bars;
        const double stepQuarters = bars * 4.0 / 100.0;

        // Held: step 10 records Engage 1 at X 0.2, Y 0.6; step 11 records X 0.4, Y 0.8.
        holdPad (true);
        param (2).setValueNotifyingHost (1.0f);
        param (3).setValueNotifyingHost (0.2f);
        param (4).setValueNotifyingHost (0.6f);
        blockAt (10.0 * stepQuarters + 1.0e-6);
        param (3).setValueNotifyingHost (0.4f);
        param (4).setValueNotifyingHost (0.8f);
        blockAt (11.0 * stepQuarters + 1.0e-6);
        EXPECT_FLOAT_EQ (rack->recordedEngage[10], 1.0f);
        EXPECT_FLOAT_EQ (rack->recordedX[10], 0.2f);
        EXPECT_FLOAT_EQ (rack->recordedY[11], 0.8f);
        EXPECT_FLOAT_EQ (rack->recordedEngage[12], 0.0f);
        holdPad (false);

        // Released: half way through step 10 the pad moves half way to step 11, one loop later.
        param (3).setValueNotifyingHost (0.9f);
        blockAt (bars * 4.0 + 10.5 * stepQuarters);
        EXPECT_NEAR (param (2).getValue(), 1.0f, 1.0e-5f);
        EXPECT_NEAR (param (3).getValue(), 0.3f, 1.0e-3f);
        EXPECT_NEAR (param (4).getValue(), 0.7f, 1.0e-3f);
        // The enabled points follow the played-back pad.
        EXPECT_NEAR (param (5).getValue(), rack->calculate_CP_Value (0), 1.0e-5f);

        // A step with no recorded Engage releases Engage and leaves the pad where it is.
        blockAt (50.0 * stepQuarters + 1.0e-6);
        EXPECT_EQ (param (2).getValue(), 0.0f);
        EXPECT_NEAR (param (3).getValue(), 0.3f, 1.0e-3f);
    }
}

TEST_F (RecordLoop, HoldingThePadRecordsInsteadOfPlayingAndClearResetsEverything)
{
    rack->recordedEngage.set (20, 1.0f);
    rack->recordedX.set (20, 0.9f);
    holdPad (true);
    param (2).setValueNotifyingHost (0.0f);
    param (3).setValueNotifyingHost (0.1f);
    blockAt (20.0 * 0.08 + 1.0e-6);
    EXPECT_FLOAT_EQ (rack->recordedX[20], 0.1f);
    EXPECT_FLOAT_EQ (rack->recordedEngage[20], 0.0f);
    EXPECT_NEAR (param (3).getValue(), 0.1f, 1.0e-5f);
    holdPad (false);

    rack->recordedEngage.set (30, 1.0f);
    rack->recordedX.set (30, 0.7f);
    rack->clearRecordLoop();
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (rack->recordedEngage[i], 0.0f);
        EXPECT_EQ (rack->recordedX[i], 0.5f);
        EXPECT_EQ (rack->recordedY[i], 0.5f);
    }
    param (2).setValueNotifyingHost (1.0f);
    blockAt (30.0 * 0.08 + 1.0e-6);
    EXPECT_EQ (param (2).getValue(), 0.0f);
}

TEST_F (RecordLoop, NothingHappensWhileRecAutoIsOff)
{
    param (BrimvaleProcessor::recAutoIndex).setValueNotifyingHost (0.0f);
    pump (20);
    holdPad (true);
    param (3).setValueNotifyingHost (0.3f);
    blockAt (0.0);
    EXPECT_FLOAT_EQ (rack->recordedX[0], 0.5f);
    holdPad (false);
}
