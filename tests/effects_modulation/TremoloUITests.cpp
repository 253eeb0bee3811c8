/*
 * Checks the tremolo's editor against a live processor: where its controls sit, which parameters
 * they drive, and that it draws something once audio has run. The fixture prepares the processor
 * first and then asks it for the editor, so the sliders and the graph refer to that processor's
 * own parameters.
 */
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/TremoloUI.h"
#include "ui/KV_Slider.h"

#include "ModulationTestSupport.h"
#include "support/TestPlatform.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
class TremoloUITest : public ui_test::StyleTest
{
protected:
    TremoloUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        // An editor of another type would leave this null, which the layout test asserts against
        // before using it.
        editor.reset (dynamic_cast<TremoloUI*> (fx.createNativeUI()));
    }
    // The editor refers to parameters of fx, so it goes first.
    ~TremoloUITest() override { editor.reset(); }

    EffectInstance<TremoloProcessor> fx;
    std::unique_ptr<TremoloUI> editor;
};
} // namespace

TEST_F (TremoloUITest, LayoutAndTheGraphAsRateAndDepthControl)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 250);
    EXPECT_EQ (editor->getHeight(), 150);
    ASSERT_EQ (editor->sliders.size(), TremoloProcessor::numParameters);
    // Sliders are stored in parameter order; the bounds check below relies on that when it indexes
    // them.
    for (int i = 0; i < editor->sliders.size(); ++i)
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i)) << i;

    struct Row
    {
        int index;
        juce::Rectangle<int> bounds;
    };
    // The areas meet without overlap: the graph spans y 25 to 130, where the rate slider starts,
    // and that slider ends at 150, the editor's height.
    const Row rows[] = {
        { TremoloProcessor::skewIndex, { 20, 0, 100, 20 } },
        { TremoloProcessor::mixIndex, { 150, 0, 100, 20 } },
        { TremoloProcessor::depthIndex, { 0, 25, 20, 105 } },
        { TremoloProcessor::freqIndex, { 20, 130, 225, 20 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (editor->sliders[r.index]->getBounds(), r.bounds) << r.index;
    EXPECT_EQ (editor->graph->getBounds(), juce::Rectangle<int> (20, 25, 225, 105));
    EXPECT_EQ (editor->graph->rateParam, fx.lfo.getControlParameter (0));
    EXPECT_EQ (editor->graph->depthParam, fx.lfo.getControlParameter (1));
    EXPECT_TRUE (editor->getTooltip().startsWith ("Tremolo\n"));
}

TEST_F (TremoloUITest, RendersTheRunningLfo)
{
    modulation_test::set (*fx.param (TremoloProcessor::depthIndex), 70.0f);
    modulation_test::runSignal (fx, 2, 48000.0, 0.5, 512, [] (int, int) { return 0.5f; });
    // Called directly, so the test need not wait for the timer to fire.
    editor->graph->timerCallback();
    testing_support::pumpMessages (50);
    const auto image = ui_test::render (*editor);
    ui_test::writePng (image, "tremolo-editor");
    // The pixel lies within the graph's bounds. Only its opacity is checked, not the shape of the
    // curve.
    EXPECT_GT (image.getPixelAt (130, 80).getAlpha(), 0);
}
