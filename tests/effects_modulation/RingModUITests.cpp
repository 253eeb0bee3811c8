/*
 * Drives the ring modulator's editor as a user would, by mouse events and button clicks, and reads
 * the result back from the processor's parameters and from rendered pictures. The scope serves as
 * an XY pad for carrier rate and mix and also draws trails from the values the processor queues
 * while audio runs, so the drawing tests process a short stretch of sound before each render.
 * Button clicks and refreshes arrive as messages, which the tests pump before checking.
 */
#include "effects/modulation/RingMod.h"
#include "effects/modulation/RingModUI.h"
#include "ui/KV_Slider.h"

#include "ModulationTestSupport.h"
#include "support/TestPlatform.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
class RingModUITest : public ui_test::StyleTest
{
protected:
    RingModUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<RingModUI*> (fx.createNativeUI()));
    }
    // The editor refers to the processor's parameters, so it is released first.
    ~RingModUITest() override { editor.reset(); }

    juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
    {
        auto& source = *juce::Desktop::getInstance().getMouseSource (0);
        // The position is relative to c and is also given as the place of the press, so even a
        // drag event built here reports no distance from its start. Handlers are called directly
        // with it, with no real pointer involved.
        return juce::MouseEvent (source, { x, y }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                                 { x, y }, juce::Time::getCurrentTime(), 1, false);
    }

    EffectInstance<RingModProcessor> fx;
    std::unique_ptr<RingModUI> editor;
};
} // namespace

TEST_F (RingModUITest, LayoutAt620By400)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 620);
    EXPECT_EQ (editor->getHeight(), 400);
    ASSERT_EQ (editor->sliders.size(), RingModProcessor::numParameters);
    // S = 413, R = 426; the graph 194 x 100; knobs h = 97; C = 430, G = 63.33, E = 152.
    EXPECT_EQ (editor->circleScope->getBounds(), juce::Rectangle<int> (13, 0, 413, 386));
    EXPECT_EQ (editor->carrierGraph->getBounds(), juce::Rectangle<int> (426, 0, 194, 100));
    struct Row
    {
        int index;
        juce::Rectangle<int> bounds;
    };
    // Bare numbers are parameter indices: 8 is Flanger Mix, 14 Chorus Depth, 18 Filter Res. Each
    // stage has a column G wide, with three knobs of 76 below its 20-pixel button, so 14 and 18,
    // third in their columns, start at 152 + 20 + 2 x 76 = 324.
    const Row rows[] = {
        { RingModProcessor::mixIndex, { 0, 0, 13, 386 } },
        { RingModProcessor::freqIndex, { 13, 386, 413, 14 } }, // inside the editor's 400
        { RingModProcessor::warpIndex, { 426, 100, 97, 20 } },
        { RingModProcessor::toneDepthIndex, { 523, 124, 97, 20 } },
        { 8, { 430, 172, 63, 76 } },
        { 14, { 493, 324, 63, 76 } },
        { 18, { 556, 324, 63, 76 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (editor->sliders[r.index]->getBounds(), r.bounds) << r.index;
    EXPECT_EQ (editor->chorusButton.getBounds(), juce::Rectangle<int> (493, 152, 63, 20));
    // These are the four enable parameters. Their sliders exist, keeping slider and parameter
    // indices equal, but take no room; the stages are switched by buttons.
    for (int unseen : { 0, 7, 11, 15 })
        EXPECT_TRUE (editor->sliders[unseen]->getBounds().isEmpty()) << unseen;
}

TEST_F (RingModUITest, ScopeIsAnXYPadForCarrierRateAndMix)
{
    auto& scope = *editor->circleScope;
    // The top left corner stands for the lowest rate and the full mix: the mix grows upwards,
    // against the direction of y.
    scope.mouseDown (mouseAt (scope, 0.0f, 0.0f));
    scope.mouseUp (mouseAt (scope, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ (fx.param (RingModProcessor::freqIndex)->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (fx.param (RingModProcessor::mixIndex)->getCurrentValue(), 100.0f);

    // Pressing inside first moves both values away from the corner, so the final values must come
    // from the drag.
    scope.mouseDown (mouseAt (scope, 100.0f, 100.0f));
    scope.mouseDrag (mouseAt (scope, 5000.0f, 5000.0f)); // beyond the edges: clamped
    scope.mouseUp (mouseAt (scope, 5000.0f, 5000.0f));
    EXPECT_FLOAT_EQ (fx.param (RingModProcessor::freqIndex)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (fx.param (RingModProcessor::mixIndex)->getCurrentValue(), 0.0f);
}

TEST_F (RingModUITest, StageButtonsSwitchTheStagesAndTheirKnobs)
{
    EXPECT_FALSE (editor->flangerButton.getToggleState());
    EXPECT_FALSE (editor->sliders[9]->isEnabled());
    // triggerClick only posts the click, so the messages have to be pumped before the parameter
    // changes.
    editor->flangerButton.triggerClick();
    testing_support::pumpMessages (30);
    EXPECT_EQ (fx.flangerStage.enabledParam.getCurrentValue(), 1.0f);
    for (int k : { 8, 9, 10 })
        EXPECT_TRUE (editor->sliders[k]->isEnabled()) << k;
    // Index 13 is Chorus F: the flanger's button must leave the other stages' knobs disabled.
    EXPECT_FALSE (editor->sliders[13]->isEnabled());

    // A change from elsewhere shows at the next refresh (a scene load sends one).
    fx.param (RingModProcessor::filterEnableIndex)->getValueObject()->setValue (1.0f);
    // The tree is empty, so the load serves only to send the refresh, and the filter switch set
    // above must survive it.
    fx.loadScene (juce::ValueTree ("scene"));
    testing_support::pumpMessages (50);
    EXPECT_TRUE (editor->filterButton.getToggleState());
    EXPECT_TRUE (editor->sliders[17]->isEnabled());
}

TEST_F (RingModUITest, RendersTrailsAndOnlyABorderWhenTiny)
{
    modulation_test::rateInHz (*fx.param (RingModProcessor::freqIndex), 3.0f);
    auto& scope = *editor->circleScope;
    juce::Image image;
    for (int frame = 0; frame < 12; ++frame)
    {
        // 0.04 s is 1920 samples, or 120 scope values at one per sixteen samples, which is why at
        // least 100 are expected in the last frame.
        modulation_test::runSignal (fx, 2, 48000.0, 0.04, 480, [] (int, int i) { return 0.8f * (float) std::sin (i * 0.05); });
        image = ui_test::render (*editor);
    }
    EXPECT_GE (scope.lastCount, 100);
    ui_test::writePng (image, "ringmod-editor");
    // The trail picture holds the trace.
    int lit = 0;
    // The trail picture is scanned in its own 600 x 600 coordinates, not in the scope's 413 x 386.
    // Faint pixels, with an alpha of 40 or less, do not count.
    for (int y = 0; y < 600; y += 5)
        for (int x = 0; x < 600; x += 5)
            lit += scope.trailImage.getPixelAt (x, y).getAlpha() > 40;
    EXPECT_GT (lit, 20);

    // At a width of 15 the middle pixel must stay fully transparent, with nothing drawn inside the
    // border.
    scope.setSize (15, 300);
    const auto tiny = ui_test::render (scope);
    EXPECT_EQ (tiny.getPixelAt (7, 150).getAlpha(), 0);
}

TEST_F (RingModUITest, OneFrameOfMusicTracesAllAroundTheCentre)
{
    // A frame's values go once around the circle: the first frame alone lights every eighth
    // of the scope around its centre, not a short streak.
    modulation_test::runSignal (fx, 2, 48000.0, 0.04, 480, [] (int, int i) { return 0.8f * (float) std::sin (i * 0.05); });
    ui_test::render (*editor);
    auto& scope = *editor->circleScope;
    ASSERT_GE (scope.lastCount, 100);

    bool lit[8] {};
    for (int y = 0; y < 600; y += 2)
        for (int x = 0; x < 600; x += 2)
        {
            const float dx = (float) x - 300.0f, dy = (float) y - 300.0f;
            // Close to the centre a few pixels would touch every eighth, so a radius of 20 is left
            // out.
            if (std::hypot (dx, dy) < 20.0f || scope.trailImage.getPixelAt (x, y).getAlpha() <= 40)
                continue;
            // Maps the angle to 0 .. 1 of a turn. A pixel straight to the right gives 0.5 and
            // falls in eighth 4; one straight to the left gives 1.0, which would be index 8 and is
            // limited to 7.
            const float turn = (std::atan2 (dy, dx) + juce::MathConstants<float>::pi) / juce::MathConstants<float>::twoPi;
            lit[juce::jlimit (0, 7, (int) (turn * 8.0f))] = true;
        }
    for (int s = 0; s < 8; ++s)
        EXPECT_TRUE (lit[s]) << "eighth " << s;
}

TEST_F (RingModUITest, TheMarkerIsDrawnWholeAtEveryCornerAndAPressOnItKeepsItsValues)
{
    auto& scope = *editor->circleScope;
    const auto bounds = scope.getLocalBounds().toFloat();
    // Each pair is the normalised rate, then the normalised mix.
    const float corners[][2] = { { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f } };
    auto* rate = fx.param (RingModProcessor::freqIndex);
    auto* mix = fx.param (RingModProcessor::mixIndex);
    for (const auto& c : corners)
    {
        rate->updateValue (c[0], false, 0.0);
        mix->updateValue (c[1], false, 0.0);
        const auto centre = scope.markerCentre();
        // The marker's centre must keep one radius away from every edge. The 0.01 of slack is
        // needed because contains() excludes the right and bottom edges, where a centre exactly
        // one radius in would otherwise be refused.
        EXPECT_TRUE (bounds.reduced (CircleScope::markerRadius - 0.01f).contains (centre)) << c[0] << ", " << c[1];
        // Pressing at the drawn centre has to give back the same values, so the pad must map
        // positions over the same inset area in which the marker moves; mapping over the full
        // width would shift the values at the corners.
        scope.mouseDown (mouseAt (scope, centre.x, centre.y));
        scope.mouseUp (mouseAt (scope, centre.x, centre.y));
        EXPECT_NEAR (rate->getValue(), c[0], 1e-4f);
        EXPECT_NEAR (mix->getValue(), c[1], 1e-4f);
    }
}
