/*
 * Builds a DezEri effect, feeds it noise so its graphs have something to draw, then checks its
 * editors by their bounds, pixels and reactions to synthetic mouse events. The fixture owns the
 * effect, and each test creates its own editor or envelope graph on top of it, so the view is
 * destroyed before the effect it points into. Graph tests write straight into the follower's
 * envelope, which the graph reads through the pointer it was given. Pictures are also written out
 * as PNGs, but the assertions look only at the image in memory.
 */
#include "dsp/ADSR_GenGraph.h"
#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/filters/DezEri.h"
#include "effects/filters/DezEriUI.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testing_support::pumpMessages;

juce::Image render (juce::Component& c) { return testing_support::paintedImage (c); }

void writePng (const juce::Image& image, const juce::String& name) { testing_support::writePng (image, "effects_filters", name); }

// Builds an event to hand directly to a component's handler, without going through the desktop. p
// is the current position and down is where the press began, both in c's own coordinates, so a
// drag's distance is p minus down. A plain press passes the same point twice.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> down)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false);
}

/** How many pixels of a column differ from the background colour. */
int markedRows (const juce::Image& image, int x, juce::Colour base)
{
    // The scan leaves out 8 pixels at the top and bottom of the image. The red, green and blue
    // differences are added and must exceed 30: a pixel 10 brighter in all three channels sums to
    // exactly 30 and is not counted, while 31 is. Faint shading and antialiasing close to the
    // background therefore stay out of the count.
    int n = 0;
    for (int y = 8; y < image.getHeight() - 8; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        if (std::abs (c.getRed() - base.getRed()) + std::abs (c.getGreen() - base.getGreen()) + std::abs (c.getBlue() - base.getBlue()) > 30)
            ++n;
    }
    return n;
}

class EnvelopeEditorTest : public ::testing::Test
{
protected:
    using P = DezEriProcessor;

    void SetUp() override
    {
        // The style sheet goes in first because the editors and the colour lookups in the tests
        // depend on it. The processing spec and the play head are in place before prepareToPlay,
        // so preparation already sees the rate, block size and position used later.
        StyleSheet::installIfMissing();
        fx = std::make_unique<EffectInstance<DezEriProcessor>>();
        fx->sharedData->setProcessingSpec (48000.0, 512);
        fx->sharedData->playHead.position = CustomPlayHead::initialPosition();
        fx->setPlayHead (&fx->sharedData->playHead);
        fx->prepareToPlay (48000.0, 512);
        pumpMessages();
    }

    void TearDown() override
    {
        // Messages still queued are delivered while the effect exists; after the reset they could
        // reach a deleted object.
        pumpMessages();
        fx.reset();
    }

    /** Noise: quiet, then a burst, then quiet again, so the graphs have a history. */
    void run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // Blocks 0 to 29 are quiet, 30 to 59 loud, 60 to 89 quiet, and so on. run (100) thus
            // contains one full burst and ends ten blocks into a second, about 1.07 seconds in
            // total at 48 kHz.
            const float level = (b / 30) % 2 == 1 ? 0.5f : 0.001f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));
            fx->processBlock (buffer, midi);
        }
    }

    ADSR_Generator& envelope() { return fx->follower.envelope; }
    // Takes the value in the parameter's own units rather than 0 to 1: a sustain of 50 is the
    // middle of its range and reads back as 0.5 from getValue.
    static void set (MidiParam& p, float v) { p.getValueObject()->setValue (v); }

    // Declared before fx, so it is constructed first and destroyed last, and the effect never
    // outlives the platform it runs on.
    testing_support::TestPlatform platform;
    std::unique_ptr<DezEriProcessor> fx;
    // The fixed seed, with a new fixture for each test, gives every run the same noise.
    juce::Random random { 31 };
};
} // namespace

TEST_F (EnvelopeEditorTest, EditorLayoutAtItsDefaultSize)
{
    run (100);
    std::unique_ptr<juce::Component> ui (fx->createNativeUI());
    auto* editor = dynamic_cast<DezEriUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    // The size and slider count are asserted rather than expected, because the lines below index
    // into sliders and compare positions that depend on the width.
    ASSERT_EQ (editor->getWidth(), 400);
    ASSERT_EQ (editor->sliders.size(), (int) P::numParameters);

    EXPECT_EQ (editor->envGraph.getBounds(), juce::Rectangle<int> (15, 0, 133, 166));
    EXPECT_EQ (editor->chart->getBounds(), juce::Rectangle<int> (247, 0, 134, 151));
    EXPECT_EQ (editor->lfoGraph->getBounds(), juce::Rectangle<int> (247, 170, 134, 50));
    EXPECT_EQ (editor->sliders[P::mixModIndex]->getBounds(), juce::Rectangle<int> (152, 0, 76, 50));
    EXPECT_EQ (editor->sliders[P::lfoAmpModIndex]->getBounds(), juce::Rectangle<int> (152, 200, 76, 50));
    EXPECT_EQ (editor->modeButton.getBounds(), juce::Rectangle<int> (0, 170, 148, 15));
    EXPECT_EQ (editor->adsrGraph->getBounds(), juce::Rectangle<int> (0, 185, 148, 35));
    // A and D, then S and R, in two rows under the envelope graph.
    EXPECT_EQ (editor->sliders[P::attackIndex]->getBounds(), juce::Rectangle<int> (0, 220, 74, 15));
    // Index 3 after attack lands in the second column of the second row: x is 74, one slider
    // width, and y is 220 + 15 = 235.
    EXPECT_EQ (editor->sliders[P::attackIndex + 3]->getBounds(), juce::Rectangle<int> (74, 235, 74, 15));
    EXPECT_EQ (editor->sliders[P::mixIndex]->getBounds(), juce::Rectangle<int> (385, 0, 15, 250));
    EXPECT_EQ (editor->sliders[P::attackIndex]->getName(), "A");
    EXPECT_EQ (editor->sliders[P::sustainIndex]->getName(), "S");
    EXPECT_EQ (editor->chart->xParam, fx->param (P::baseIndex));
    EXPECT_EQ (editor->chart->yParam, fx->param (P::resIndex));
    EXPECT_TRUE (editor->sliders[P::freqModIndex]->knobOnly);

    // A press in the level graph sets the threshold.
    auto& graph = editor->envGraph;
    // The vertical position maps upside down to the normalised threshold: a quarter of the way
    // down gives 1 - 0.25 = 0.75. With a threshold attached, the graph's floor follows it at 15
    // below the shown value.
    graph.mouseDown (mouseAt (graph, { 50.0f, 0.25f * graph.getHeight() }, { 50.0f, 0.25f * graph.getHeight() }));
    EXPECT_NEAR (fx->param (P::thresholdIndex)->getValue(), 0.75f, 1e-3);
    EXPECT_NEAR (graph.getFloor(), fx->param (P::thresholdIndex)->getCurrentValue() - 15.0f, 1e-4);

    pumpMessages (100);
    auto image = render (*editor);
    writePng (image, "dezeri-editor");

    // The level graph drew the burst: its band has marks away from the background.
    const auto display = graph.findColour (StyleSheet::displayColourId);
    // The level graph starts at x = 15 in the editor, so this samples the column 100 pixels into
    // it.
    EXPECT_GT (markedRows (image, 15 + 100, display), 2);
}

TEST_F (EnvelopeEditorTest, ShapeGraphStageWidths)
{
    ADSR_GenGraph g (&envelope());
    // With decay on, sustain gets 0.2 and the other 0.8 is shared in proportion to the times: 10
    // of 40 gives 0.2, and 20 of 40 gives 0.4. With decay off, both decay and sustain collapse to
    // zero whatever the decay time, leaving 100 of 400 and 300 of 400.
    const struct
    {
        float a, d, r;
        bool useDecay;
        float widths[4];
    } cases[] = {
        { 10.0f, 10.0f, 20.0f, true, { 0.2f, 0.2f, 0.2f, 0.4f } },
        { 100.0f, 50.0f, 300.0f, false, { 0.25f, 0.0f, 0.0f, 0.75f } },
    };
    for (const auto& c : cases)
    {
        set (envelope().attackParam, c.a);
        set (envelope().decayParam, c.d);
        set (envelope().releaseParam, c.r);
        envelope().useDecay = c.useDecay;
        g.computeWidths();
        EXPECT_NEAR (g.attackWidth, c.widths[0], 1e-6);
        EXPECT_NEAR (g.decayWidth, c.widths[1], 1e-6);
        EXPECT_NEAR (g.sustainWidth, c.widths[2], 1e-6);
        EXPECT_NEAR (g.releaseWidth, c.widths[3], 1e-6);
    }
}

TEST_F (EnvelopeEditorTest, DraggingOverAStageReshapesIt)
{
    ADSR_GenGraph g (&envelope());
    g.setSize (200, 150);
    envelope().useDecay = true;
    set (envelope().attackParam, 10.0f);
    set (envelope().decayParam, 10.0f);
    set (envelope().releaseParam, 20.0f);
    set (envelope().sustainParam, 50.0f);
    // The widths come out as 0.2, 0.2, 0.2 and 0.4, so on 200 pixels the stages span 0 to 40, 40
    // to 80, 80 to 120 and 120 to 200. The x values in the table are the middles of those spans.
    g.computeWidths();

    // x at the middle of each stage; dy in pixels (down positive); the parameter and its new
    // normalised value.
    const struct
    {
        // A pixel is worth 0.01 from a start of 0.5: 30 down gives 0.8 for a slope. Sustain runs
        // the other way, so 30 up also gives 0.8. The 80 pixel drags would reach 1.3 and -0.3 and
        // are held at 1 and 0.
        float x, dy;
        MidiParam* param;
        float expected;
    } cases[] = {
        { 20.0f, 30.0f, &envelope().attackSlopeParam, 0.8f },
        { 60.0f, -20.0f, &envelope().decaySlopeParam, 0.3f },
        { 100.0f, -30.0f, &envelope().sustainParam, 0.8f },
        { 160.0f, 80.0f, &envelope().releaseSlopeParam, 1.0f },
        { 160.0f, -80.0f, &envelope().releaseSlopeParam, 0.0f },
    };
    for (const auto& c : cases)
    {
        // Every parameter returns to its middle, since the previous case's drag left one of them
        // moved and the expected values count from 0.5.
        set (envelope().attackSlopeParam, 0.0f);
        set (envelope().decaySlopeParam, 0.0f);
        set (envelope().releaseSlopeParam, 0.0f);
        set (envelope().sustainParam, 50.0f);
        g.mouseMove (mouseAt (g, { c.x, 50.0f }, { c.x, 50.0f }));
        g.mouseDown (mouseAt (g, { c.x, 50.0f }, { c.x, 50.0f }));
        g.mouseDrag (mouseAt (g, { c.x, 50.0f + c.dy }, { c.x, 50.0f }));
        EXPECT_NEAR (c.param->getValue(), c.expected, 1e-4) << c.x << " " << c.dy;
    }
}

TEST_F (EnvelopeEditorTest, ShapeGraphPictures)
{
    ADSR_GenGraph g (&envelope());
    g.setSize (300, 200);
    const struct
    {
        const char* name;
        float attackSlope, decaySlope, releaseSlope;
        bool useDecay;
    } cases[] = {
        { "adsr-graph-straight", 0.0f, 0.0f, 0.0f, true },
        { "adsr-graph-curved", 80.0f, 70.0f, -60.0f, true },
        { "adsr-graph-no-decay", -50.0f, 0.0f, 50.0f, false },
    };
    set (envelope().attackParam, 100.0f);
    set (envelope().decayParam, 80.0f);
    set (envelope().releaseParam, 200.0f);
    set (envelope().sustainParam, 60.0f);
    for (const auto& c : cases)
    {
        set (envelope().attackSlopeParam, c.attackSlope);
        set (envelope().decaySlopeParam, c.decaySlope);
        set (envelope().releaseSlopeParam, c.releaseSlope);
        envelope().useDecay = c.useDecay;
        // The generator is placed in its release by hand, because no audio runs in this test and
        // the marker needs a stage, a time and a level to be drawn from.
        envelope().state = ADSR_Generator::release;
        envelope().stageTime = 100.0;
        envelope().currentValue = 0.4;
        auto image = render (g);
        writePng (image, c.name);
        // The running stage's marker glows inside the release's part of the graph.
        const auto display = g.findColour (StyleSheet::displayColourId);
        // Column 250 of 300 falls in the release for every case. Without decay, for example, the
        // release takes 200 of 300 time units and starts at x = 100.
        EXPECT_GT (markedRows (image, 250, display), 0) << c.name;
    }
}

TEST_F (EnvelopeEditorTest, FollowerEditorAndItsGraph)
{
    run (100);
    std::unique_ptr<juce::Component> ui (fx->follower.createNativeUI());
    auto* editor = dynamic_cast<EnvFollowerUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    editor->setSize (400, 200);
    ASSERT_EQ (editor->sliders.size(), 8);
    EXPECT_EQ (editor->graph.getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
    // Eight sliders share the 400 pixel width at 50 each, so the last one begins at 350, below a
    // graph that takes the upper half.
    EXPECT_EQ (editor->sliders[7]->getBounds(), juce::Rectangle<int> (350, 100, 50, 100));
    EXPECT_EQ (editor->graph.getFloor(), -100.0f);

    // Without a parameter the mouse sets nothing.
    const float before = fx->param (P::thresholdIndex)->getValue();
    // This graph has no threshold attached, which is also why its floor stays at -100 instead of
    // following the effect's threshold.
    editor->graph.mouseDown (mouseAt (editor->graph, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_EQ (fx->param (P::thresholdIndex)->getValue(), before);

    auto image = render (*editor);
    writePng (image, "envelope-follower-editor");
    int drawn = 0;
    for (float v : editor->graph.levelHistory)
        drawn += v < -1.0f ? 1 : 0;
    EXPECT_GT (drawn, 50) << "the level history is fed";
}
