/*
 * Runs the glitch processor with and without its editor and compares how much data lands in the
 * queues behind the filter's spectrum and LFO wave. Both runs use the same seeds, tone and length,
 * so the open editor is the only difference. Closing it must also bring the view counters back to
 * zero.
 */
#include "effects/distortion/Glitch.h"
#include "effects/distortion/GlitchUI.h"

#include "StutterTestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

using namespace stutter_test;

namespace
{
class GlitchEditorFeed : public ui_test::StyleTest
{
protected:
    /** A fresh glitch repeating on every step, run over a measure and a half of a tone, with
        the editor open when `withEditor`; counts what reached the filter's spectrum and wave. */
    void play (bool withEditor, int& spectrumSamples, int& waveValues)
    {
        // A new processor for each run starts with its own queues, so nothing from the run before
        // is counted.
        fx = std::make_unique<EffectInstance<GlitchProcessor>>();
        fx->sequencer.setSeed (3);
        fx->random.setSeed (5);
        for (int q = 0; q < 16; ++q)
            fx->sequencer.setChance (q, 1.0f);
        TransportRun host { *fx };
        std::unique_ptr<juce::Component> editor (withEditor ? fx->createNativeUI() : nullptr);
        // Taken after the editor is created, so wave values queued up to then are left out of the
        // count.
        const int waveBefore = fx->filter.lfo.waveGenerator.graphQueue.getNumReady();
        host.run (96000 + 48000, [] (int c, int i) { return 0.6f * (float) std::sin (0.031 * i + c); });
        spectrumSamples = fx->filter.analyser.sampleQueue.getNumReady();
        waveValues = fx->filter.lfo.waveGenerator.graphQueue.getNumReady() - waveBefore;
        // The counters below are read only once the editor is gone.
        editor.reset();
        EXPECT_EQ (fx->filter.analyser.openViews.load(), 0);
        EXPECT_EQ (fx->filter.lfo.waveGenerator.openGraphs.load(), 0);
    }

    std::unique_ptr<GlitchProcessor> fx;
};
} // namespace

TEST_F (GlitchEditorFeed, TheFiltersSpectrumAndWaveAreFedOnlyWhileTheEditorShowsThem)
{
    int hiddenSpectrum = 0, hiddenWave = 0, shownSpectrum = 0, shownWave = 0;
    play (false, hiddenSpectrum, hiddenWave);
    play (true, shownSpectrum, shownWave);

    EXPECT_EQ (hiddenSpectrum, 0);
    EXPECT_EQ (hiddenWave, 0);
    EXPECT_GT (shownSpectrum, 0);
    EXPECT_GT (shownWave, 0);
}
