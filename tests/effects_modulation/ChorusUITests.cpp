/*
 * Checks the chorus editor against the processor behind it: creating the editor switches the
 * correction on, lays out a graph over four knobs and ties each to its parameter. A second test
 * runs audio at a new delay and looks for the delay marker in the painted picture.
 */
#include "effects/modulation/Chorus.h"
#include "effects/modulation/ChorusUI.h"
#include "ui/KV_Slider.h"

#include "ModulationTestSupport.h"
#include "support/TestPlatform.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
class ChorusUITest : public ui_test::StyleTest
{
protected:
    ChorusUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        // Switched off before the editor is made, so that the first test can tell that the editor
        // switched it on.
        fx.blepCorrectionOn = false;
        editor.reset (dynamic_cast<ChorusUI*> (fx.createNativeUI()));
    }
    ~ChorusUITest() override { editor.reset(); }

    EffectInstance<ChorusProcessor> fx;
    std::unique_ptr<ChorusUI> editor;
};
} // namespace

TEST_F (ChorusUITest, GraphOverFourKnobsAndTheCorrectionSwitchedOn)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (fx.blepCorrectionOn);
    EXPECT_EQ (editor->getWidth(), 250);
    EXPECT_EQ (editor->getHeight(), 150);
    ASSERT_EQ (editor->sliders.size(), ChorusProcessor::numParameters);
    EXPECT_EQ (editor->graph->getBounds(), juce::Rectangle<int> (0, 0, 250, 75));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i));
        // The knobs start at 0, 62, 124 and 186 and end at 248, just inside the width of 250.
        EXPECT_EQ (editor->sliders[i]->getBounds(), juce::Rectangle<int> (62 * i, 75, 62, 71)) << i;
    }
    EXPECT_TRUE (editor->sliders[ChorusProcessor::stereoIndex]->getBounds().isEmpty());
    EXPECT_EQ (editor->graph->rateParam, fx.lfo.getControlParameter (0));
    EXPECT_EQ (editor->graph->depthParam, fx.lfo.getControlParameter (1));
}

TEST_F (ChorusUITest, MarkersFollowTheDelayAndRender)
{
    modulation_test::set (*fx.param (ChorusProcessor::delayIndex), 10.0f);
    modulation_test::runSignal (fx, 2, 48000.0, 0.5, 512, [] (int, int i) { return 0.3f * (float) std::sin (i * 0.02); });
    // 480 samples of delay on a 48000-sample line: 125 + 250 / 48000 x 480 x 20 = 175.
    EXPECT_EQ (editor->delayMarkerX(), 175);
    // Called by hand so that the graph takes in the new state before it is painted, without
    // waiting for its timer.
    editor->graph->timerCallback();
    testing_support::pumpMessages (50);
    const auto image = ui_test::render (*editor);
    ui_test::writePng (image, "chorus-editor");
    EXPECT_TRUE (ui_test::coloursClose (image.getPixelAt (175, 20), juce::Colours::red));
    EXPECT_TRUE (ui_test::coloursClose (image.getPixelAt (125, 20), juce::Colours::white));
}
