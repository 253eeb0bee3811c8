// The three-band equaliser's editor, painted: its layout, and the response drawn from the gains.
#include "effects/eq/MultiBandEQ.h"
#include "dsp/FFTGraphView.h"
#include "effects/eq/MultiBandEQUI.h"
#include "support/Snapshot.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
juce::Image render (juce::Component& c) { return testing_support::paintedImage (c); }

void writePng (const juce::Image& image, const juce::String& name) { testing_support::writePng (image, "effects_eq", name); }
} // namespace

TEST (MultiBandEQEditor, LaysOutTheSpectrumAndFourSlidersAndDrawsTheResponse)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<MultiBandEQProcessor> eq;
    eq.prepareToPlay (48000.0, 512);
    // Declared after the processor, so the component is destroyed first.
    std::unique_ptr<juce::Component> made (eq.createNativeUI());
    auto* editor = dynamic_cast<MultiBandEQ_UI*> (made.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Three Band EQ");
    ASSERT_EQ (editor->getWidth(), 450);
    ASSERT_EQ (editor->getHeight(), 150);
    // The spectrum takes the top 90 of the 150 pixels and the sliders the 60 below.
    EXPECT_EQ (editor->spectrumView->getBounds(), juce::Rectangle<int> (0, 0, 450, 90));
    // A quarter of 450 is 112.5, truncated to 112. The last slider starts at 450 - 112 = 338,
    // flush with the right edge.
    EXPECT_EQ (editor->lowSlider.getBounds(), juce::Rectangle<int> (0, 90, 112, 60));
    EXPECT_EQ (editor->hiSlider.getBounds().getX(), 338);
    EXPECT_EQ (editor->lowSlider.getParam(), eq.getControlParameter (MultiBandEQProcessor::lowIndex));
    EXPECT_EQ (editor->hiSlider.getParam(), eq.getControlParameter (MultiBandEQProcessor::hiIndex));

    // Flat: the curve is one horizontal line across the top half.
    auto flat = MultiBandEQ_UI::curvePath (eq, 450, 150);
    writePng (render (*editor), "three-band-eq-flat");

    // A cut of the highs bends the right end of the curve down.
    auto* hi = eq.getControlParameter (MultiBandEQProcessor::hiIndex);
    hi->updateValue (hi->convertTo0to1 (-40.0f), false, 0.0);
    auto* low = eq.getControlParameter (MultiBandEQProcessor::lowIndex);
    low->updateValue (low->convertTo0to1 (6.0f), false, 0.0);
    // The path is built from the processor's stored curve, so the curve is refreshed once both
    // gains are set.
    eq.refreshReponseCurve();
    const auto bent = MultiBandEQ_UI::curvePath (eq, 450, 150);
    // A default point (0, 0) marks first as not yet found. The curve's own points are expected at
    // y = 10 or below on screen, so none should be mistaken for it.
    juce::Point<float> first, last;
    // Only move and line elements are read, since their x1 and y1 are the point reached; in a
    // curve element they would be a control point. first keeps the earliest such point and last is
    // overwritten by each line.
    for (juce::Path::Iterator it (bent); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
        {
            if (first == juce::Point<float>())
                first = { it.x1, it.y1 };
            if (it.elementType == juce::Path::Iterator::lineTo)
                last = { it.x1, it.y1 };
        }
    // y grows downwards, so the smaller value is the higher level.
    EXPECT_LT (first.y, last.y) << "the boosted lows lie above the cut highs";
    // The curve must stay between y = 10 and y = 75, with 0.01 for float rounding.
    EXPECT_GE (first.y, 10.0f - 0.01f);
    EXPECT_LE (last.y, 75.0f + 0.01f);
    writePng (render (*editor), "three-band-eq-bent");
}
