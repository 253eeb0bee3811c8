#include "effects/filters/DynFilter.h"
#include "effects/filters/DynFilterUI.h"

#include "support/MessageLoop.h"
#include "support/Snapshot.h"
#include "support/TestPlatform.h"
#include "ui/EditorTestSupport.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testing_support::pumpMessages;

juce::Image render (juce::Component& c) { return testing_support::paintedImage (c); }

void writePng (const juce::Image& image, const juce::String& name) { testing_support::writePng (image, "effects_filters", name); }

/** The y (0 at the top) of the curve's stroke in column x: the first goldenrod pixel. */
int curveY (const juce::Image& image, int x)
{
    for (int y = 1; y < image.getHeight() - 1; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        if (std::abs (c.getRed() - 218) < 30 && std::abs (c.getGreen() - 165) < 40 && c.getBlue() < 90)
            return y;
    }
    return -1;
}
} // namespace

// The editor paints its chooser, sliders and the response of the design that runs; the curve
// is drawn at the true frequencies of the running rate: a low pass's -3 dB point lands at the
// x of its cutoff at 48 and at 96 kHz alike.
TEST (DynFilterEditor, PaintsTheResponseAtTheTrueFrequencies)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    for (const double rate : { 48000.0, 96000.0 })
    {
        EffectInstance<DynFilterProcessor> f;
        f.sharedData->setProcessingSpec (rate, 512);
        f.prepareToPlay (rate, 512);
        ASSERT_TRUE (f.setDesign (Dsp::Designs::butterworth, 1));
        f.setDesignParam (Dsp::idOrder, 4);
        auto* fc = f.getControlParameter (1);
        fc->updateValue (fc->convertTo0to1 (1000.0f), true, 0);
        pumpMessages();

        std::unique_ptr<juce::Component> editor (f.createNativeUI());
        editor->setSize (600, 300);
        pumpMessages (80);
        auto* ui = dynamic_cast<DynAutoFilterUI*> (editor.get());
        ASSERT_NE (ui, nullptr);
        ui->display->update();
        const auto image = render (*editor);
        writePng (image, "dynfilter_editor_" + juce::String ((int) rate));

        // In display coordinates: the column of 1 kHz sits 3 dB below the 0 dB line.
        const auto& d = *ui->display;
        const int column = 4 + (int) std::lround ((d.getWidth() - 8) * d.xForFrequency (1000.0));
        const juce::Image local = image.getClippedImage (d.getBounds());
        const float perDb = (float) (d.getHeight() - 8) / (DynFilterDisplay::topDb - DynFilterDisplay::bottomDb);
        const float unity = 4.0f + perDb * DynFilterDisplay::topDb;
        const int y = curveY (local, column);
        ASSERT_GE (y, 0);
        EXPECT_NEAR ((float) y, unity + 3.0f * perDb, 3.0f) << rate;
        EXPECT_LT (curveY (local, 6), (int) unity + 2);
    }
}

TEST (DynFilterEditor, ShowsOnlyTheSlidersTheDesignUsesSideBySide)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<DynFilterProcessor> f;
    f.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::Component> editor (f.createNativeUI());
    auto* ui = dynamic_cast<DynAutoFilterUI*> (editor.get());
    ASSERT_NE (ui, nullptr);

    // A band pass has no gain, a low shelf has one: the slot it lacks is hidden, the others close up.
    for (const int type : { 4, 6 })
    {
        ASSERT_TRUE (f.setDesign (Dsp::Designs::rbj, type));
        pumpMessages (80);
        int shown = 0, unused = 0;
        for (auto* s : ui->sliders)
        {
            if (DynAutoFilterUI::isUnused (*s))
            {
                ++unused;
                EXPECT_FALSE (s->isVisible()) << type;
                continue;
            }
            EXPECT_TRUE (s->isVisible()) << type << " " << s->getName();
            EXPECT_EQ (s->getX(), 5 + 25 * shown++) << type << " " << s->getName();
        }
        EXPECT_EQ (unused, type == 4 ? 1 : 0) << type;
    }
}

TEST (DynFilterEditor, TheHandleIsDrawnWholeAtEveryCornerAndAPressOnItKeepsItsValues)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<DynFilterProcessor> f;
    f.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (f.setDesign (Dsp::Designs::rbj, 6)); // Fc across, Gain up
    std::unique_ptr<juce::Component> editor (f.createNativeUI());
    auto* ui = dynamic_cast<DynAutoFilterUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    pumpMessages (80);
    auto& d = *ui->display;
    ASSERT_NE (d.xParam, nullptr);
    ASSERT_NE (d.yParam, nullptr);
    const auto inner = d.getLocalBounds().toFloat().reduced (DynFilterDisplay::handleRadius - 0.01f);
    for (const float y : { 0.0f, 1.0f })
        for (const float hz : { 20.0f, 20000.0f })
        {
            d.xParam->updateValue (d.xParam->convertTo0to1 (hz), false, 0.0);
            d.yParam->updateValue (y, false, 0.0);
            const auto centre = d.handleCentre();
            EXPECT_TRUE (inner.contains (centre)) << hz << " Hz, " << y << ": " << centre.toString();
            const auto at = editor_test::click (d, centre);
            d.mouseDown (at);
            d.mouseUp (at);
            EXPECT_NEAR (d.yParam->getValue(), y, 1e-4f) << hz << " Hz";
        }
}
