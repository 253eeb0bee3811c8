/*
 * Checks the overdrive's editor without an audio thread: where its children sit, how the scope
 * takes in queued values, and how a ring of values becomes a trace. The fixture pushes samples
 * into the effect's scope queue itself; rendering the editor or the scope then drains that queue
 * into the ring and moves the write index. Timer callbacks are called by hand, so the tests set
 * the order of feeding, ticking and painting.
 */
#include "effects/distortion/AmpOscScope.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/OverdriveUI.h"
#include "effects/dynamics/CompressorGraphs.h"
#include "ui/KV_Slider.h"

#include "support/TestPlatform.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace
{
using O = EffectInstance<OverdriveProcessor>;

// GoogleTest builds a new fixture for each test, so the scope starts with its write index at 0 and
// feedScope fills the ring from there.
class OverdriveUITest : public ui_test::StyleTest
{
protected:
    OverdriveUITest()
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (48000.0, 512);
        // A UI of any other type casts to null, which the layout test asserts against before it
        // touches the editor.
        editor.reset (dynamic_cast<OverdriveUI*> (fx.createNativeUI()));
    }

    // The editor's sliders point at parameters of fx, so the editor must go first; declaring it
    // after fx gives the same order.
    ~OverdriveUITest() override { editor.reset(); }

    /** A sine of amplitude a into the scope queue, as the audio thread sends it. */
    void feedScope (float a, int count = 300)
    {
        for (int i = 0; i < count; ++i)
        {
            // One cycle is 60 samples, so the first peak, exactly a, falls on sample 15; the
            // default count of 300 is five cycles.
            const float v = a * std::sin (juce::MathConstants<float>::twoPi * (float) i / 60.0f);
            fx.scopeQueue.push (&v, 1);
        }
    }

    O fx;
    std::unique_ptr<OverdriveUI> editor;
};
} // namespace

TEST_F (OverdriveUITest, LayoutAtTheDefaultSize)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 220);
    ASSERT_EQ (editor->sliders.size(), O::numParameters);
    // A slider's index equals its parameter's index, which the lookups in the table below rely on.
    for (int i = 0; i < editor->sliders.size(); ++i)
        EXPECT_EQ (editor->sliders[i]->getParam(), fx.param (i)) << i;

    struct Row
    {
        const char* what;
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    auto* s = &editor->sliders;
    // Empty bounds mark a slider that exists but is left at zero width.
    const Row rows[] = {
        { "Pre Gain", (*s)[O::preGainIndex], { 0, 0, 20, 220 } },
        { "scope", &editor->scope, { 24, 12, 280, 120 } },
        { "Fatten", (*s)[O::fattenIndex], { 24, 136, 53, 84 } },
        { "Dist B", (*s)[O::distBIndex], { 88, 136, 53, 84 } },
        { "Dist C", (*s)[O::distCIndex], { 142, 136, 53, 84 } },
        { "Dist D", (*s)[O::distDIndex], { 196, 136, 53, 84 } },
        { "Dist E", (*s)[O::distEIndex], { 250, 136, 53, 84 } },
        { "band EQ editor", editor->bandEQEditor.get(), { 308, 12, 140, 203 } },
        { "curve graph", editor->curveGraph.get(), { 472, 12, 188, 188 } },
        { "Threshold", (*s)[O::thresholdIndex], { 455, 12, 15, 188 } },
        { "Ratio", (*s)[O::ratioIndex], { 472, 200, 188, 15 } },
        { "Gain", (*s)[O::gainIndex], { 665, 12, 15, 188 } },
        { "Mix", (*s)[O::mixIndex], { 682, 12, 15, 188 } },
        { "Enabled", (*s)[O::enabledIndex], {} },
        { "Lo", (*s)[O::lowIndex], {} },
        { "Hi", (*s)[O::hiIndex], {} },
    };
    for (const auto& r : rows)
    {
        ASSERT_NE (r.child, nullptr) << r.what;
        if (r.bounds.isEmpty())
            EXPECT_EQ (r.child->getWidth(), 0) << r.what << " is not placed";
        else
            EXPECT_EQ (r.child->getBounds(), r.bounds) << r.what;
    }
    // Relies on the indices from Fatten to Dist E being consecutive.
    for (int i = O::fattenIndex; i <= O::distEIndex; ++i)
        EXPECT_TRUE (editor->sliders[i]->knobOnly) << i;
}

TEST_F (OverdriveUITest, ScopeDrawsTheQueuedValuesAndFadesTheTrail)
{
    auto& scope = editor->scope;
    feedScope (0.8f, 120);
    // Raised before the callback so that the graph can act on it ahead of the render.
    fx.compressor.curveNeedsRebuild = true;
    editor->curveGraph->timerCallback();
    const auto first = ui_test::render (*editor);
    EXPECT_EQ (scope.writeIndex, 120);
    EXPECT_FLOAT_EQ (scope.ring[15], 0.8f);
    EXPECT_EQ (fx.scopeQueue.getNumReady(), 0);

    // The trace lights pixels of the trail image; with nothing new they fade at each paint.
    const auto litPixels = [&scope] {
        // Counts pixels with alpha above 40 of 255, so the faintest remains of the trail are left
        // out.
        int lit = 0;
        for (int y = 0; y < scope.trailImage.getHeight(); ++y)
            for (int x = 0; x < scope.trailImage.getWidth(); ++x)
                lit += scope.trailImage.getPixelAt (x, y).getAlpha() > 40 ? 1 : 0;
        return lit;
    };
    EXPECT_GT (litPixels(), 200);
    EXPECT_EQ (scope.trailImage.getWidth(), scope.getWidth());

    // The ring wraps at 300 and the write index follows it.
    feedScope (0.3f, 250);
    ui_test::render (scope);
    // 120 + 250 = 370 values have gone in, so the index stands at 70.
    EXPECT_EQ (scope.writeIndex, (120 + 250) % AmpOscScope::ringSize);

    ui_test::writePng (first, "overdrive-editor");
    for (int i = 0; i < 6; ++i)
    {
        // Amplitudes run 0, 0.75, 1.5 and repeat; each pass replaces the whole ring, and 1.5
        // exceeds the usual 1.1 extent.
        feedScope (1.5f * (float) (i % 3) / 2.0f, 300);
        scope.timerCallback();
        ui_test::render (scope);
    }
    ui_test::writePng (ui_test::render (*editor), "overdrive-editor-trail");
}

TEST_F (OverdriveUITest, TraceFitsItsValuesAndSmallSizesKeepTheTrail)
{
    // The vertical extent is at least -1.1..1.1 and widens for a louder value.
    juce::Array<float> ring;
    ring.insertMultiple (0, 0.0f, AmpOscScope::ringSize);
    auto bounds = AmpOscScope::tracePath (ring).getBounds();
    EXPECT_FLOAT_EQ (bounds.getY(), -1.1f);
    EXPECT_FLOAT_EQ (bounds.getBottom(), 1.1f);
    // A single loud value moves only its own side: the extent becomes -1.1..1.8.
    ring.set (10, 1.8f);
    bounds = AmpOscScope::tracePath (ring).getBounds();
    EXPECT_FLOAT_EQ (bounds.getBottom(), 1.8f);
    // Each value takes one unit of x, so 300 values end at 299.
    EXPECT_FLOAT_EQ (bounds.getRight(), 299.0f);

    // Mapped onto the image: the smallest value 5 % from the top, the largest 5 % from the bottom.
    const auto t = AmpOscScope::traceTransform (bounds, 280, 120);
    // 5 % of 120 pixels is 6, so the 2.9 units of height span 108 pixels, from 6 to 114.
    float x = 0.0f, y = -1.1f;
    t.transformPoint (x, y);
    EXPECT_NEAR (y, 6.0f, 1e-3f);
    x = 299.0f, y = 1.8f;
    t.transformPoint (x, y);
    EXPECT_NEAR (x, 280.0f, 1e-3f);
    EXPECT_NEAR (y, 114.0f, 1e-3f);

    AmpOscScope scope (&fx);
    EXPECT_EQ (scope.trailImage.getWidth(), 500);
    // At 40 x 200 the image stays 500 x 100, while 120 x 60 replaces it with one of the scope's
    // own size.
    scope.setSize (40, 200);
    EXPECT_EQ (scope.trailImage.getWidth(), 500);
    EXPECT_EQ (scope.trailImage.getHeight(), 100);
    scope.setSize (120, 60);
    EXPECT_EQ (scope.trailImage.getWidth(), 120);
    EXPECT_EQ (scope.trailImage.getHeight(), 60);

    // The random walk stays within its few pixels however long it runs.
    for (int i = 0; i < 5000; ++i)
        scope.timerCallback();
    // Only the position after the last step is checked, not each one on the way.
    EXPECT_LE (std::abs (scope.driftX), AmpOscScope::maxDrift);
    EXPECT_LE (std::abs (scope.driftY), AmpOscScope::maxDrift);
    EXPECT_GE (scope.fadeBias, 0.0f);
    EXPECT_LE (scope.fadeBias, 1.0f);
}
