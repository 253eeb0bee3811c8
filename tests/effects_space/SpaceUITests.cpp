/*
 * Checks the editors of the delay and the reverb: their parts sit at fixed pixel positions, their
 * sliders stand for the right parameters, and they draw. Two fixtures prepare an effect and let it
 * create its own editor, so the tests run on the components that createNativeUI returns. The
 * layout tests read bounds and visibility straight from the editor's members. The Paints tests
 * render the editor, write the image as a PNG and probe one pixel inside a part that has to be
 * drawn.
 */
#include "effects/space/Delay.h"
#include "effects/space/DelayUI.h"
#include "effects/space/Reverb.h"
#include "effects/space/ReverbUI.h"
#include "effects/filters/AutoFilterUI.h"
#include "ui/KV_Slider.h"

#include "support/TestPlatform.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using P = DelayProcessor;

class DelayUITest : public ui_test::StyleTest
{
protected:
    DelayUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        // The cast gives null if the effect returns some other editor, which the layout test's
        // ASSERT_NE reports before it reads anything through the pointer.
        editor.reset (dynamic_cast<DelayUI*> (fx.createNativeUI()));
    }
    // The editor goes before the effect whose parameters its sliders refer to. Declaring editor
    // after fx gives the same order, so keep both that way.
    ~DelayUITest() override { editor.reset(); }

    EffectInstance<DelayProcessor> fx;
    std::unique_ptr<DelayUI> editor;
};

class ReverbUITest : public ui_test::StyleTest
{
protected:
    ReverbUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<Reverb_Editor*> (fx.createNativeUI()));
    }
    ~ReverbUITest() override { editor.reset(); }

    EffectInstance<ReverbProcessor> fx;
    std::unique_ptr<Reverb_Editor> editor;
};
} // namespace

TEST_F (DelayUITest, TwoLinesSideBySideWithTheirChartsAndTheLevelsOnTheRight)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 550);
    EXPECT_EQ (editor->getHeight(), 250);
    ASSERT_EQ (editor->sliders.size(), P::numParameters);
    for (int i = 0; i < P::numParameters; ++i)
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i)) << i;

    // c = (550 - 50) / 4 = 125, r = min (250 / 8, 20) = 20.
    struct Row
    {
        int index;
        juce::Rectangle<int> bounds;
    };
    const Row rows[] = {
        { P::lineParameter (0, P::gainOffset), { 0, 0, 125, 20 } },
        { P::lineParameter (0, P::feedbackOffset), { 125, 0, 125, 20 } },
        { P::lineParameter (0, P::panOffset), { 0, 20, 125, 20 } },
        { P::lineParameter (0, P::timeOffset), { 125, 20, 125, 20 } },
        { P::lineParameter (0, P::freqOffset), { 0, 210, 125, 20 } },
        { P::lineParameter (0, P::lfoAmountOffset), { 125, 230, 125, 20 } },
        { P::lineParameter (1, P::gainOffset), { 250, 0, 125, 20 } },
        { P::lineParameter (1, P::resOffset), { 375, 210, 125, 20 } },
        { P::lineParameter (1, P::lfoFreqOffset), { 250, 230, 125, 20 } },
        { P::dryIndex, { 505, 31, 20, 187 } },
        { P::wetIndex, { 525, 31, 20, 187 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (editor->sliders[r.index]->getBounds(), r.bounds) << "slider " << r.index;
    // The cast gives the list one element type; an enumerator beside an int would stop the loop
    // from deducing it.
    for (int unseen : { (int) P::enabledIndex, P::lineParameter (0, P::offsetOffset), P::lineParameter (1, P::offsetOffset) })
        EXPECT_FALSE (editor->sliders[unseen]->isVisible()) << unseen;
    ASSERT_EQ (editor->charts.size(), 2);
    // Two columns wide, 2 * 125, and as high as the four rows leave: 250 - 4 * 20 = 170.
    EXPECT_EQ (editor->charts[0]->getBounds(), juce::Rectangle<int> (0, 40, 250, 170));
    EXPECT_EQ (editor->charts[1]->getBounds(), juce::Rectangle<int> (250, 40, 250, 170));
    EXPECT_EQ (editor->charts[1]->processor, &fx.lines[1]->filter);
}

TEST_F (DelayUITest, Paints)
{
    // A few blocks, so that the charts show the cutoffs the lines run with.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        // processBlock writes its output into the same buffer, so the impulse is set up afresh for
        // each block.
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        fx.processBlock (buffer, midi);
    }
    testing_support::pumpMessages (50);
    const auto image = ui_test::render (*editor);
    ui_test::writePng (image, "delay-editor");
    EXPECT_GT (image.getPixelAt (100, 120).getAlpha(), 0); // the first chart is drawn
}

TEST_F (ReverbUITest, FourKnobsTheFilterEditorAndMix)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 200);
    ASSERT_EQ (editor->sliders.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i)) << i;
    EXPECT_EQ (editor->sliders[ReverbProcessor::sizeIndex]->getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_EQ (editor->sliders[ReverbProcessor::widthIndex]->getBounds(), juce::Rectangle<int> (0, 100, 100, 100));
    EXPECT_EQ (editor->sliders[ReverbProcessor::dampingIndex]->getBounds(), juce::Rectangle<int> (100, 0, 100, 100));
    EXPECT_EQ (editor->sliders[ReverbProcessor::preDelayIndex]->getBounds(), juce::Rectangle<int> (100, 100, 100, 100));
    // 4 pixels stay free on both sides of the filter: the knobs end at 200, the filter at 204 +
    // 168 = 372, and Mix starts at 376.
    EXPECT_EQ (editor->filterEditor->getBounds(), juce::Rectangle<int> (204, 0, 168, 200));
    EXPECT_EQ (editor->sliders[ReverbProcessor::mixIndex]->getBounds(), juce::Rectangle<int> (376, 0, 20, 200));
    EXPECT_FALSE (editor->freezeButton.isVisible());

    // The filter's column: its chart and LFO stacked, Warp and Phase each half its width; its
    // own Mix is not shown (the reverb's is), since the embedded filter always filters fully.
    auto* filter = dynamic_cast<AutoFilterUI*> (editor->filterEditor.get());
    ASSERT_NE (filter, nullptr);
    EXPECT_FALSE (filter->sliders[1]->isVisible());
    const auto column = filter->getLocalBounds();
    EXPECT_LT (filter->chart->getBottom(), filter->lfoGraph->getY());
    for (int index : { 6, 7 })
    {
        const auto b = filter->sliders[index]->getBounds();
        EXPECT_TRUE (column.contains (b)) << index << " " << b.toString();
        // The column is 168 wide, so the least width is (168 - 15) / 2 = 76 in whole numbers.
        EXPECT_GE (b.getWidth(), (column.getWidth() - 15) / 2) << index;
        EXPECT_GE (b.getHeight(), 14) << index;
    }
}

TEST_F (ReverbUITest, Paints)
{
    const auto image = ui_test::render (*editor);
    ui_test::writePng (image, "reverb-editor");
    EXPECT_GT (image.getPixelAt (250, 100).getAlpha(), 0); // the filter editor is drawn
}
