/*
 * Opens the flanger and vibrato editors, compares their shared layout at two sizes, and checks
 * that the graph and goniometer are tied to the right parameters. Each fixture prepares a
 * processor and creates its editor through createNativeUI; the tests then check the bounds before
 * feedAndRender plays audio and draws a picture. The editors point at parameters and queues inside
 * the processor, so they must be destroyed before it.
 */
#include "effects/modulation/Flanger.h"
#include "effects/modulation/ModulatedDelayUI.h"
#include "effects/modulation/Vibrato.h"
#include "ui/Goniometer.h"
#include "ui/KV_Slider.h"

#include "ModulationTestSupport.h"
#include "support/TestPlatform.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
/** The shared layout at width W and height H: slider bounds by index, then the graph and the
    goniometer. */
void expectLayout (ModulatedDelayEditor& e, int W, int H)
{
    // At width 400 graphW is 175 and x2 is 225; at 250 they are 100 and 150. For even widths x2
    // equals W / 2 + 25, so Mix, the goniometer and Feedback share a left edge.
    const int graphW = W / 2 - 25, x2 = 20 + graphW + 30;
    const juce::Rectangle<int> sliders[] = {
        { W / 2 + 25, 0, W / 2 - 25, 20 },    // 0 Mix
        { 0, 25, 20, H - 45 },                // 1 Depth
        { x2, H - 20, W - x2, 20 },           // 2 Feedback
        { 20, H - 20, graphW, 20 },           // 3 Freq
        { 20, 0, W / 2 - 25, 20 },            // 4 Warp
        { 20 + graphW + 10, 25, 20, H - 45 }, // 5 Spread
    };
    // Reads six sliders without a size check, so callers assert the slider count first.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (e.sliders[i]->getBounds(), sliders[i]) << "slider " << i;
    EXPECT_EQ (e.graph->getBounds(), juce::Rectangle<int> (20, 25, graphW, H - 45));
    EXPECT_EQ (e.goniometer->getBounds(), juce::Rectangle<int> (x2, 25, W - x2, H - 45));
}

void feedAndRender (InternalPlugin& fx, ModulatedDelayEditor& e, const char* name)
{
    // The two sines have slightly different frequencies, about 237 and 222 Hz, so the channels
    // drift in phase and the goniometer gets a changing figure instead of one fixed line.
    modulation_test::runSignal (fx, 2, 48000.0, 1.0, 512, [] (int c, int i) {
        return 0.4f * (float) std::sin (i * (c == 0 ? 0.031 : 0.029));
    });
    // The timers are called by hand so that the queued audio is taken up at a known moment,
    // without waiting for their own ticks.
    e.goniometer->timerCallback();
    e.graph->timerCallback();
    testing_support::pumpMessages (60);
    e.goniometer->timerCallback();
    const auto image = ui_test::render (e);
    ui_test::writePng (image, name);
    // The goniometer's bounds are relative to the editor, as are the picture's pixels, so its
    // centre can be looked up directly: (312, 127) in the 400 x 250 editor.
    EXPECT_GT (image.getPixelAt (e.goniometer->getBounds().getCentreX(), e.goniometer->getBounds().getCentreY()).getAlpha(), 0);
}

class FlangerUITest : public ui_test::StyleTest
{
protected:
    FlangerUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        // The fixture owns the editor from here on. An editor of another class would leave the
        // pointer null, which the test asserts against first.
        editor.reset (dynamic_cast<FlangerUI*> (fx.createNativeUI()));
    }
    // Releases the editor while the processor and the style test's base are still alive.
    ~FlangerUITest() override { editor.reset(); }

    EffectInstance<FlangerProcessor> fx;
    std::unique_ptr<FlangerUI> editor;
};

class VibratoUITest : public ui_test::StyleTest
{
protected:
    VibratoUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<VibratoUI*> (fx.createNativeUI()));
    }
    ~VibratoUITest() override { editor.reset(); }

    EffectInstance<VibratoProcessor> fx;
    std::unique_ptr<VibratoUI> editor;
};
} // namespace

TEST_F (FlangerUITest, LayoutXYControlsAndPicture)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 250);
    ASSERT_EQ (editor->sliders.size(), FlangerProcessor::numParameters);
    // Slider i belongs to parameter i, which is what lets expectLayout address the sliders by
    // index.
    for (int i = 0; i < editor->sliders.size(); ++i)
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i)) << i;
    expectLayout (*editor, 400, 250);
    EXPECT_EQ (editor->graph->rateParam, fx.param (FlangerProcessor::freqIndex));
    EXPECT_EQ (editor->graph->depthParam, fx.param (FlangerProcessor::depthIndex));
    EXPECT_EQ (editor->goniometer->xParam, fx.param (FlangerProcessor::feedbackIndex));
    EXPECT_EQ (editor->goniometer->yParam, fx.param (FlangerProcessor::spreadIndex));
    // The goniometer must read the delay line's own queue, hence the comparison of addresses.
    EXPECT_EQ (editor->goniometer->leftQueue, &fx.line.leftQueue);
    EXPECT_TRUE (editor->getTooltip().startsWith ("Flanger\n"));
    feedAndRender (fx, *editor, "flanger-editor");
}

TEST_F (VibratoUITest, LayoutXYControlsAndPicture)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 250);
    EXPECT_EQ (editor->getHeight(), 150);
    ASSERT_EQ (editor->sliders.size(), VibratoProcessor::numParameters);
    expectLayout (*editor, 250, 150);
    // Here the graph is tied to the LFO's own control parameters 0 and 1, where the flanger's
    // graph uses parameters of the processor.
    EXPECT_EQ (editor->graph->rateParam, fx.lfo.getControlParameter (0));
    EXPECT_EQ (editor->graph->depthParam, fx.lfo.getControlParameter (1));
    EXPECT_EQ (editor->goniometer->xParam, fx.param (VibratoProcessor::feedbackIndex));
    EXPECT_EQ (editor->goniometer->yParam, fx.param (VibratoProcessor::spreadIndex));
    feedAndRender (fx, *editor, "vibrato-editor");
}
