// The graphic equaliser's editor, painted: its bars, the gains drawn with the mouse, and the
// curve it draws against the response measured on the output.
#include "effects/eq/GraphicEQ.h"
#include "dsp/FFTGraphView.h"
#include "effects/eq/GraphicEQUI.h"
#include "support/Snapshot.h"
#include "EqMeasure.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace
{
using eq_test::decibelsAt;
using eq_test::impulseResponseOf;
using EQ = EffectInstance<GraphicEQProcessor>;

void writePng (juce::Component& c, const juce::String& name) { testing_support::writePng (testing_support::paintedImage (c), "effects_eq", name); }

// Owns one processor and the editor made from it, so each test starts with fresh parameters. The
// raw pointer editor only views what made owns, and stays null if the component is of another
// type; the first test asserts that it isn't.
struct Editor
{
    Editor()
    {
        StyleSheet::installIfMissing();
        eq.prepareToPlay (48000.0, 512);
        made.reset (eq.createNativeUI());
        editor = dynamic_cast<GraphicEQUI*> (made.get());
    }

    // Hands the event straight to the editor's mouse handlers, without the desktop's hit testing.
    // Positions outside the 450 by 150 component therefore reach the handlers too.
    void press (float x, float y, bool drag = false)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent e (source, { x, y }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, editor, editor, juce::Time::getCurrentTime(), { x, y },
                                  juce::Time::getCurrentTime(), 1, false);
        if (drag)
            editor->mouseDrag (e);
        else
            editor->mouseDown (e);
    }

    // Members are destroyed in reverse order, so the component goes before the processor it was
    // made from, and the platform goes last. Keep this order.
    testing_support::TestPlatform platform;
    EQ eq;
    std::unique_ptr<juce::Component> made;
    GraphicEQUI* editor = nullptr;
};

} // namespace

TEST (GraphicEQEditor, LaysTheBarsSideBySideUnderTheSpectrum)
{
    Editor e;
    ASSERT_NE (e.editor, nullptr);
    ASSERT_EQ (e.editor->getWidth(), 450);
    ASSERT_EQ (e.editor->getHeight(), 150);
    // Mix and Q take the first two slots, so band d is at sliders[d + 2].
    ASSERT_EQ (e.editor->sliders.size(), 2 + EQ::numBands);
    EXPECT_EQ (e.editor->spectrumView->getBounds(), juce::Rectangle<int> (4, 4, 442, 142));
    EXPECT_TRUE (e.editor->sliders[0]->getBounds().isEmpty()) << "Mix has no control here";
    EXPECT_TRUE (e.editor->sliders[1]->getBounds().isEmpty()) << "nor Q";
    // The width left inside 4 pixel margins is shared by 31 bars, about 14.26 pixels each.
    const float w = 442.0f / 31.0f;
    for (int d : { 0, 1, 15, 30 })
    {
        SCOPED_TRACE (d);
        // Left edge and width are each truncated to whole pixels. Band 1 starts at 18.26, so at
        // 18; band 30 starts at 431.74, so at 431, and with a width of 14 ends at 445, inside the
        // view's right edge of 446.
        EXPECT_EQ (e.editor->sliders[d + 2]->getBounds(), juce::Rectangle<int> ((int) (4.0f + (float) d * w), 4, (int) w, 142));
        EXPECT_EQ (e.editor->sliders[d + 2]->getParam(), e.eq.bandParameter (d));
    }
    writePng (*e.editor, "graphic-eq-flat");
}

TEST (GraphicEQEditor, APressOrDragSetsTheBandUnderThePointerToItsHeight)
{
    Editor e;
    struct Case
    {
        float x, y;
        int band;
        float value;
    };
    // The band is (x - 4) / 14.26 and the value 1 - (y - 4) / 142, both clamped. In the second
    // case x lies 10.5 bars in, giving band 10, and y = 75 gives 1 - 71 / 142 = 0.5.
    const Case cases[] = {
        { 0.0f, 4.0f, 0, 1.0f }, // left margin: band 0, the top
        { 4.0f + 14.26f * 10.5f, 75.0f, 10, 1.0f - 71.0f / 142.0f },
        { 449.0f, 146.0f, 30, 0.0f }, // past the last bar: band 30, the bottom
        { 600.0f, -20.0f, 30, 1.0f }, // outside: clamped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        e.press (c.x, c.y);
        EXPECT_NEAR (e.eq.bandParameter (c.band)->getValue(), c.value, 1.0e-4f);
    }

    // A drag across sets each band it passes over.
    for (int b = 0; b < EQ::numBands; ++b)
        e.eq.bandParameter (b)->updateValue (0.5f, false, 0.0);
    // y = 40 is 36 pixels below the top, so the value is about 0.746, well away from the 0.5 every
    // band was just given.
    e.press (4.0f + 14.26f * 3.5f, 40.0f);
    e.press (4.0f + 14.26f * 4.5f, 40.0f, true);
    EXPECT_NEAR (e.eq.bandParameter (3)->getValue(), 1.0f - 36.0f / 142.0f, 1.0e-4f);
    EXPECT_NEAR (e.eq.bandParameter (4)->getValue(), 1.0f - 36.0f / 142.0f, 1.0e-4f);
    EXPECT_NEAR (e.eq.bandParameter (5)->getValue(), 0.5f, 1.0e-6f) << "untouched";

    // A double-click on a bar is the slider's own reset: back to 0 dB.
    auto* bar = e.editor->sliders[2 + 3];
    // The event goes to the bar itself, with the position in the bar's own coordinates and a click
    // count of 2.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, bar, bar,
                                  juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 2, false);
    bar->mouseDoubleClick (click);
    EXPECT_NEAR (e.eq.bandParameter (3)->getCurrentValue(), 0.0f, 0.01f);
}

TEST (GraphicEQEditor, DrawsTheResponseMeasuredOnTheOutput)
{
    Editor e;
    // A run of bands boosted, one cut, and a resonant Q.
    for (int b = 9; b <= 13; ++b)
        e.eq.bandParameter (b)->updateValue (e.eq.bandParameter (b)->convertTo0to1 (12.0f), false, 0.0);
    e.eq.bandParameter (22)->updateValue (e.eq.bandParameter (22)->convertTo0to1 (-12.0f), false, 0.0);
    auto* q = e.eq.getControlParameter (EQ::qIndex);
    q->updateValue (q->convertTo0to1 (2.0f), false, 0.0);
    const auto response = impulseResponseOf (e.eq);

    // The curve is refreshed after the gains and Q are set, so it describes the same settings as
    // the impulse response.
    e.editor->refreshCurve();
    const auto& hz = e.editor->curveFrequencies();
    const auto& db = e.editor->curveDecibels();
    // One point for each pixel of the view's width.
    ASSERT_EQ (hz.size(), (size_t) 442);
    EXPECT_NEAR (hz.front(), 20.0f, 0.01f);
    EXPECT_NEAR (hz.back(), 20000.0f, 1.0f);
    // Every 13th point is compared, 34 in all, as each needs its own evaluation of the impulse
    // response.
    for (size_t k = 0; k < hz.size(); k += 13)
        EXPECT_NEAR (db[k], decibelsAt (response, hz[k], 48000.0), 0.05) << hz[k] << " Hz";

    // Drawn where a bar at that level ends: over the boosted run high, over the cut low.
    const auto path = e.editor->curvePath();
    const auto bounds = path.getBounds();
    EXPECT_GE (bounds.getY(), 4.0f);
    EXPECT_LE (bounds.getBottom(), 146.0f);
    // The inverse of the mouse mapping: a normalised value of 1 gives y = 4, 0.5 gives 75 and 0
    // gives 146.
    const auto barTop = [&] (int band) {
        auto* p = e.eq.bandParameter (band);
        return 4.0f + 142.0f * (1.0f - p->convertTo0to1 (p->getCurrentValue()));
    };
    EXPECT_LT (bounds.getY(), 75.0f) << "above the 0 dB line";
    // y grows downwards, so a larger y is lower on screen. Two pixels of slack are allowed above
    // the top of band 11's bar.
    EXPECT_GT (bounds.getY(), barTop (11) - 2.0f) << "never above the boosted bars";
    writePng (*e.editor, "graphic-eq-drawn");
}
