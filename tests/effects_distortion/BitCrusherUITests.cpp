/*
 * Opens the bit crusher's editor on a prepared processor and checks how the two are joined. The
 * fixture owns both, so a test can change one side and read the result on the other. The tests
 * cover which parameter each control holds, the exact layout at the opening size, the noise switch
 * and its parameter following each other, and painted pixels. Clicks and scene loads take effect
 * through the message loop, which has to be pumped before the outcome is read.
 */
#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/BitCrusherUI.h"
#include "ui/Goniometer.h"
#include "ui/KV_Slider.h"

#include "support/TestPlatform.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
class BitCrusherUITest : public ui_test::StyleTest
{
protected:
    BitCrusherUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<BitCrusherUI*> (fx.createNativeUI()));
    }

    // The editor goes before the processor that created it; declaring it after fx keeps the same
    // order.
    ~BitCrusherUITest() override { editor.reset(); }

    juce::Rectangle<int> sliderBounds (int i) const { return editor->sliders[i]->getBounds(); }

    EffectInstance<BitCrusherProcessor> fx;
    std::unique_ptr<BitCrusherUI> editor;
};
} // namespace

TEST_F (BitCrusherUITest, OneSliderPerParameterAndTheGoniometerAsXYControl)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 450);
    EXPECT_EQ (editor->getHeight(), 250);
    // Slider i belongs to parameter i, and the layout test finds sliders by parameter index, so a
    // wrong count stops the test here.
    ASSERT_EQ (editor->sliders.size(), BitCrusherProcessor::numParameters);
    for (int i = 0; i < editor->sliders.size(); ++i)
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i)) << i;
    EXPECT_EQ (editor->goniometer->xParam, fx.param (BitCrusherProcessor::noiseIndex));
    EXPECT_EQ (editor->goniometer->yParam, fx.param (BitCrusherProcessor::spreadIndex));
    // Comparing addresses shows that the goniometer reads the processor's own queues, which the
    // rendering test relies on when it pushes samples into them.
    EXPECT_EQ (editor->goniometer->leftQueue, &fx.leftQueue);
    EXPECT_EQ (editor->goniometer->rightQueue, &fx.rightQueue);
    EXPECT_EQ (editor->sliders[BitCrusherProcessor::rateIndex]->getName(), "Rate Redux");
    EXPECT_EQ (editor->sliders[BitCrusherProcessor::filterWarpIndex]->getName(), "Skew");
}

TEST_F (BitCrusherUITest, LayoutAt450By250)
{
    struct Row
    {
        int index;
        juce::Rectangle<int> bounds;
    };
    // Rectangles are x, y, width, height, and neighbours meet exactly: the filter chart ends at 27
    // + 115 = 142, where the frequency slider starts, and warp and phase share the chart's width
    // as 47 + 48 = 95.
    const Row rows[] = {
        { BitCrusherProcessor::bitsIndex, { 0, 20, 83, 83 } },
        { BitCrusherProcessor::rateIndex, { 0, 145, 83, 83 } },
        { BitCrusherProcessor::spreadIndex, { 85, 0, 15, 200 } }, // between the knobs and the goniometer
        { BitCrusherProcessor::noiseIndex, { 100, 200, 200, 15 } },
        { BitCrusherProcessor::filterResIndex, { 310, 27, 15, 115 } },
        { BitCrusherProcessor::filterFreqIndex, { 325, 142, 95, 15 } },
        { BitCrusherProcessor::filterLfoAmountIndex, { 310, 161, 15, 59 } },
        { BitCrusherProcessor::filterLfoFreqIndex, { 325, 220, 95, 15 } }, // a row of its own
        { BitCrusherProcessor::filterWarpIndex, { 325, 235, 47, 15 } },
        { BitCrusherProcessor::filterPhaseIndex, { 372, 235, 48, 15 } },
        { BitCrusherProcessor::mixIndex, { 430, 0, 20, 235 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (sliderBounds (r.index), r.bounds) << "slider " << r.index;
    // These parameters have sliders too, but the layout gives them no area.
    for (int unseen : { 0, 5, 6, 7 })
        EXPECT_TRUE (sliderBounds (unseen).isEmpty()) << unseen;
    EXPECT_EQ (editor->goniometer->getBounds(), juce::Rectangle<int> (100, 0, 200, 200));
    EXPECT_EQ (editor->noiseButton.getBounds(), juce::Rectangle<int> (380, 0, 40, 25));
    EXPECT_EQ (editor->filterChart->getBounds(), juce::Rectangle<int> (325, 27, 95, 115));
    EXPECT_EQ (editor->lfoGraph->getBounds(), juce::Rectangle<int> (325, 161, 95, 59));
    EXPECT_EQ (editor->lfoGraph->rateParam, fx.filter.lfo.getControlParameter (0));
    EXPECT_EQ (editor->lfoGraph->depthParam, fx.filter.lfo.getControlParameter (1));
}

TEST_F (BitCrusherUITest, NoiseSwitchAndNoiseModeFollowEachOther)
{
    EXPECT_TRUE (editor->noiseButton.getToggleState()); // Noise Mode 1 by default
    // The click is posted as a message, so nothing changes until the loop has run.
    editor->noiseButton.triggerClick();
    testing_support::pumpMessages (30);
    EXPECT_FALSE (editor->noiseButton.getToggleState());
    EXPECT_EQ (fx.valueOf (BitCrusherProcessor::noiseModeIndex), 0.0f);

    // A scene load (or any change message) brings the switch back to the parameter.
    auto* mode = fx.param (BitCrusherProcessor::noiseModeIndex);
    // The scene loaded next is an empty tree, so the switch can only get its new state from this
    // value.
    mode->getValueObject()->setValue (1.0f);
    fx.loadScene (juce::ValueTree ("scene"));
    testing_support::pumpMessages (50);
    EXPECT_TRUE (editor->noiseButton.getToggleState());
}

TEST_F (BitCrusherUITest, RendersWithTheNoiseModeStripWhenWideEnough)
{
    // Feed the goniometer as the audio thread would: a bright stereo trace.
    for (int i = 0; i < 200; ++i)
    {
        // Forty samples a cycle give five cycles in 200 samples; the right channel's phase offset
        // of 0.8 opens the trace into an ellipse instead of a line.
        const float a = juce::MathConstants<float>::twoPi * (float) i / 40.0f;
        const float l = 0.7f * std::sin (a), r = 0.5f * std::sin (a + 0.8f);
        fx.leftQueue.push (&l, 1);
        fx.rightQueue.push (&r, 1);
    }
    // Called directly so that the render need not wait for the timer.
    editor->goniometer->timerCallback();

    const auto narrow = ui_test::render (*editor);
    ui_test::writePng (narrow, "bitcrusher-editor");
    // At 450 x 250 the filter column is too narrow for the strip: nothing painted behind the button.
    EXPECT_EQ (narrow.getPixelAt (360, 10).getAlpha(), 0);

    editor->setSize (750, 250);
    const auto wide = ui_test::render (*editor);
    ui_test::writePng (wide, "bitcrusher-editor-wide");
    EXPECT_TRUE (ui_test::coloursClose (wide.getPixelAt (editor->goniometer->getRight() + 27, 2),
                                        editor->findColour (StyleSheet::panelColourId), 3));
}
