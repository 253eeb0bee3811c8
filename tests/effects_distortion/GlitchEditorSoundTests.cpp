#include "effects/distortion/Glitch.h"
#include "effects/distortion/GlitchUI.h"

#include "StutterTestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

using namespace stutter_test;

namespace
{
/** Two glitch machines with the same seeds and settings, fed the same tone on the same
    transport; the editor of the second is opened, laid out and painted between blocks. */
class GlitchEditorSound : public ui_test::StyleTest
{
protected:
    struct Setting
    {
        const char* name;
        float reverse, pitchChance, shift, lfoAmount; // the LFO's amount normalised
    };

    static std::unique_ptr<GlitchProcessor> make (const Setting& s)
    {
        auto fx = std::make_unique<EffectInstance<GlitchProcessor>>();
        fx->sequencer.setSeed (11);
        fx->random.setSeed (13);
        for (int q = 0; q < ProbabilitySequencer::numSteps; ++q)
            fx->sequencer.setChance (q, 1.0f);
        set (*fx->param (GlitchProcessor::reverseIndex), s.reverse);
        set (*fx->param (GlitchProcessor::pitchChanceIndex), s.pitchChance);
        set (*fx->param (GlitchProcessor::pitchShiftIndex), s.shift);
        set (*fx->param (GlitchProcessor::lengthIndex), 0.125f);
        fx->param (GlitchProcessor::filterLfoAmountIndex)->updateValue (s.lfoAmount, false, 0.0);
        return fx;
    }

    static float input (int c, int i)
    {
        return 0.5f * (float) std::sin (0.021 * i + c) + 0.3f * (float) std::sin (0.0037 * i);
    }
};
} // namespace

// Showing the editor (its repeat view, meters, the filter's chart with its spectrum and the
// LFO's wave) never changes the sound: the output is the same, sample for sample, as that of
// an instance whose editor was never opened.
TEST_F (GlitchEditorSound, OpeningTheEditorLeavesTheOutputBitIdentical)
{
    const Setting settings[] = {
        { "repeats only", 0.0f, 0.0f, 0.0f, 0.0f },
        { "half reversed, half a fourth up", 50.0f, 50.0f, 5.0f, 0.5f },
        { "gliding down an octave, LFO full", 30.0f, 100.0f, -12.0f, 1.0f },
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE (s.name);
        auto hidden = make (s), shown = make (s);
        TransportRun hiddenHost { *hidden, 512 }, shownHost { *shown, 512 };

        std::unique_ptr<juce::Component> editor (shown->createNativeUI());
        ASSERT_NE (editor, nullptr);
        editor->setSize (720, 300);
        auto* mm = juce::MessageManager::getInstance();

        double worst = 0.0, peak = 0.0;
        int firstDifference = -1;
        constexpr int chunk = 4800;
        for (int done = 0; done < 4 * TransportRun::measure; done += chunk)
        {
            const auto a = hiddenHost.run (chunk, input);
            const auto b = shownHost.run (chunk, input);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < chunk; ++i)
                {
                    const double x = a.getSample (c, i), y = b.getSample (c, i);
                    peak = juce::jmax (peak, std::abs (x));
                    if (x != y && firstDifference < 0)
                        firstDifference = done + i;
                    worst = juce::jmax (worst, std::abs (x - y));
                }
            // The editor repaints and its timers run as they would on screen.
            ui_test::render (*editor);
            mm->runDispatchLoopUntil (5);
        }
        editor.reset();

        ASSERT_GT (peak, 0.1);
        EXPECT_EQ (firstDifference, -1) << "largest difference " << juce::Decibels::gainToDecibels (worst / peak, -300.0) << " dB of the peak";
    }
}
