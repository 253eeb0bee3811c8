// Zozorid's editor, painted: the equaliser's editor beside the two switches and two knobs.
#include "effects/distortion/Zozorid.h"
#include "effects/distortion/ZozoridUI.h"
#include "effects/dynamics/CompressorGraphs.h"
#include "effects/eq/GraphicEQUI.h"
#include "support/Snapshot.h"
#include "support/TestPlatform.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <memory>

// The equaliser and both knobs are checked by position and by type, so the test first makes the
// effect playable: shared processing spec, play head, then prepare, all before the editor is
// created.
TEST (ZozoridEditor, PlacesTheEqualiserBesideTheSwitchesAndTheQAndMixKnobs)
{
    testing_support::TestPlatform platform;
    StyleSheet::installIfMissing();
    EffectInstance<ZozoridProcessor> fx;
    fx.sharedData->setProcessingSpec (48000.0, 512);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.prepareToPlay (48000.0, 512);
    // updateValue takes a normalised position, so bands 6 to 12 sit at three quarters of their
    // range. Setting them before the editor exists means it is built from these values.
    for (int b = 6; b <= 12; ++b)
        fx.getControlParameter (ZozoridProcessor::firstBandIndex + b)->updateValue (0.75f, false, 0.0);
    fx.getControlParameter (ZozoridProcessor::useLimiterIndex)->updateValue (1.0f, false, 0.0);

    std::unique_ptr<juce::Component> made (fx.createNativeUI());
    auto* editor = dynamic_cast<ZozoridProcessorUI*> (made.get());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 670);
    ASSERT_EQ (editor->getHeight(), 280);
    ASSERT_NE (dynamic_cast<GraphicEQUI*> (editor->equaliserEditor.get()), nullptr);

    // The column on the right starts 4 pixels after the equaliser (612 + 4 = 616) and ends at 666,
    // leaving 4 of the 670. The mix knob ends at 166 + 110 = 276, leaving 4 of the 280.
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { editor->equaliserEditor.get(), { 0, 4, 612, 276 } },
        { &editor->limiterButton, { 616, 4, 50, 22 } },
        { &editor->filterButton, { 616, 26, 50, 22 } },
        { editor->sliders[ZozoridProcessor::qIndex], { 616, 52, 50, 110 } },
        { editor->sliders[ZozoridProcessor::mixIndex], { 616, 166, 50, 110 } },
    };
    for (const auto& [component, bounds] : layout)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();
    // Sliders are indexed by parameter number, one for each parameter. Those other than Q and mix
    // exist but keep empty bounds, so they take up no room.
    ASSERT_EQ (editor->sliders.size(), (int) ZozoridProcessor::numParameters);
    for (int i = 0; i < editor->sliders.size(); ++i)
        if (i != ZozoridProcessor::qIndex && i != ZozoridProcessor::mixIndex)
            EXPECT_TRUE (editor->sliders[i]->getBounds().isEmpty()) << i;
    EXPECT_TRUE (editor->curveGraph->getBounds().isEmpty()) << "built, given no room";

    testing_support::writePng (testing_support::paintedImage (*editor), "effects_distortion", "zozorid");
}
