/*
 * Checks the wave generator's graph: picking a wave type, dragging to set rate and depth, the
 * scrolling trace and the dot that marks the current values. The fixture owns the two parameters
 * and the generator, and a graph is handed plain pointers to them, so the graphs are locals that
 * go away before the fixture does. Painting is what moves values from the generator's queue into
 * the trace, so the trace tests fill the queue first and then render.
 */
#include "ui/WaveGeneratorUI.h"
#include "support/MessageLoop.h"
#include "UiTestSupport.h"

using namespace ui_test;

namespace
{
using testing_support::pumpMessages;

// Builds a single-click event without a real mouse. The component is both target and originator,
// so p is in its own coordinates and may lie outside its bounds.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Counts the pixels in column x whose red, green and blue differ from base by more than 30 in
// total. The top and bottom 8 rows are left out, so an image of 16 rows or fewer gives 0.
int differingRows (const juce::Image& image, int x, juce::Colour base)
{
    int n = 0;
    for (int y = 8; y < image.getHeight() - 8; ++y)
    {
        auto c = image.getPixelAt (x, y);
        if (std::abs (c.getRed() - base.getRed()) + std::abs (c.getGreen() - base.getGreen()) + std::abs (c.getBlue() - base.getBlue()) > 30)
            ++n;
    }
    return n;
}

class WaveGraphTest : public StyleTest
{
protected:
    WaveGraphTest()
    {
        // The real ranges differ from 0 to 1, so a test can tell a normalised value from a real
        // one: 0.25 from getValue is a position, 10.0 from getCurrentValue a range end.
        rate.setRange (0.1f, 10.0f);
        depth.setRange (0.0f, 100.0f);
        generator.setSampleRate (48000.0);
    }

    // Pushes values singly, 0.2 radians apart, about 31 to a cycle. The phase starts again at 0 on
    // each call.
    void queueSine (int n, float amplitude = 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float v = amplitude * std::sin ((float) i * 0.2f);
            generator.graphQueue.push (&v, 1);
        }
    }

    MidiParam rate { "Freq", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam depth { "Amp", juce::NormalisableRange<float> (0.0f, 1.0f) };
    WaveGenerator generator;
};
} // namespace

TEST_F (WaveGraphTest, ChoosingAWaveSetsTheGeneratorsType)
{
    WaveGeneratorGraph graph (&generator);
    graph.setSize (200, 80);
    EXPECT_EQ (graph.waveChooser.selectedIndex, WaveGenerator::square);
    EXPECT_FALSE (graph.waveChooser.isVisible());
    // 40 wide and 2 pixels in from the right edge: 200 - 40 - 2 = 158.
    EXPECT_EQ (graph.waveChooser.getBounds(), juce::Rectangle<int> (158, 2, 40, 20));

    for (int type : { 2, 0, 5 })
    {
        // Menu item ids start at 1, because a popup menu reports 0 when it is dismissed; type 5 is
        // therefore sent as 6.
        KV_IconComboBox::myMenuCallback (type + 1, &graph.waveChooser);
        pumpMessages();
        EXPECT_EQ (generator.waveType, type);
    }

    // The generator's type set elsewhere is shown by refreshUI.
    generator.setWaveType (3);
    graph.refreshUI();
    EXPECT_EQ (graph.waveChooser.selectedIndex, 3);
}

TEST_F (WaveGraphTest, DraggingMovesRateAndDepthPinnedToTheirRanges)
{
    WaveGeneratorGraph graph (&generator);
    graph.rateParam = &rate;
    graph.depthParam = &depth;
    graph.setSize (200, 100);
    // It starts out hidden, so it must be shown here for the hiding on a press to be seen.
    graph.waveChooser.setVisible (true);

    graph.mouseDown (mouseAt (graph, { 50, 25 }));
    // x 50 of 200 gives a rate of 0.25. Depth grows upwards, so y 25 of 100 gives 1 - 0.25 = 0.75.
    EXPECT_NEAR (rate.getValue(), 0.25f, 1e-4);
    EXPECT_NEAR (depth.getValue(), 0.75f, 1e-4);
    EXPECT_FALSE (graph.waveChooser.isVisible()); // hidden while pressed
    // Beyond the right and top edges both values stop at their maximum; the next drag, beyond the
    // left and bottom, stops them at their minimum.
    graph.mouseDrag (mouseAt (graph, { 260, -40 }));
    EXPECT_FLOAT_EQ (rate.getCurrentValue(), 10.0f);
    EXPECT_FLOAT_EQ (depth.getCurrentValue(), 100.0f);
    graph.mouseDrag (mouseAt (graph, { -5, 130 }));
    EXPECT_FLOAT_EQ (rate.getCurrentValue(), 0.1f);
    EXPECT_FLOAT_EQ (depth.getCurrentValue(), 0.0f);
    graph.mouseUp (mouseAt (graph, { -5, 130 }));
    EXPECT_TRUE (graph.waveChooser.isVisible());
}

TEST_F (WaveGraphTest, TraceScrollsInFromTheRightScaledByDepth)
{
    WaveGeneratorGraph graph (&generator);
    graph.rateParam = &rate;
    graph.depthParam = &depth;
    depth.updateValue (1.0f, false, 0);
    graph.setSize (256, 80);
    const auto base = graph.findColour (StyleSheet::displayColourId);

    queueSine (10); // too few: nothing drained yet
    render (graph);
    EXPECT_EQ (generator.graphQueue.getNumReady(), 10);

    // Makes 256 waiting values with the 10 from before, enough for the next paint to take them
    // all.
    queueSine (246);
    auto image = render (graph);
    writePng (image, "wave-graph-trace");
    EXPECT_EQ (generator.graphQueue.getNumReady(), 0);
    EXPECT_GT (differingRows (image, 250, base), 0); // the new values at the right
    EXPECT_EQ (differingRows (image, 60, base), 0);  // the older half is still empty

    // With the depth at 0 the trace is a flat line on the centre.
    depth.updateValue (0.0f, false, 0);
    // A new graph starts with an empty trace, so nothing of the sine drawn at full depth is left
    // in it.
    WaveGeneratorGraph flat (&generator);
    flat.rateParam = &rate;
    flat.depthParam = &depth;
    flat.setSize (256, 80);
    queueSine (512);
    auto flatImage = render (flat);
    writePng (flatImage, "wave-graph-flat");
    // A line that falls between two pixel rows touches both, hence up to 2.
    EXPECT_LE (differingRows (flatImage, 200, base), 2); // only the centre line
    EXPECT_GE (differingRows (flatImage, 200, base), 1);
}

TEST_F (WaveGraphTest, WithoutAGeneratorItIsAPlainDisplayWithTheDot)
{
    WaveGeneratorGraph graph (nullptr);
    graph.rateParam = &rate;
    graph.depthParam = &depth;
    rate.updateValue (0.5f, false, 0);
    depth.updateValue (0.5f, false, 0);
    graph.setSize (120, 60);
    auto image = render (graph);
    writePng (image, "wave-graph-no-generator");
    const auto base = graph.findColour (StyleSheet::displayColourId);
    // (90, 45) is well away from the dot, which values of one half put at the centre, (60, 30).
    EXPECT_TRUE (coloursClose (image.getPixelAt (90, 45), base, 8));
    const auto dot = image.getPixelAt (60, 30);
    EXPECT_GT (std::abs (dot.getRed() - base.getRed()) + std::abs (dot.getGreen() - base.getGreen()), 40);
}

TEST_F (WaveGraphTest, TheDotShowsWholeAtEveryCorner)
{
    WaveGeneratorGraph graph (nullptr);
    graph.setSize (120, 60);
    // Rendered before the parameters are attached, so it has no dot, and the area that differs
    // from it later is the dot's own bounds.
    const auto bare = render (graph);
    graph.rateParam = &rate;
    graph.depthParam = &depth;

    struct Corner
    {
        float rate, depth;
        bool left, bottom;
    };
    for (auto c : { Corner { 0.0f, 0.0f, true, true }, Corner { 0.0f, 1.0f, true, false }, Corner { 1.0f, 0.0f, false, true },
                    Corner { 1.0f, 1.0f, false, false } })
    {
        rate.updateValue (c.rate, false, 0);
        depth.updateValue (c.depth, false, 0);
        const auto dot = differingArea (render (graph), bare);
        const auto where = juce::String (c.rate) + ", " + juce::String (c.depth) + ": " + dot.toString();
        EXPECT_GE (dot.getWidth(), 11) << where; // the ring is 11.3 across
        EXPECT_GE (dot.getHeight(), 11) << where;
        // A dot centred exactly on a corner would be cut off, so it has to be moved inwards to
        // fit.
        EXPECT_TRUE (graph.getLocalBounds().contains (dot)) << where;
        // Still at the corner its values stand for.
        EXPECT_EQ (dot.getCentreX() < 60, c.left) << where;
        EXPECT_EQ (dot.getCentreY() > 30, c.bottom) << where;
        // The gap to the nearer side edge: dot.getX() on the left, 120 - dot.getRight() on the
        // right.
        EXPECT_LT (c.left ? dot.getX() : 120 - dot.getRight(), 5) << where;
    }
}
