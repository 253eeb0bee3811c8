/*
 * Tests the compressor's editor without a window: components are built on a live processor,
 * clicked or dragged through synthetic events, and painted into images. EditorFixture supplies a
 * prepared processor, and feed() runs audio through it so that the meters and history have
 * something to show. Button clicks arrive through the message loop, so a test pumps it before
 * reading the processor's state. Painting is more than output here, since the history graph
 * empties the processor's queue as it paints. The images are also written to disk for viewing,
 * while the assertions rest on bounds, states and pixels.
 */
#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/CompressorGraphs.h"
#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/Limiter.h"
#include "effects/dynamics/MBandCompressor.h"
#include "services/CustomPlayHead.h"
#include "support/TestPlatform.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
void pumpMessages() { testing_support::pumpMessages (30); }

// The environment variable takes precedence over the build directory. The folder is created on
// each call, so writePng() can rely on its being there.
juce::File outputFolder()
{
    auto env = juce::SystemStats::getEnvironmentVariable ("BRIMVALE_TEST_OUTPUT", BRIMVALE_BINARY_DIR "/test-output");
    juce::File folder (env);
    folder.getChildFile ("compressor").createDirectory();
    return folder.getChildFile ("compressor");
}

void writePng (const juce::Image& image, const juce::String& name)
{
    auto file = outputFolder().getChildFile (name);
    // FileOutputStream opens an existing file at its end, so without this a second run would
    // append its image to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Builds an event by hand, with c as both the receiving and the originating component. The
// position is not limited to the component's bounds, which lets tests drag far outside it. A
// separate press point matters for drags, where handlers work from the distance between the two.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> down)
{
    juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, p, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false);
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p) { return mouseAt (c, p, p); }

// The processor is declared last and so destroyed first, while the play head it points to still
// exists.
struct EditorFixture : public ::testing::Test
{
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<CompressorProcessor> comp;

    void SetUp() override
    {
        // The style sheet is installed before any component is made, since the editors draw with
        // it.
        StyleSheet::installIfMissing();
        comp = std::make_unique<EffectInstance<CompressorProcessor>>();
        comp->setPlayHead (&playHead);
        comp->prepareToPlay (48000.0, 512);
        pumpMessages();
    }

    /** Runs a loud signal with the host playing, so the levels and history queues fill. */
    void feed (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // The phase runs on from block to block within a call, so there are no clicks at the
            // joins; it starts again at 0 in the next call. The buffer is refilled each time
            // because processBlock() overwrites it.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.7f * std::sin (0.02f * (float) (b * 512 + i)));
            comp->processBlock (buffer, midi);
        }
    }
};
} // namespace

TEST_F (EditorFixture, FullLayoutPaintsGraphsAndControls)
{
    feed (100);
    // The caller owns the returned component, hence the unique_ptr; editor is a borrowed view of
    // it.
    std::unique_ptr<juce::Component> ui (comp->createNativeUI());
    auto* editor = dynamic_cast<CompressorUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_EQ (editor->sliders.size(), 23);

    // Full layout positions.
    EXPECT_EQ (editor->history.getBounds(), juce::Rectangle<int> (60, 0, 480, (int) (0.67f * 500) - 4));
    // With a height of 500, G is 350, so the curve graph is expected at x 317, y 350, 177 wide and
    // 135 high.
    const int G = (int) (0.67f * 500 + 15);
    EXPECT_EQ (editor->curveGraph->getBounds(), juce::Rectangle<int> (600 / 2 + 17, G, 600 / 3 - 23, 500 - G - 15));
    EXPECT_EQ (editor->inMeter.getBounds(), juce::Rectangle<int> (10, 4, 40, 500 / 3));

    // Called by hand, because the message loop is not running here to fire the timer.
    editor->curveGraph->timerCallback();
    // Each round adds 20 x 512 = 10240 samples, about 42 history values. repaint() just marks the
    // graph as needing a paint; the drawing itself happens in the snapshot below.
    for (int i = 0; i < 3; ++i)
    {
        feed (20);
        editor->history.repaint();
    }
    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    writePng (image, "editor-full.png");

    // The curve graph's background is the display colour; the curve itself is drawn in it.
    const auto graph = editor->curveGraph->getBounds();
    auto graphImage = editor->curveGraph->createComponentSnapshot (editor->curveGraph->getLocalBounds(), true, 1.0f);
    writePng (graphImage, "curve-graph.png");
    int differentPixels = 0;
    // The reference colour comes from the middle of the graph, 12 pixels above its bottom edge.
    const auto background = graphImage.getPixelAt (graph.getWidth() / 2, graph.getHeight() - 12);
    // An 8-pixel border is left out so that the frame is not counted, and every third row is
    // enough: for a graph of 177 x 135 this looks at 161 x 40 = 6440 pixels.
    for (int x = 8; x < graph.getWidth() - 8; ++x)
        for (int y = 8; y < graph.getHeight() - 8; y += 3)
            if (graphImage.getPixelAt (x, y) != background)
                ++differentPixels;
    EXPECT_GT (differentPixels, 50); // curve, tint, trail
}

TEST_F (EditorFixture, CompactLayoutAndTooSmall)
{
    CompressorUI editor (comp.get());
    editor.setSize (280, 100); // wider than 2.5 x its height: shrinks itself
    EXPECT_EQ (editor.getWidth(), 250);
    // In the compact layout the meter stands at the left edge and takes the full height.
    EXPECT_EQ (editor.inMeter.getBounds(), juce::Rectangle<int> (0, 0, 20, 100));
    const auto before = editor.history.getBounds();
    // The history keeps the bounds it had at 250 x 100, even though the editor itself is now
    // smaller.
    editor.setSize (140, 90); // below the minimum: the layout stays
    EXPECT_EQ (editor.history.getBounds(), before);
    auto image = editor.createComponentSnapshot ({ 0, 0, 140, 90 }, true, 1.0f);
    writePng (image, "editor-compact.png");
}

TEST_F (EditorFixture, ModeButtonsKeepTheOtherAxis)
{
    CompressorUI editor (comp.get());
    EXPECT_TRUE (editor.compressButton.getToggleState());
    EXPECT_TRUE (editor.downButton.getToggleState());

    // triggerClick() posts the click instead of running it at once, so each one needs the message
    // loop pumped before its result is checked.
    editor.expandButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (comp->compressorMode, 2);
    editor.upButton.triggerClick();
    pumpMessages();
    // The two axes add up in the mode number: expand counts 2 and up counts 1. Expand with down is
    // 2, adding up gives 3, and going back to compress leaves 1.
    EXPECT_EQ (comp->compressorMode, 3);
    editor.compressButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (comp->compressorMode, 1);
    EXPECT_TRUE (editor.upButton.getToggleState());
    EXPECT_FALSE (editor.downButton.getToggleState());
}

TEST_F (EditorFixture, MidSideRoutingAndSidechainChooser)
{
    CompressorUI editor (comp.get());
    // The sliders are indexed by parameter number.
    auto* link = editor.sliders[CompressorProcessor::stereoLinkIndex];
    EXPECT_TRUE (link->isVisible());
    EXPECT_FALSE (editor.midByMidButton.isVisible());
    editor.stereoModeButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (comp->useMidSideMode);
    EXPECT_TRUE (editor.midByMidButton.isVisible());
    // The stereo link and the mid/side routing buttons take turns: whichever does not apply to the
    // current mode is hidden.
    EXPECT_FALSE (link->isVisible());
    EXPECT_TRUE (editor.stereoModeButton.getButtonText().startsWith ("Mid "));

    editor.midBySideButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (comp->midCompBy, 1);

    // Item ids start at 1, because a ComboBox uses 0 for no selection, so id 2 stands for
    // parameter value 1. The synchronous notification runs the callback before returning, so no
    // pumping is needed.
    editor.sidechainBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (comp->param (CompressorProcessor::sidechainIndex)->getValue(), 1.0f);
    editor.sidechainBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (comp->param (CompressorProcessor::sidechainIndex)->getValue(), 0.0f);
}

TEST_F (EditorFixture, ShaperButtonsSwitchOneShaperOn)
{
    CompressorUI editor (comp.get());
    editor.tradButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (comp->param (CompressorProcessor::saturationIndex)->isEnabled());
    EXPECT_FLOAT_EQ (comp->param (CompressorProcessor::saturationIndex)->getValue(), 1.0f);
    editor.softButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (comp->param (CompressorProcessor::softClipIndex)->isEnabled());
    // Turning one shaper on must turn the previous one off; the enabled flags, not just the
    // buttons, have to follow.
    EXPECT_FALSE (comp->param (CompressorProcessor::saturationIndex)->isEnabled());
}

TEST_F (EditorFixture, CurveGraphDragSetsThresholdAndRatioClamped)
{
    DynamicsCurveGraph graph (comp.get());
    graph.setSize (200, 100);
    // The point lies outside the 200 x 100 graph and must be clamped to its corner, giving 1 on
    // both axes.
    graph.mouseDown (mouseAt (graph, { 300.0f, -50.0f })); // beyond the top-right corner
    graph.mouseUp (mouseAt (graph, { 300.0f, -50.0f }));
    EXPECT_FLOAT_EQ (comp->param (CompressorProcessor::thresholdIndex)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (comp->param (CompressorProcessor::ratioIndex)->getValue(), 1.0f);
    // Threshold runs left to right and ratio bottom to top: x gives 50 / 200 = 0.25 and y gives 1
    // - 75 / 100 = 0.25.
    graph.mouseDown (mouseAt (graph, { 50.0f, 75.0f }));
    graph.mouseUp (mouseAt (graph, { 50.0f, 75.0f }));
    EXPECT_NEAR (comp->param (CompressorProcessor::thresholdIndex)->getValue(), 0.25f, 1.0e-5f);
    EXPECT_NEAR (comp->param (CompressorProcessor::ratioIndex)->getValue(), 0.25f, 1.0e-5f);
}

TEST_F (EditorFixture, HistoryGraphScrollsAndSurvivesShrinking)
{
    HistoryGraph history (comp.get());
    history.setSize (400, 200);
    juce::Image canvas (juce::Image::ARGB, 400, 200, true);
    {
        juce::Graphics g (canvas);
        history.paint (g); // 500 values waiting: drained into the 400-point rings
    }
    EXPECT_EQ (comp->inputHistory[0].getNumReady(), 0);
    const int afterFirst = history.writeIndex;
    EXPECT_GE (afterFirst, 0);
    EXPECT_LT (afterFirst, 400);

    feed (10); // 5120 samples at 240 per value: 21 values
    {
        juce::Graphics g (canvas);
        history.paint (g);
    }
    // The index wraps at the ring's length, which equals the graph's width: from 390, for example,
    // 21 more values lead to 411 % 400 = 11.
    EXPECT_EQ (history.writeIndex, (afterFirst + 21) % 400);

    // Shrinking must bring the write index inside the new 100-point rings at once, since the next
    // paint writes there.
    history.setSize (100, 80);
    EXPECT_LT (history.writeIndex, 100);
    feed (10);
    juce::Image small (juce::Image::ARGB, 100, 80, true);
    juce::Graphics g (small);
    history.paint (g);
    EXPECT_LT (history.writeIndex, 100);
    writePng (canvas, "history.png");

    // The zoom handle keeps the rate within 100..2000; the audio thread takes it at its next
    // block (the handle never writes what that thread reads).
    const float running = comp->historyRate;
    history.zoomButton.mouseDown (mouseAt (history.zoomButton, { 5.0f, 5.0f }));
    // A drag of 4995 pixels goes far past the upper limit, so the request must stop at 2000; the
    // drag to the left below does the same for 100.
    history.zoomButton.mouseDrag (mouseAt (history.zoomButton, { 5000.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FLOAT_EQ (comp->requestedHistoryRate.load(), 2000.0f);
    // No block has run since the drag, so the rate in use is still the old one.
    EXPECT_FLOAT_EQ (comp->historyRate, running);
    history.zoomButton.mouseDrag (mouseAt (history.zoomButton, { -5000.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FLOAT_EQ (comp->requestedHistoryRate.load(), 100.0f);
}


TEST_F (EditorFixture, OpensInTheCommonEditorFrame)
{
    std::unique_ptr<juce::AudioProcessorEditor> frame (comp->createEditor());
    ASSERT_NE (frame, nullptr);
    CompressorUI* inner = nullptr;
    // A std::function, because the lambda has to call itself through a name that it captures by
    // reference.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        if (auto* ui = dynamic_cast<CompressorUI*> (&c))
            inner = ui;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*frame);
    ASSERT_NE (inner, nullptr);
    EXPECT_GE (inner->getWidth(), 300);
    auto image = frame->createComponentSnapshot (frame->getLocalBounds(), true, 1.0f);
    writePng (image, "editor-in-frame.png");
    // The frame takes the inner editor with it, so inner dangles from here. The message that
    // follows would call into the destroyed editor if it were still registered as a listener.
    frame.reset();
    comp->sendSynchronousChangeMessage(); // the editor left the processor's listeners
}

TEST (RatioReadout, EveryRatioKnobReadsAsARatioFromItsFirstValue)
{
    // The ratio's display format belongs to the parameter, so a slider shows "2.0:1" from the
    // value it shows on opening; the limiter's and the multiband's copies read the same way.
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<CompressorProcessor> compressor;
    EffectInstance<LimiterProcessor> limiter;
    EffectInstance<MBandCompressorProcessor> multiband;
    struct Case
    {
        const char* name;
        MidiParam* param;
    };
    const Case cases[] = {
        { "compressor", compressor.param (CompressorProcessor::ratioIndex) },
        { "limiter, compress stage", limiter.getControlParameter (2) },
        { "limiter, expand stage", limiter.getControlParameter (6) },
        { "limiter, gate stage", limiter.getControlParameter (10) },
        { "multiband, lo band", multiband.getControlParameter (4) },
    };
    for (const auto& c : cases)
    {
        ASSERT_NE (c.param, nullptr) << c.name;
        // The parameter numbers above are written by hand, so the last word of the name is checked
        // first. A name with no space, such as the compressor's plain "Ratio", comes back whole.
        ASSERT_EQ (c.param->getName (100).fromLastOccurrenceOf (" ", false, false), "Ratio") << c.name;
        // Set before the slider exists, so the label is tested on its first reading and not after
        // a change. The readout is 1 / (1 - value): 0.75 gives 4.0:1.
        c.param->updateValue (0.75f, false, 0.0);
        KV_Slider slider (c.param);
        slider.setVisible (true);
        ASSERT_NE (slider.getLabel(), nullptr) << c.name;
        EXPECT_EQ (slider.getLabel()->getText().trim(), "4.0:1") << c.name;
    }
}
