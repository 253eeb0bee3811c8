/*
 * Runs the Glitch effect with its real editor and checks the child layout, the links from controls
 * to parameters, and the repeat view's pixels. The fixture builds the processor, a transport to
 * feed it and the editor made by the processor. Tests about painting first play audio through the
 * transport, then render the editor or the view alone and compare pixel colours, so the picture
 * depends on where playback stopped.
 */
#include "dsp/ProbabilitySequencer.h"
#include "effects/distortion/Glitch.h"
#include "effects/distortion/GlitchUI.h"
#include "effects/filters/AutoFilterUI.h"
#include "ui/KV_Slider.h"
#include "ui/LevelIndicators.h"
#include "ui/WaveGeneratorUI.h"

#include "StutterTestSupport.h"
#include "support/Snapshot.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

using namespace stutter_test;

namespace
{
class GlitchUITest : public ui_test::StyleTest
{
protected:
    GlitchUITest()
    {
        editor.reset (dynamic_cast<GlitchMachineUI*> (fx.createNativeUI()));
        editor->resized();
    }
    ~GlitchUITest() override { editor.reset(); }

    /** Plays two measures of a swelling tone with a repeat of 3/8 measure from step 10. */
    void playRepeat()
    {
        // Step 10 has chance 1; the others cycle through 0, 0.1, 0.2 and 0.3, so some can never be
        // chosen and none is certain.
        for (int q = 0; q < 16; ++q)
            fx.sequencer.setChance (q, q == 10 ? 1.0f : 0.1f * (float) (q % 4));
        // A fixed seed keeps the steps of in-between chance the same from run to run.
        fx.sequencer.setSeed (7);
        set (*fx.param (GlitchProcessor::lengthIndex), 0.375f);
        set (*fx.param (GlitchProcessor::repeatsIndex), 16.0f);
        // A measure is 96000 samples, so a step is 6000. Stopping 66000 samples into the second
        // measure makes the last processed sample the end of step 10, while its repeat is still
        // under way.
        host.run (96000 + 66000, [] (int c, int i) {
            // The swell goes from 0 to 1 and back every 24000 samples, four times a measure, which
            // gives the view an uneven envelope to draw.
            const float swell = 0.5f + 0.5f * (float) std::sin (i * juce::MathConstants<double>::twoPi / 24000.0);
            return swell * 0.8f * (float) std::sin (0.05 * i + c);
        });
    }

    // Declaration order matters: host is built on fx, and members are destroyed in reverse, so fx
    // outlives both host and editor.
    EffectInstance<GlitchProcessor> fx;
    TransportRun host { fx };
    std::unique_ptr<GlitchMachineUI> editor;
};
} // namespace

TEST_F (GlitchUITest, LayoutAtTheDefaultSize)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 300);
    EXPECT_TRUE (editor->getTooltip().startsWith ("Glitch Machine\n"));
    // Fatal on mismatch, because the checks below index this array by fixed positions up to 18.
    ASSERT_EQ (editor->sliders.size(), GlitchProcessor::numParameters);

    struct Row
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    // Across, the columns and their 4-pixel gaps fill the width: 40 + 4 + 421 + 4 + 12 + 187 + 4 +
    // 48 = 720.
    const Row rows[] = {
        { editor->dryMeter.get(), { 0, 0, 40, 201 } },
        { editor->wetMeter.get(), { 672, 0, 48, 201 } }, // wide enough for "Glitches"
        { &editor->viewer, { 44, 0, 421, 46 } },
        { editor->chances.get(), { 44, 50, 421, 150 } },
        { editor->sliders[3], { 44, 216, 52, 84 } },
        { editor->sliders[6], { 200, 216, 52, 84 } },
        { editor->sliders[8], { 256, 216, 52, 84 } },
        { editor->sliders[7], { 413, 216, 52, 84 } },
        { editor->filterChart.get(), { 481, 0, 187, 188 } },
        { editor->sliders[13], { 481, 188, 187, 14 } }, // bar sliders are at least 14 high
        { editor->sliders[14], { 469, 0, 12, 188 } },
        { editor->lfoGraph.get(), { 481, 204, 187, 80 } },
        { editor->sliders[15], { 481, 284, 93, 14 } },
        { editor->sliders[17], { 574, 284, 93, 14 } },
        { editor->sliders[16], { 469, 204, 12, 80 } },
    };
    for (const auto& r : rows)
        EXPECT_EQ (r.child->getBounds(), r.bounds) << r.child->getName();
    // These sliders exist, keeping the array's indices intact, but get no room in the layout.
    for (int hidden : { 0, 1, 2, 11, 12, 18 })
        EXPECT_EQ (editor->sliders[hidden]->getWidth(), 0) << hidden;

    // The editor names the dry level "Thru" for the host; the meters' faders carry the levels.
    EXPECT_EQ (fx.param (GlitchProcessor::dryIndex)->getName (100), "Thru");
    ASSERT_NE (editor->dryMeter->getSlider(), nullptr);
    EXPECT_EQ (editor->dryMeter->getSlider()->getParam(), fx.param (GlitchProcessor::dryIndex));
    EXPECT_EQ (editor->wetMeter->getSlider()->getName(), "Glitches");
    EXPECT_TRUE (editor->sliders[GlitchProcessor::pitchShiftIndex]->knobOnly);
    EXPECT_EQ (editor->chances->sequencer, &fx.sequencer);
}

TEST_F (GlitchUITest, PictureOfTheEditorWithARepeatPlaying)
{
    playRepeat();
    // Without this the pixel checks could fail merely because no repeat was playing.
    ASSERT_EQ (fx.sequencer.currentStep.load(), 10);
    const auto image = ui_test::render (*editor);
    testing_support::writePng (image, "effects_distortion", "glitch-editor");

    // In the repeat view: the slice (60000 .. 96000, the last 3/8) is lit, the rest shaded.
    const int y = editor->viewer.getY() + 23;
    // The slice starts at 60000 / 96000 = 0.625 of the width, so 0.8 falls inside it and 0.3
    // before it.
    const auto lit = image.getPixelAt (44 + (int) (421 * 0.8), y);
    const auto shaded = image.getPixelAt (44 + (int) (421 * 0.3), y);
    EXPECT_GT (lit.getBrightness(), shaded.getBrightness() + 0.1f);
}

TEST_F (GlitchUITest, RepeatViewShadingAndSmallSizes)
{
    playRepeat();
    auto& view = editor->viewer;
    struct Row
    {
        int w, h;
        bool envelope; // more than the background colour
    };
    // One full-size view, then one too narrow and one too low; the last two must stay plain
    // background.
    const Row rows[] = { { 421, 46, true }, { 49, 46, false }, { 200, 9, false } };
    const auto background = view.findColour (StyleSheet::displayColourId);
    for (const auto& r : rows)
    {
        view.setSize (r.w, r.h);
        const auto image = testing_support::paintedImage (view);
        bool other = false;
        // Samples a grid of every third column and second row; one pixel outside the tolerance is
        // enough to count as drawing.
        for (int x = 0; x < r.w; x += 3)
            for (int yy = 0; yy < r.h; yy += 2)
                other = other || ! ui_test::coloursClose (image.getPixelAt (x, yy), background, 8);
        EXPECT_EQ (other, r.envelope) << r.w << " x " << r.h;
    }

    // An all-zero recording draws the flat centre line and the lit slice only.
    EffectInstance<GlitchProcessor> quiet;
    // The test never calls run on this transport, so no tone is played into the processor.
    TransportRun h (quiet);
    StutterViewer empty (&quiet);
    empty.setSize (421, 46);
    const auto flat = testing_support::paintedImage (empty);
    // Row 10 is well above the centre at 23, clear of the flat line.
    EXPECT_TRUE (ui_test::coloursClose (flat.getPixelAt (200, 10), flat.getPixelAt (300, 10), 2));
}
