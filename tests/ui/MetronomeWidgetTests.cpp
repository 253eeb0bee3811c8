/*
 * Drives a tempo widget and its beat display against two separate transports: a play head shared
 * across the process and one owned by the fixture, which stands for a single rack. Edits enter
 * through the widget's callbacks and wait as requests until runBlock() applies them and publishes
 * the result. The widget and display pick up state when timerCallback() or a paint runs, so the
 * tests change a position, publish it, and only then tick or render. Time moves only when a test
 * advances the platform.
 */
#include "EditorTestSupport.h"
#include "ui/MetronomeWidget.h"

namespace
{
class MetronomeTest : public ui_test::StyleTest
{
protected:
    // The shared object can outlive one fixture while another holder keeps it alive, so its
    // position is restored both before a test, against leftovers, and after it, for whatever runs
    // next.
    MetronomeTest() { resetShared(); }
    ~MetronomeTest() override { resetShared(); }

    void resetShared()
    {
        shared->playHead.position = CustomPlayHead::initialPosition();
        shared->playHead.publish();
    }

    /** The tempo of the rack's transport after its next block. */
    double tempo()
    {
        // A pending request reaches the position only through a block, so reading without one
        // would give the old tempo. Calling this therefore changes the rack as well as reading it.
        runBlock();
        return rack.position.getBpm().orFallback (0.0);
    }

    /** What the rack's audio callback does to its transport around a block. */
    void runBlock()
    {
        // Requests go in before the publish, so that the published state already includes them.
        rack.applyRequests();
        rack.publish();
    }

    void attach (MetronomeWidget& widget)
    {
        // The widget gets a pointer to a fixture member. The widgets are locals of the test
        // bodies, so they are gone before the rack is.
        widget.setTransportSource ([this] { return &rack; });
    }

    /** The transport of the rack whose effect the widget's editor shows. */
    CustomPlayHead rack;
    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (MetronomeTest, ShowsAndSetsItsOwnRacksTransportNotTheProcessWideOne)
{
    // Two different tempos make a widget that reads the wrong transport show 90 instead of 140.
    shared->playHead.position.setBpm (90.0);
    shared->playHead.publish();
    rack.position.setBpm (140.0);
    runBlock();

    MetronomeWidget widget;
    attach (widget);
    widget.timerCallback();
    EXPECT_EQ (widget.tempoLabel.getText(), "140");

    widget.tempoLabel.setText ("100", juce::dontSendNotification);
    widget.labelTextChanged (&widget.tempoLabel);
    EXPECT_EQ (rack.position.getBpm().orFallback (0.0), 140.0) << "the audio thread's position is left to it";
    widget.timerCallback();
    EXPECT_EQ (widget.tempoLabel.getText(), "100") << "a tempo set shows before the next block takes it";
    EXPECT_EQ (tempo(), 100.0);
    EXPECT_EQ (shared->playHead.position.getBpm().orFallback (0.0), 90.0);

    // The display shows the rack's bar: beat 3 of 4 there, beat 1 in the process-wide one.
    shared->playHead.position.setPpqPosition (0.0);
    shared->playHead.publish();
    // Four beats over 80 px give 20 px each, so position 2.5 fills the first three blocks: x = 45
    // is painted and x = 65 is not. Position 0 of the shared play head would leave x = 45 empty.
    rack.position.setPpqPosition (2.5);
    runBlock();
    widget.setSize (200, 18);
    widget.display.setSize (80, 10);
    auto image = ui_test::render (widget.display);
    EXPECT_GT (image.getPixelAt (45, 5).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (65, 5).getAlpha(), 0);
}

TEST_F (MetronomeTest, TwoTapsSetTheTempo)
{
    MetronomeWidget widget;
    attach (widget);
    struct Case
    {
        double interval, expected;
    };
    // Tempo is 60000 / interval: 500 ms gives 120, while 100 ms would give 600 and stops at the
    // upper limit of 300. For 6000 ms the 20 is the value that must not appear, because that pair
    // of taps is broken up.
    const Case cases[] = { { 500.0, 120.0 }, { 250.0, 240.0 }, { 100.0, 300.0 }, { 6000.0, 20.0 } };
    for (const auto& c : cases)
    {
        platform.advance (10.0);
        widget.buttonClicked (&widget.tapButton);
        // Gold marks an armed button. The second tap of a pair sets the tempo and takes the colour
        // away again.
        EXPECT_EQ (widget.tapButton.findColour (juce::TextButton::buttonColourId), juce::Colours::gold);
        platform.advance (c.interval);
        if (c.interval > 2000.0)
        {
            // Armed taps are cancelled by the timer after 2 s: a later tap arms again.
            widget.timerCallback();
            widget.buttonClicked (&widget.tapButton);
            EXPECT_NE (tempo(), c.expected);
            // Measured from the tap that armed again, 300 ms gives 60000 / 300 = 200.
            platform.advance (300.0);
            widget.buttonClicked (&widget.tapButton);
            EXPECT_NEAR (tempo(), 200.0, 1.0e-3);
            continue;
        }
        widget.buttonClicked (&widget.tapButton);
        EXPECT_NEAR (tempo(), c.expected, 1.0e-3) << c.interval;
        EXPECT_NE (widget.tapButton.findColour (juce::TextButton::buttonColourId), juce::Colours::gold);
    }
}

TEST_F (MetronomeTest, TypedTempoAndTheShownNumber)
{
    MetronomeWidget widget;
    attach (widget);
    widget.timerCallback();
    EXPECT_EQ (widget.tempoLabel.getText(), "120");

    // Text with no number in it still sets a tempo, the lower limit of 20.
    widget.tempoLabel.setText ("fast", juce::dontSendNotification);
    widget.labelTextChanged (&widget.tempoLabel);
    EXPECT_NEAR (tempo(), 20.0, 1.0e-6);

    // The transport keeps the fraction while the label cuts it off: 95.7 shows as 95, not 96.
    widget.tempoLabel.setText ("95.7", juce::dontSendNotification);
    widget.labelTextChanged (&widget.tempoLabel);
    EXPECT_NEAR (tempo(), 95.7, 1.0e-4);
    widget.timerCallback();
    EXPECT_EQ (widget.tempoLabel.getText(), "95");

    widget.tempoLabel.setText ("1000", juce::dontSendNotification);
    widget.labelTextChanged (&widget.tempoLabel);
    EXPECT_NEAR (tempo(), 300.0, 1.0e-6);
}

TEST_F (MetronomeTest, BeatInBar)
{
    // The result is a zero-based beat: 5.5 in a bar of 4 leaves 1.5, hence 1. With the flag false,
    // 7.0 gives 0 although its remainder is 3. Negative results mean there is no beat to show.
    EXPECT_EQ (MetronomeDisplay::beatInBar (5.5, true, 4), 1);
    EXPECT_EQ (MetronomeDisplay::beatInBar (0.0, true, 4), 0);
    EXPECT_EQ (MetronomeDisplay::beatInBar (7.0, false, 4), 0);
    EXPECT_EQ (MetronomeDisplay::beatInBar (7.9, true, 3), 1);
    EXPECT_LT (MetronomeDisplay::beatInBar (-1.0, true, 4), 0);
    EXPECT_LT (MetronomeDisplay::beatInBar (3.0, true, 0), 0) << "no bar to divide";
}

TEST_F (MetronomeTest, DisplayPaintsTheBeatsSoFar)
{
    MetronomeDisplay display;
    display.setSize (80, 10);
    // No transport source is set here, so the display follows the shared play head. Position 5.5
    // is beat index 1, which fills blocks 0 and 1.
    shared->playHead.position.setPpqPosition (5.5);
    shared->playHead.publish();
    auto image = ui_test::render (display);
    EXPECT_GT (image.getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (25, 5).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (45, 5).getAlpha(), 0) << "two blocks of a quarter bar each";
    EXPECT_EQ (image.getPixelAt (19, 5).getAlpha(), 0) << "a one-pixel gap between blocks";

    shared->playHead.position.setBpm (0.0);
    shared->playHead.publish();
    auto none = ui_test::render (display);
    EXPECT_EQ (none.getPixelAt (5, 5).getAlpha(), 0);

    shared->playHead.position.setBpm (120.0);
    auto ts = shared->playHead.position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    // A bar of zero beats has no block width, so painting must get through without dividing by it.
    ts.numerator = 0;
    shared->playHead.position.setTimeSignature (ts);
    shared->playHead.publish();
    EXPECT_NO_FATAL_FAILURE (ui_test::render (display));
}

TEST_F (MetronomeTest, Layout)
{
    MetronomeWidget widget;
    widget.setSize (130, 18);
    // The children sit edge to edge, 25 + 30 = 55, 55 + 40 = 95, and the display ends at 127, 3 px
    // short of the width. Each is centred vertically: (18 - 14) / 2 = 2 for the button.
    EXPECT_EQ (widget.tapButton.getBounds(), juce::Rectangle<int> (25, 2, 30, 14));
    EXPECT_EQ (widget.tempoLabel.getBounds(), juce::Rectangle<int> (55, 3, 40, 12));
    EXPECT_EQ (widget.display.getBounds(), juce::Rectangle<int> (95, 4, 32, 10));
}
} // namespace

namespace
{
TEST_F (MetronomeTest, LightPaletteOutlinesEveryBlock)
{
    MetronomeDisplay display;
    display.setSize (80, 10);
    // Position 2.0 fills the first three blocks. The second starts at x = 20, so that pixel is its
    // edge and x = 25 its inside.
    shared->playHead.position.setPpqPosition (2.0);
    shared->playHead.publish();

    auto& lnf = juce::LookAndFeel::getDefaultLookAndFeel();
    auto* sheet = dynamic_cast<StyleSheet*> (&lnf);
    ASSERT_NE (sheet, nullptr);

    sheet->buildColors (juce::Colour (0xff202830), 0.2f, 0.0f); // dark
    auto dark = ui_test::render (display);
    EXPECT_EQ (dark.getPixelAt (20, 5), dark.getPixelAt (25, 5)) << "no outline on a dark palette";

    sheet->buildColors (juce::Colour (0xff87ceeb), 0.2f, 0.0f); // light
    auto light = ui_test::render (display);
    EXPECT_LT (light.getPixelAt (20, 5).getBrightness(), light.getPixelAt (25, 5).getBrightness())
        << "the block's edge is drawn darker";
}
} // namespace
