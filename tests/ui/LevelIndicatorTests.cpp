/*
 * Checks the arithmetic, painting and slider handling of AudioLevelIndicator. Linear levels, read
 * through two pointers or from a node's shared levels, become decibels and then a fraction of
 * dbRange. A paint also moves the markers kept in leftHold and rightHold, so rendering changes
 * state and the number of paints before a check is part of the expected result. The slider tests
 * cover which parameter the meter's slider shows, how the range follows it and at what sizes it is
 * visible.
 */
#include "UiTestSupport.h"

#include "params/MidiParam.h"
#include "ui/AudioNode.h"
#include "ui/KV_Slider.h"
#include "ui/LevelIndicators.h"

namespace
{
class LevelIndicatorTest : public ui_test::StyleTest
{
protected:
    LevelIndicatorTest()
    {
        // At 20 by 100 each bar is 10 pixels wide, so x 5 samples the left bar and x 15 the right,
        // and one pixel of height is a hundredth of the range.
        meter.setSize (20, 100);
    }

    /** One paint, as the meter's timer makes it. */
    juce::Image paintOnce() { return ui_test::render (meter); }

    // Declared before the meter, which takes their addresses and reads them anew at each paint.
    float left = 0.0f, right = 0.0f;
    AudioLevelIndicator meter { &left, &right };
};
} // namespace

TEST (LevelIndicatorMaths, LevelToFractionOverTheRange)
{
    struct Case
    {
        float level;
        float start, end;
        float fraction;
    };
    // The fraction is (dB - start) / (end - start), clamped to 0 and 1, with dB = 20 * log10
    // (level). For 0.1 over -80 to 0 that is (-20 + 80) / 80 = 0.75; a level of 0.5 is -6.0206 dB.
    const Case cases[] = {
        { 0.0f, -80.0f, 0.0f, 0.0f }, // silence is -100 dB
        { -1.0f, -80.0f, 0.0f, 0.0f },
        { 1.0f, -80.0f, 0.0f, 1.0f },
        { 1.0f, -80.0f, 6.0f, 80.0f / 86.0f }, // a node meter's range
        { 2.0f, -80.0f, 0.0f, 1.0f },          // +6 dB, clamped
        { 2.0f, -80.0f, 6.0f, 1.0f },
        { 0.1f, -80.0f, 0.0f, 0.75f }, // -20 dB
        { 1e-6f, -80.0f, 0.0f, 0.0f }, // -120 dB, not below -100
        { 0.5f, -24.0f, 24.0f, (24.0f - 6.0206f) / 48.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (AudioLevelIndicator::fractionFor (c.level, { c.start, c.end }), c.fraction, 1e-4f)
            << c.level << " over " << c.start << ".." << c.end;
}

TEST_F (LevelIndicatorTest, MarkerJumpsUpAndSinksBackPerPaint)
{
    left = 1.0f;
    right = 0.1f;
    auto full = paintOnce();
    EXPECT_FLOAT_EQ (meter.leftHold, 1.0f);
    EXPECT_FLOAT_EQ (meter.rightHold, 0.75f);
    EXPECT_GT (full.getPixelAt (5, 50).getAlpha(), 200); // left bar filled to the top half too
    // The right bar is 75 pixels high and starts at y 25, so y 10 lies above it.
    EXPECT_EQ (full.getPixelAt (15, 10).getAlpha(), 0);  // right bar stops at 3/4

    left = 0.0f;
    juce::Image last;
    // A falling marker keeps nine tenths of its height per paint, so exactly ten paints give 0.9
    // to the power 10.
    for (int i = 0; i < 10; ++i)
        last = paintOnce();
    EXPECT_NEAR (meter.leftHold, std::pow (0.9f, 10.0f), 1e-4f); // 0.349
    EXPECT_NEAR (meter.leftHold, 0.349f, 1e-3f);
    EXPECT_EQ (last.getPixelAt (5, 90).getAlpha(), 0) << "no bar left for silence";
    // The marker stands about 35 pixels above the bottom, near y 65.
    EXPECT_GT (last.getPixelAt (5, 66).getAlpha(), 0) << "the marker at 0.349 of the height";

    // A rise catches the marker up at once.
    left = 0.01f; // -40 dB: half the range
    paintOnce();
    EXPECT_FLOAT_EQ (meter.leftHold, 0.5f);
    ui_test::writePng (paintOnce(), "level-indicator-ballistics");
}

TEST_F (LevelIndicatorTest, MarkerBrightnessFollowsItsHeight)
{
    // Both samples fit a brightness of 0.5 + hold / 2.
    left = 0.01f; // hold 0.5: brightness 0.75
    right = 1.0f; // hold 1: full brightness
    auto image = paintOnce();
    EXPECT_NEAR (image.getPixelAt (5, 51).getBrightness(), 0.75f, 0.03f);
    EXPECT_NEAR (image.getPixelAt (15, 1).getBrightness(), 1.0f, 0.03f);
}

TEST_F (LevelIndicatorTest, DisabledMeterDrawsEmptyBarsAndKeepsItsMarkers)
{
    left = right = 1.0f;
    // This paint raises both markers to 1. Were the meter still enabled, the silent paint further
    // down would lower them to 0.9.
    paintOnce();
    juce::Component parent;
    parent.addAndMakeVisible (meter);
    parent.setEnabled (false);
    left = right = 0.0f;
    const auto image = paintOnce();
    EXPECT_FLOAT_EQ (meter.leftHold, 1.0f);
    EXPECT_FLOAT_EQ (meter.rightHold, 1.0f);
    EXPECT_EQ (image.getPixelAt (5, 80).getAlpha(), 0);
    // The meter is a fixture member and outlives this local parent, so it is taken out first.
    parent.removeChildComponent (&meter);
}

TEST_F (LevelIndicatorTest, SliderParamSetsDefaultRangeAndVisibility)
{
    MidiParam gain ("gain", { 0.0f, 1.0f });
    gain.setRange (-24.0f, 24.0f);
    MidiParam other ("other", { 0.0f, 1.0f });
    other.setRange (10.0f, 20.0f);
    AudioLevelIndicator meter (&left, &right); // goes before the parameters its slider shows
    meter.addSliderParam (&gain, true);
    EXPECT_EQ (meter.dbRange, juce::Range<float> (-24.0f, 24.0f));
    // The default is the place of 0 dB in the range: (0 + 24) / 48 = 0.5.
    EXPECT_FLOAT_EQ (gain.getDefaultValue(), 0.5f);
    ASSERT_NE (meter.getSlider(), nullptr);
    EXPECT_EQ (meter.getSlider()->style, 1);
    EXPECT_EQ (meter.getSlider()->getName(), "Volume");

    meter.addSliderParam (&other, false);
    EXPECT_EQ (meter.dbRange, juce::Range<float> (-24.0f, 24.0f)) << "keeps its range";
    // 0 dB lies outside 10 to 20 and is not clamped: (0 - 10) / 10 = -1.
    EXPECT_FLOAT_EQ (other.getValueObject()->getActiveProps().defaultValue, -1.0f);
    EXPECT_EQ (meter.getSlider()->getParam(), &other);
    int sliders = 0;
    for (auto* child : meter.getChildren())
        sliders += dynamic_cast<KV_Slider*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (sliders, 1);

    // The slider needs more than 10 pixels of width and more than 30 of height; each limit is
    // tried alone, then 11 by 31 passes both.
    meter.setSize (10, 100);
    EXPECT_FALSE (meter.getSlider()->isVisible());
    meter.setSize (40, 30);
    EXPECT_FALSE (meter.getSlider()->isVisible());
    meter.setSize (11, 31);
    EXPECT_TRUE (meter.getSlider()->isVisible());
    // Set before the resize, which is where visibility is decided again; 20 by 100 would otherwise
    // be large enough.
    meter.showSlider = false;
    meter.setSize (20, 100);
    EXPECT_FALSE (meter.getSlider()->isVisible());
}

TEST_F (LevelIndicatorTest, NodeMeterShowsTheNodesLevelsWithItsVolume)
{
    // Declared before the meters, which keep pointers into it.
    AudioNode node;
    AudioLevelIndicator out (&node, "Out", true), in (&node, "In", false);
    EXPECT_EQ (out.sharedLevels, &node.outputRms);
    EXPECT_EQ (in.sharedLevels, &node.inputRms);
    EXPECT_EQ (out.dbRange, juce::Range<float> (-80.0f, 6.0f));
    EXPECT_EQ (out.getSlider()->getParam(), node.volumeParam.get());
    EXPECT_EQ (out.getName(), "Out");

    node.outputRms.set (0, 1.0f);
    // 86 pixels for a range of 86 dB, so one pixel is one decibel.
    out.setSize (20, 86);
    ui_test::render (out);
    EXPECT_NEAR (out.leftHold, 80.0f / 86.0f, 1e-4f);
    out.setSize (24, 120);
    ui_test::writePng (ui_test::render (out), "level-indicator-node");
}
