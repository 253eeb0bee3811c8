/*
 * Checks the mix page against the rack's transport: host sync, the tempo knob, tap tempo, the loop
 * indicator, the loop length and clearing the recording. The tests play the audio callback's part
 * themselves, writing the transport's position, publishing it and applying waiting requests. A
 * tempo set on the page is therefore only a request until a block is run, though the page already
 * shows it. The time between taps comes from the test platform's clock, which is moved by hand.
 */
#include "RackUiFixtures.h"

#include <cmath>

using namespace rackui_test;

namespace
{
class MixControlsTest : public RackUiTest
{
protected:
    std::unique_ptr<MixControls> open()
    {
        auto mix = std::make_unique<MixControls> (rack.get());
        mix->setBounds (0, 0, 230, 505);
        return mix;
    }
    /** What the rack's audio callback does to its transport around a block. */
    void runBlock()
    {
        // Requests are applied before publishing, so the published copy already holds a tempo
        // asked for since the last block.
        rack->getTransport().applyRequests();
        rack->getTransport().publish();
    }
    /** The host writes a tempo the rack's callback copies and publishes. */
    void setHostTempo (double bpm)
    {
        rack->getTransport().position.setBpm (bpm);
        rack->getTransport().publish();
    }
    /** The rack's tempo after its next block. */
    double sharedTempo()
    {
        // Running a block here applies any waiting request. The page's own sharedTempo() is the
        // one to use when a test checks a tempo that is still pending.
        runBlock();
        auto b = rack->getTransport().position.getBpm();
        // No tempo in these tests is negative, so a position without one fails the comparison.
        return b.hasValue() ? *b : -1.0;
    }
};
} // namespace

TEST_F (MixControlsTest, OpeningNeverTakesTheRackOutOfHostSync)
{
    // Fractions and tempos far from 120 would reveal rounding or limiting on the way through the
    // page. All five are exact in binary, so they can be compared without a tolerance.
    for (double hostTempo : { 128.5, 250.0, 45.0, 92.25, 120.0 })
    {
        SCOPED_TRACE (hostTempo);
        rack->setFollowHost (true);
        setHostTempo (hostTempo);
        auto mix = open();
        // Several rounds are run because a knob update could come back later as if the user had
        // turned the knob, which would end the sync.
        for (int i = 0; i < 5; ++i)
        {
            pump (30);
            mix->timerCallback();
        }
        pump (30);
        EXPECT_TRUE (rack->getFollowHost());
        EXPECT_TRUE (mix->syncButton.getToggleState());
        EXPECT_EQ (sharedTempo(), hostTempo) << "the host's tempo is shown as it is";
        EXPECT_FALSE (mix->tapButton.isEnabled());
    }
}

TEST_F (MixControlsTest, TurningTheKnobLeavesSyncAndSyncBringsTheSharedTempoBack)
{
    auto mix = open();
    pump();
    mix->bpmSlider.setValue (100.0);
    pump();
    // Called by hand so that the checks below do not depend on when a change message is delivered.
    mix->changeListenerCallback (&mix->bpmParam);
    EXPECT_FALSE (rack->getFollowHost());
    EXPECT_FALSE (mix->syncButton.getToggleState());
    EXPECT_EQ (sharedTempo(), 100.0);
    EXPECT_TRUE (mix->tapButton.isEnabled());
    EXPECT_TRUE (mix->bpmSlider.isEnabled());

    // The host's tempo changes while the page is out of sync with the knob at 100; switching sync
    // on must then bring the knob to 140.
    setHostTempo (140.0);
    mix->syncButton.setToggleState (true, juce::sendNotification);
    pump();
    EXPECT_TRUE (rack->getFollowHost());
    EXPECT_EQ (mix->bpmParam.getValueObject()->getValue(), 140.0f);
    EXPECT_FALSE (mix->tapButton.isEnabled());

    rack->getTransport().position = juce::AudioPlayHead::PositionInfo();
    rack->getTransport().publish();
    EXPECT_EQ (mix->sharedTempo(), 120.0) << "a position without a tempo";
}

TEST_F (MixControlsTest, TapTempoFromTheIntervalLimitedTo20To300)
{
    rack->setFollowHost (false);
    auto mix = open();
    struct Case
    {
        double interval, bpm;
    };
    // The tempo is 60000 divided by the interval in milliseconds: 500 gives 120 and 375 gives 160.
    // An interval of 100 would give 600 and one of 4000 would give 15, so those two end at the
    // limits of 300 and 20.
    for (auto c : { Case { 500.0, 120.0 }, Case { 100.0, 300.0 }, Case { 4000.0, 20.0 }, Case { 375.0, 160.0 } })
    {
        platform.advance (1000.0);
        mix->tapClicked();
        EXPECT_EQ (mix->tapButton.findColour (juce::TextButton::buttonColourId), juce::Colours::green);
        platform.advance (c.interval);
        mix->tapClicked();
        EXPECT_NEAR (sharedTempo(), c.bpm, 1e-4) << c.interval << " ms";
        // Zero means that no first tap is waiting. The next case therefore starts a new pair, and
        // the 1000 ms before it is not taken for an interval.
        EXPECT_EQ (mix->lastTap, 0.0);
        EXPECT_EQ (mix->tapButton.findColour (juce::TextButton::buttonColourId), juce::Colours::grey);
    }
}

// The tempo knob and Tap hand their tempo to the rack's audio callback, which takes it at its
// next block: the message thread never writes the position the callback advances.
TEST_F (MixControlsTest, TempoAndTapAreTakenByTheRacksNextBlock)
{
    rack->setFollowHost (false);
    auto mix = open();
    pump();
    const auto before = rack->getTransport().position.getBpm().orFallback (0.0);

    mix->bpmSlider.setValue (100.0);
    pump();
    mix->changeListenerCallback (&mix->bpmParam);
    EXPECT_EQ (rack->getTransport().position.getBpm().orFallback (0.0), before);
    EXPECT_EQ (mix->sharedTempo(), 100.0) << "shown before the block takes it";

    platform.advance (1000.0);
    mix->tapClicked();
    platform.advance (500.0);
    mix->tapClicked();
    EXPECT_EQ (rack->getTransport().position.getBpm().orFallback (0.0), before);
    EXPECT_NEAR (mix->sharedTempo(), 120.0, 1e-4) << "the later request replaces the earlier one";

    runBlock();
    EXPECT_NEAR (rack->getTransport().position.getBpm().orFallback (0.0), 120.0, 1e-4);
    EXPECT_NEAR (rack->getTransport().getPublishedPosition().getBpm().orFallback (0.0), 120.0, 1e-4);
}

TEST_F (MixControlsTest, LoopIndicatorFractions)
{
    using R = MixControls::RecLoopIndicator;
    // The arguments are the time signature, the position in quarter notes and the loop's bars. Two
    // 4/4 bars hold 8 quarters, so position 10 is 2 into the second pass, and 2 / 8 = 0.25. A 6/8
    // bar holds 3 quarters, so 0.75 / 3 is 0.25 as well.
    EXPECT_FLOAT_EQ (R::fractionFor (4, 4, 10.0, 2), 0.25f);
    EXPECT_FLOAT_EQ (R::fractionFor (4, 4, 8.0, 2), 0.0f);
    EXPECT_FLOAT_EQ (R::fractionFor (4, 4, 15.0, 4), 15.0f / 16.0f);
    EXPECT_FLOAT_EQ (R::fractionFor (6, 8, 0.75, 1), 0.25f);
    EXPECT_FLOAT_EQ (R::fractionFor (4, 2, 3.0, 1), 0.0f) << "a denominator below 4 never moves";
    EXPECT_TRUE (std::isnan (R::fractionFor (0, 0, 3.0, 2))) << "no time signature";

    R indicator (rack.get());
    indicator.setBounds (0, 0, 104, 7);
    auto& pos = rack->getTransport().position;
    pos.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    pos.setPpqPosition (10.0);
    rack->getTransport().publish();
    rack->loopBars = 2;
    EXPECT_FLOAT_EQ (indicator.currentFraction(), 0.25f);

    auto image = render (indicator);
    EXPECT_EQ (image.getPixelAt (50, 3).getAlpha(), 0) << "nothing drawn while Rec Auto is off";
    param (BrimvaleProcessor::recAutoIndex).getValueObject()->setValue (1.0f);
    // A quarter of the 104 px width is 26 px, so x = 10 lies in the filled part and x = 60 in the
    // rest, which keeps the display colour.
    image = render (indicator);
    EXPECT_NE (image.getPixelAt (10, 3), image.getPixelAt (60, 3)) << "a quarter of the bar is filled";
    EXPECT_EQ (image.getPixelAt (60, 3), indicator.findColour (StyleSheet::displayColourId));
}

TEST_F (MixControlsTest, LoopLengthButtonsAndClear)
{
    auto mix = open();
    EXPECT_TRUE (mix->twoBarsButton.getToggleState());
    mix->fourBarsButton.triggerClick();
    // triggerClick() only posts the click as a message, so nothing has changed until the loop
    // runs.
    pump();
    EXPECT_EQ (rack->loopBars, 4);
    EXPECT_TRUE (mix->fourBarsButton.getToggleState());
    EXPECT_FALSE (mix->oneBarButton.getToggleState() || mix->twoBarsButton.getToggleState());

    for (int i = 0; i < rack->recordedEngage.size(); ++i)
    {
        // These differ from the cleared values, so an entry that clearing passed over would show
        // up below.
        rack->recordedEngage.set (i, 1.0f);
        rack->recordedX.set (i, 0.1f);
    }
    mix->clearClicked();
    ASSERT_EQ (rack->recordedEngage.size(), 100);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (rack->recordedEngage[i], 0.0f);
        EXPECT_EQ (rack->recordedX[i], 0.5f);
        EXPECT_EQ (rack->recordedY[i], 0.5f);
    }
}

TEST_F (MixControlsTest, LayoutNumbers)
{
    auto mix = open();
    // The numbers hold for the 230 x 505 that open() gives the page.
    EXPECT_EQ (mix->recAutoButton.getY(), 376);
    EXPECT_EQ (mix->oneBarButton.getBounds(), juce::Rectangle<int> (120, 381, 30, 20));
    EXPECT_EQ (mix->fourBarsButton.getX(), 180);
    EXPECT_EQ (mix->xSlider.getY(), 435);
    EXPECT_EQ (mix->outputMeter.getBounds(), juce::Rectangle<int> (170, 20, 50, 155));
    writePng (render (*mix), "mix-controls");
}
