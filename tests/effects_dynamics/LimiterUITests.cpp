/*
 * Runs noise through a limiter, then paints its editor off screen and checks both the layout and
 * the pixels. One effect instance serves the whole test: the blocks processed in each pass give
 * the graph levels to draw, so processing has to come before each render. The two passes differ in
 * the state of the graph's view button, and each writes a PNG.
 */
#include "effects/dynamics/Limiter.h"
#include "effects/dynamics/LimiterUI.h"
#include "support/Snapshot.h"
#include "support/TestPlatform.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::Image render (juce::Component& c) { return testing_support::paintedImage (c); }

void writePng (const juce::Image& image, const juce::String& name) { testing_support::writePng (image, "effects_dynamics", name); }
} // namespace

TEST (LimiterEditor, LayoutAndBothViews)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<LimiterProcessor> limiter;
    limiter.sharedData->setProcessingSpec (48000.0, 512);
    limiter.setPlayHead (&limiter.sharedData->playHead);
    limiter.prepareToPlay (48000.0, 512);

    std::unique_ptr<juce::Component> ui (limiter.createNativeUI());
    auto* editor = dynamic_cast<LimiterUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 650);
    EXPECT_EQ (editor->controls.getBounds(), juce::Rectangle<int> (400, 10, 240, 340));
    EXPECT_EQ (editor->graph.getBounds(), juce::Rectangle<int> (20, 10, 620, 330));
    // Stops the test here on a wrong count, before knobs are indexed below.
    ASSERT_EQ (editor->controls.knobs.size(), LimiterProcessor::numParameters);
    EXPECT_EQ (editor->controls.knobs[1]->getBounds(), juce::Rectangle<int> (1, 25, 58, 50));
    // Four columns by three rows, with knob 1 in the first cell: knob 6 is five cells on, in the
    // second column of the second row, at x = 61, y = 138.
    EXPECT_EQ (editor->controls.knobs[6]->getBounds(), juce::Rectangle<int> (240 / 4 + 1, 340 / 3 + 25, 58, 50));
    EXPECT_TRUE (editor->controls.knobs[0]->getBounds().isEmpty());

    // Bursts through the limiter so the stages' histories hold something.
    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (4);
    for (int view = 0; view < 2; ++view)
    {
        // Fifteen quiet blocks alternate with fifteen loud ones, so blocks 45 to 59 are loud and
        // the newest history holds high levels when the editor is painted.
        for (int k = 0; k < 60; ++k)
        {
            const float a = (k / 15) % 2 == 0 ? 0.05f : 1.5f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i, a * (random.nextFloat() * 2.0f - 1.0f));
            limiter.processBlock (b, midi);
        }
        editor->graph.viewButton.setToggleState (view == 1, juce::dontSendNotification);
        auto image = render (*editor);
        writePng (image, view == 1 ? "limiter-editor-bands" : "limiter-editor-trail");
        // Levels are drawn: across the bands, or where the newest part of the trail enters.
        int lit = 0;
        for (int y = 20; y < 330; y += 3)
        {
            const auto c = image.getPixelAt (view == 1 ? 150 : 410, y);
            lit += c.getBrightness() > 0.08f ? 1 : 0;
        }
        EXPECT_GT (lit, 3) << view;
    }
}
