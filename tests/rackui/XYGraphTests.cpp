/*
 * Drives the pad component through synthetic mouse events, queued samples and transport positions,
 * then checks parameters, host gestures, handles and rendered pixels. The fixture builds a 400 x
 * 400 graph on the test rack and stops its timer, so a test steps frames by calling renderImage
 * itself. Frames draw on three shared inputs: the rack's sample queue, its published transport
 * position and the graph's own seeded random generator. Gesture checks pump the message queue
 * before they read the recorder.
 */
#include "RackUiFixtures.h"
#include "ui/UiTestSupport.h"

using namespace rackui_test;

namespace
{
class XYGraphTest : public RackUiTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, because the lines below dereference rack.
        RackUiTest::SetUp();
        graph = std::make_unique<XYGraph> (rack.get());
        graph->xParam = rack->parameter (BrimvaleProcessor::xIndex);
        graph->yParam = rack->parameter (BrimvaleProcessor::yIndex);
        graph->engageParam = rack->parameter (BrimvaleProcessor::engageIndex);
        graph->setBounds (0, 0, 400, 400);
        // Timer callbacks delivered while messages are pumped could otherwise run between a test's
        // own steps.
        graph->stopTimer();
        rack->addListener (&gestures);
        // Points 0 and 1 are on and the rest off, which fixes the set of gestures the press test
        // expects: three for the pad and two for the points.
        for (int k = 0; k < BrimvaleProcessor::numControlPoints; ++k)
            rack->controlPoints[k]->enabled = k < 2;
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the recorder leaves the rack while the rack still exists, and
        // the graph, which was built on a raw rack pointer, goes before the base class tears down.
        rack->removeListener (&gestures);
        graph.reset();
        RackUiTest::TearDown();
    }

    // Pushes n equal samples. A frame needs at least 11, so the tests pass 10 for a skipped frame
    // and 12 for a drawn one.
    void feedQueue (int n)
    {
        std::vector<float> samples ((size_t) n, 0.1f);
        rack->padQueue.push (samples.data(), n);
    }

    std::unique_ptr<XYGraph> graph;
    GestureRecorder gestures;
};
} // namespace

TEST_F (XYGraphTest, PressDragAndReleaseDriveXYAndEngageAsHostGestures)
{
    // Pixel 100 of 400 gives X = 0.25. Y counts upwards from the bottom edge, so the same pixel
    // gives 1 - 0.25 = 0.75.
    graph->mouseDown (mouse (*graph, { 100.0f, 100.0f }));
    EXPECT_NEAR (param (BrimvaleProcessor::xIndex).getValue(), 0.25f, 1e-5f);
    EXPECT_NEAR (param (BrimvaleProcessor::yIndex).getValue(), 0.75f, 1e-5f);
    EXPECT_NEAR (param (BrimvaleProcessor::engageIndex).getValue(), 1.0f, 1e-5f);
    pump();
    for (int i : { 2, 3, 4, 5, 6 })
        EXPECT_EQ (gestures.begun.count (i), 1u) << "Engage, X, Y and the two enabled points: " << i;

    // The drag leaves the pad: X would be -50 / 400 = -0.125 and Y 1 - 500 / 400 = -0.25. Both are
    // clamped to exactly 0, hence the comparison without a tolerance.
    graph->mouseDrag (mouse (*graph, { -50.0f, 500.0f }, true));
    EXPECT_EQ (param (BrimvaleProcessor::xIndex).getValue(), 0.0f);
    EXPECT_EQ (param (BrimvaleProcessor::yIndex).getValue(), 0.0f);

    graph->mouseUp (mouse (*graph, { -50.0f, 500.0f }, true));
    EXPECT_EQ (param (BrimvaleProcessor::engageIndex).getValue(), 0.0f);
    pump();
    EXPECT_EQ (gestures.ended, gestures.begun) << "every gesture begun ends on release";
    // The range goes past the five parameters whose gesture began, so a flag left set on one of
    // the others shows too.
    for (int i = 2; i <= 12; ++i)
        EXPECT_FALSE ((bool) param (i).getValueObject()->gesture.getValue()) << i;
}

TEST_F (XYGraphTest, EditModeDragsOnlyTheHandleThatWasHit)
{
    // Handle positions are fractions of the pad measured downwards from the top, unlike the Y
    // parameter: 0.2 puts the start handle at pixel (80, 80) and 0.8 the end handle at (320, 320).
    auto* point = rack->controlPoints[0];
    point->start_x = 0.2f;
    point->start_y = 0.2f;
    point->end_x = 0.8f;
    point->end_y = 0.8f;
    // Puts the graph in edit mode: presses now go to this point's handles and leave X, Y and
    // engage alone.
    currentEditPoint = point;
    const float x0 = param (BrimvaleProcessor::xIndex).getValue(), y0 = param (BrimvaleProcessor::yIndex).getValue();

    struct Case
    {
        juce::Point<float> press;
        bool start, end;
    };
    // A handle is hit at a distance below 15 px. The last press, at the centre, is about 170 px
    // from either handle.
    const Case cases[] = {
        { { 80.0f + 14.0f, 80.0f }, true, false },   // 14 px from the start handle
        { { 80.0f + 15.0f, 80.0f }, false, false },  // 15 px is no hit
        { { 320.0f, 320.0f - 10.0f }, false, true }, // near the end handle
        { { 200.0f, 200.0f }, false, false },
    };
    for (auto& c : cases)
    {
        graph->mouseDown (mouse (*graph, c.press));
        EXPECT_EQ (graph->draggingStart, c.start) << c.press.toString();
        EXPECT_EQ (graph->draggingEnd, c.end) << c.press.toString();
        graph->mouseUp (mouse (*graph, c.press));
        // Release drops both flags, so the next case starts with no handle held.
        EXPECT_FALSE (graph->draggingStart || graph->draggingEnd);
    }

    graph->mouseDown (mouse (*graph, { 85.0f, 85.0f }));
    graph->mouseDrag (mouse (*graph, { -40.0f, 480.0f }, true));
    // The handle takes the mouse position itself, without the 5 px offset of the press and without
    // clamping: -40 / 400 = -0.1 and 480 / 400 = 1.2.
    EXPECT_FLOAT_EQ (point->start_x, -0.1f);
    EXPECT_FLOAT_EQ (point->start_y, 1.2f);
    EXPECT_FLOAT_EQ (point->end_x, 0.8f);
    graph->mouseUp (mouse (*graph, { -40.0f, 480.0f }, true));
    EXPECT_EQ (param (BrimvaleProcessor::xIndex).getValue(), x0);
    EXPECT_EQ (param (BrimvaleProcessor::yIndex).getValue(), y0);
    EXPECT_EQ (param (BrimvaleProcessor::engageIndex).getValue(), 0.0f);
}

TEST_F (XYGraphTest, ImageNeedsElevenQueuedSamplesAndRepeatsWithTheSameSeed)
{
    const auto before = graph->influenceImage.createCopy();
    feedQueue (10);
    graph->random.setSeed (7);
    const float zoom = graph->zoom;
    graph->renderImage();
    EXPECT_EQ (graph->zoom, zoom) << "a frame with fewer than 11 samples is skipped";
    EXPECT_EQ (graph->padSampleIndex, 0);

    // Seeds the graph, draws 20 frames and records five values from each, 100 in all. Both graphs
    // read the same rack queue, so their runs must follow one another.
    auto run = [this] (XYGraph& g) {
        g.random.setSeed (42);
        std::vector<float> walk;
        for (int frame = 0; frame < 20; ++frame)
        {
            feedQueue (12);
            g.renderImage();
            walk.insert (walk.end(), { g.zoom, g.tilt, g.centreX, g.centreY, g.fade });
        }
        return walk;
    };
    const auto first = run (*graph);
    // The second graph gets the same parameters, size and stopped timer as the fixture's, which
    // leaves the seed to decide the walk.
    XYGraph other (rack.get());
    other.stopTimer();
    other.xParam = graph->xParam;
    other.yParam = graph->yParam;
    other.engageParam = graph->engageParam;
    other.setBounds (0, 0, 400, 400);
    rack->padQueue.writeToArray (&other.padSamples, 0);
    const auto second = run (other);
    EXPECT_EQ (first, second);
    // Steps through the recorded frames: index i is the zoom and i + 4 the fade.
    for (size_t i = 0; i < first.size(); i += 5)
    {
        EXPECT_GE (first[i], 0.8f);
        EXPECT_LE (first[i], 1.01f);
        EXPECT_GE (first[i + 4], 0.7f);
        EXPECT_LE (first[i + 4], 0.97f);
    }
    juce::ignoreUnused (before);
}

TEST_F (XYGraphTest, DownbeatsMayLurchOtherBeatsNever)
{
    auto& pos = rack->getTransport().position;
    std::set<int> onDownbeat, offBeat;
    graph->random.setSeed (3);
    for (int frame = 0; frame < 300; ++frame)
    {
        // Cycles through 0.5, 1.5, 2.5 and 3.5 quarter notes; the half keeps each position well
        // clear of a beat boundary.
        pos.setPpqPosition ((double) (frame % 4) + 0.5);
        rack->getTransport().publish(); // as the rack's callback does at the end of its update
        feedQueue (12);
        graph->renderImage();
        if (frame > 0)
            (frame % 4 == 0 ? onDownbeat : offBeat).insert (graph->lastStepMultiplier);
    }
    // Comparing whole sets also demands that 1, 2 and 4 each turn up among the 74 counted
    // downbeats. That depends on the seed, so a change in how many random numbers a frame draws
    // can upset it.
    EXPECT_EQ (offBeat, (std::set<int> { 1 }));
    EXPECT_EQ (onDownbeat, (std::set<int> { 1, 2, 4 }));
}

TEST_F (XYGraphTest, SmallPadKeepsItsImageAndMarkerColoursFollowRecording)
{
    // A 90 px pad is too small to get a new image. The image is 1.2 times the pad: 400 gives 480,
    // and 500 gives 600 with a margin of (600 - 500) / 2 = 50.
    graph->setBounds (0, 0, 90, 90);
    EXPECT_EQ (graph->influenceImage.getWidth(), 480) << "from the 400 x 400 pad";
    graph->setBounds (0, 0, 500, 500);
    EXPECT_EQ (graph->influenceImage.getWidth(), 600);
    EXPECT_EQ (graph->imageMargin(), 50);

    param (BrimvaleProcessor::xIndex).updateValue (0.5f, false, 0);
    param (BrimvaleProcessor::yIndex).updateValue (0.5f, false, 0);
    param (BrimvaleProcessor::recAutoIndex).getValueObject()->setValue (1.0f);
    auto image = render (*graph);
    // The marker's centre is at pixel 250, and 7 px to its right still lies within the ring.
    EXPECT_EQ (image.getPixelAt (250 + 7, 250), juce::Colours::darkred) << "Rec Auto on, not engaged";
    param (BrimvaleProcessor::engageIndex).getValueObject()->setValue (1.0f);
    image = render (*graph);
    EXPECT_EQ (image.getPixelAt (250 + 7, 250), juce::Colours::darkgreen);
    writePng (image, "pad-engaged-recording");
}

TEST_F (XYGraphTest, TheMarkerShowsWholeInEveryCorner)
{
    auto place = [this] (float x, float y) {
        param (BrimvaleProcessor::xIndex).updateValue (x, false, 0);
        param (BrimvaleProcessor::yIndex).updateValue (y, false, 0);
        return render (*graph);
    };
    const auto centred = place (0.5f, 0.5f);
    // The first pair is spelled out because the braced ones after it give the compiler no type to
    // deduce.
    for (auto [x, y] : { std::pair { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f } })
    {
        // The quarter of the pad the corner is in; the centred marker lies outside it.
        const juce::Rectangle<int> quarter (x == 0.0f ? 0 : 220, y == 0.0f ? 220 : 0, 180, 180);
        // Y = 0 is at the bottom, so its quarter starts at pixel 220. The 40 px band between the
        // quarters holds the centred marker, so a difference found here belongs to the moved one.
        const auto marker = ui_test::differingArea (place (x, y), centred, quarter);
        const auto where = juce::String (x) + ", " + juce::String (y) + ": " + marker.toString();
        EXPECT_GE (marker.getWidth(), 17) << where; // the ring is 17 across
        EXPECT_GE (marker.getHeight(), 17) << where;
        EXPECT_TRUE (graph->getLocalBounds().reduced (2).contains (marker)) << where << " clear of the lit edges";
        // The marker is shifted inwards at an edge instead of being cut in half, but its gap to
        // that side stays below 10 px.
        EXPECT_LT (x == 0.0f ? marker.getX() : 400 - marker.getRight(), 10) << where << " at its corner";
    }
}

TEST (XYGraphColours, LevelAndPointColours)
{
    // These values fit a decibel scale from -80 to 0 dB: 0.01 is -40 dB and lands halfway, while
    // 1e-6 is -120 dB and falls to 0 just as silence does.
    EXPECT_EQ (XYGraph::levelShare (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (XYGraph::levelShare (1.0f), 1.0f);
    EXPECT_NEAR (XYGraph::levelShare (0.01f), 0.5f, 1e-5f) << "-40 dB";
    EXPECT_EQ (XYGraph::levelShare (1e-6f), 0.0f);

    const auto c0 = juce::Colours::orange;
    struct Case
    {
        float s, P;
        bool lit;
        float saturation, brightness;
    };
    const Case cases[] = {
        { 0.5f, 0.0f, true, 0.6f, 0.75f },
        { 0.5f, 1.0f, true, 0.9f, 0.95f },
        { 0.5f, 0.0f, false, 0.05f, 0.25f },
        { 0.0f, 1.0f, false, 0.3f, 0.85f },
    };
    for (auto& c : cases)
    {
        const auto col = XYGraph::influenceColour (c0, c.s, c.P, c.lit);
        // The tolerance leaves room for rounding, since a juce::Colour keeps 8 bits per channel.
        EXPECT_NEAR (col.getSaturation(), c.saturation, 0.02f) << c.s << " " << c.P << " " << c.lit;
        EXPECT_NEAR (col.getBrightness(), c.brightness, 0.02f) << c.s << " " << c.P << " " << c.lit;
    }
}
