#include "effects/distortion/Stutter.h"
#include "effects/distortion/StutterUI.h"
#include "framework/EffectInstance.h"
#include "ui/KV_Slider.h"

#include "StutterTestSupport.h"
#include "support/Snapshot.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <memory>

using namespace stutter_test;

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, { x, y }, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, { x, y }, now, 1, false);
}

/** The stutter's editor at its default size over an effect in a live slot, on a 120 bpm 4/4
    transport (a measure of 96000 samples). */
class StutterUITest : public ui_test::StyleTest
{
protected:
    StutterUITest()
    {
        fx.liveParam.getValueObject()->setValue (1.0f);
        set (*fx.param (StutterProcessor::triggerIndex), 0.0f);
        editor.reset (dynamic_cast<StutterUI*> (fx.createNativeUI()));
        editor->resized();
    }
    ~StutterUITest() override { editor.reset(); }

    EffectInstance<StutterProcessor> fx;
    TransportRun host { fx };
    std::unique_ptr<StutterUI> editor;
};
} // namespace

TEST_F (StutterUITest, LayoutAtTheDefaultSize)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 250);
    ASSERT_EQ (editor->sliders.size(), StutterProcessor::numParameters);
    struct Row
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    const Row rows[] = {
        { &editor->viewer, { 4, 4, 692, 117 } },
        { &editor->gateButton, { 4, 129, 100, 25 } },
        { &editor->dynamicsButton, { 4, 159, 100, 25 } },
        { editor->sliders[2], { 150, 129, 80, 80 } },
        { editor->sliders[3], { 230, 129, 80, 80 } },
        { editor->sliders[4], { 310, 129, 80, 80 } },
        { editor->sliders[5], { 390, 129, 80, 80 } },
        { editor->sliders[6], { 470, 129, 80, 80 } },
        { editor->sliders[7], { 550, 129, 80, 80 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (r.child->getBounds(), r.bounds) << r.child->getName();
    for (int i = 0; i < editor->sliders.size(); ++i)
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i)) << i;
    // The trigger's and the mix's knobs are never placed.
    EXPECT_EQ (editor->sliders[0]->getWidth(), 0);
    EXPECT_EQ (editor->sliders[1]->getWidth(), 0);
    EXPECT_EQ (editor->viewer.envelope.getWidth(), 1038);
    EXPECT_EQ (editor->viewer.envelope.getHeight(), 87);

    // The switches reach the processor.
    editor->gateButton.triggerClick();
    editor->dynamicsButton.triggerClick();
    testing_support::pumpMessages (20);
    EXPECT_TRUE (fx.getGate());
    EXPECT_TRUE (fx.getDynamics());
}

TEST_F (StutterUITest, PressingTheViewTriggersAndPlacesTheGrain)
{
    auto& view = editor->viewer;
    const float w = (float) view.getWidth(), h = (float) view.getHeight();
    fx.setGate (true);
    host.run (96000 + 4800, measureRamp);

    struct Row
    {
        float x, y;           // in the view
        float position;       // "Grain Position", %
        float lengthMeasures; // "Grain Length"
        int grainStart;       // where the grain starts once the block ran
    };
    const Row rows[] = {
        { 0.25f * w, 0.5f * h, 25.0f, 1.0f / 16.0f, 24000 }, // 1/16 at mid-travel; on the 1/8 grid
        { 0.0f, 0.0f, 0.0f, 0.5f, 0 },                       // the top: the longest grain
        { 0.7f * w, 0.3f * h, 70.0f, -1.0f, 60000 },         // 67200 is 60 % into its window
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.x);
        view.mouseDown (mouseAt (view, r.x, r.y));
        EXPECT_EQ (fx.param (StutterProcessor::triggerIndex)->getCurrentValue(), 1.0f);
        EXPECT_NEAR (fx.param (StutterProcessor::positionIndex)->getCurrentValue(), r.position, 0.2f);
        if (r.lengthMeasures > 0.0f)
            EXPECT_NEAR (fx.param (StutterProcessor::lengthIndex)->getCurrentValue(), r.lengthMeasures, 1e-3f);
        const auto out = host.run (4800, measureRamp);
        EXPECT_EQ (fx.getGrainStart(), r.grainStart);
        // The grain alone sounds: the measure from the grain's start.
        EXPECT_NEAR (out.getSample (0, 200), (float) (r.grainStart + 200) / 96000.0f, 1e-5f);

        view.mouseUp (mouseAt (view, r.x, r.y));
        EXPECT_EQ (fx.param (StutterProcessor::triggerIndex)->getCurrentValue(), 0.0f);
        host.run (4800, measureRamp);
    }

    // A drag moves the grain while the mouse is held, clamped to the view.
    view.mouseDown (mouseAt (view, 0.1f * w, 0.5f * h));
    view.mouseDrag (mouseAt (view, 2.0f * w, 0.5f * h));
    EXPECT_EQ (fx.param (StutterProcessor::positionIndex)->getCurrentValue(), 100.0f);
    view.mouseUp (mouseAt (view, 2.0f * w, 0.5f * h));
}

TEST_F (StutterUITest, EnvelopeFollowsTheWriteHead)
{
    // 1038 columns: 92 samples a column. Each row runs some samples, then one tick.
    auto& view = editor->viewer;
    struct Row
    {
        int samples;
        int lastDrawn;
    };
    const Row rows[] = {
        { 4800, 4800 },
        { 480, 5280 },
        { 40, 0 },     // less than a column: the next tick starts from the left edge
        { 480, 5800 }, // and draws up to the head
        { 90200, 0 },  // the head wrapped: up to the end of the measure, then back to the left
        { 9600, 9600 },
    };
    for (const auto& r : rows)
    {
        host.run (r.samples, [] (int c, int i) { return 0.5f * (float) std::sin (0.001 * i + c); });
        view.timerCallback();
        EXPECT_EQ (view.lastDrawn, r.lastDrawn) << "after " << r.samples;
    }
    // Drawn columns are no longer the background colour.
    EXPECT_NE (view.envelope.getPixelAt (50, 1).getARGB(), view.envelope.getPixelAt (1000, 1).getARGB());
}

TEST_F (StutterUITest, PictureOfTheEditorWhileAGrainPlays)
{
    auto& view = editor->viewer;
    auto signal = [] (int c, int i) {
        const float swell = 0.5f + 0.5f * (float) std::sin (i * juce::MathConstants<double>::twoPi / 24000.0);
        return swell * 0.8f * (float) std::sin (0.05 * i + c);
    };
    for (int k = 0; k < 25; ++k)
    {
        host.run (4800, signal);
        view.timerCallback();
    }
    view.mouseDown (mouseAt (view, 0.4f * view.getWidth(), 0.5f * view.getHeight()));
    host.run (4800, signal);
    view.timerCallback();

    const auto image = ui_test::render (*editor);
    testing_support::writePng (image, "effects_distortion", "stutter-editor");
    view.mouseUp (mouseAt (view, 0.0f, 0.0f));

    // The write head in gold, the grain's span lit, both halves of the envelope drawn.
    const int headX = 4 + (int) ((float) view.lastDrawn * view.getWidth() / 96000.0f);
    const auto head = image.getPixelAt (headX, 4 + view.getHeight() / 2 + 20);
    EXPECT_GT (head.getRed(), 200);
    EXPECT_GT (head.getGreen(), 150);
    EXPECT_LT (head.getBlue(), 100);
    const int spanX = 4 + (int) ((float) fx.getGrainStart() * view.getWidth() / 96000.0f) + 5;
    EXPECT_GT (image.getPixelAt (spanX, 60).getBlue(), 120);
}
