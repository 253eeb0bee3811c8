// The compressor's graphs run on the message thread while its audio thread processes: they read
// only what the audio thread publishes per block, and hand their own settings over to it.
#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/CompressorGraphs.h"
#include "services/CustomPlayHead.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
void setValue (CompressorProcessor& comp, int index, float value)
{
    auto* p = comp.param (index);
    p->updateValue (p->convertTo0to1 (value), false, 0.0);
}
} // namespace

// The curve is drawn from the parameters by a gain computer of the graph's own: the settings
// the audio thread took for its block stay as they are.
TEST (CompressorGraphData, RebuildingTheCurveLeavesTheAudioThreadsSettingsAlone)
{
    testing_support::TestPlatform platform;
    EffectInstance<CompressorProcessor> comp;
    setValue (comp, CompressorProcessor::thresholdIndex, -30.0f);
    setValue (comp, CompressorProcessor::kneeIndex, 12.0f);
    comp.kneeAmount = 0.125f; // what the audio thread took at its last block
    comp.thresholdDb = -10.0f;
    comp.curveNeedsRebuild = true;

    comp.rebuildGainCurve();
    EXPECT_FALSE (comp.curveNeedsRebuild);
    EXPECT_EQ (comp.kneeAmount, 0.125f);
    EXPECT_EQ (comp.thresholdDb, -10.0f);
    EXPECT_FALSE (comp.gainCurve.isEmpty());

    // The curve bends at the parameter's threshold (-30 dB of the 60 dB shown), not at the
    // audio thread's: at -20 dB in, the output is already reduced.
    CompressorDsp reference;
    reference.thresholdDb = comp.valueOf (CompressorProcessor::thresholdIndex);
    reference.ratioValue = comp.valueOf (CompressorProcessor::ratioIndex);
    reference.kneeAmount = juce::jlimit (0.0f, 1.0f, comp.normalisedOf (CompressorProcessor::kneeIndex));
    reference.compressorMode = comp.compressorMode.load();
    reference.curveNeedsRebuild = true;
    reference.rebuildGainCurve();
    EXPECT_EQ (comp.gainCurve.getBounds(), reference.gainCurve.getBounds());
}

// Run under the thread-race detector: blocks on an audio thread while the curve and history
// graphs tick, paint and zoom on the message thread and the threshold moves.
TEST (CompressorGraphData, GraphsPaintWhileTheAudioThreadProcesses)
{
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    EffectInstance<CompressorProcessor> comp;
    comp.setPlayHead (&playHead);
    comp.prepareToPlay (48000.0, 256);
    testing_support::pumpMessages (30);

    DynamicsCurveGraph curve (&comp);
    HistoryGraph history (&comp);
    curve.setSize (200, 200);
    history.setSize (300, 100);
    juce::Image canvas (juce::Image::ARGB, 300, 200, true);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; ! stop; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.8f * std::sin (0.02f * (float) (b * 256 + i)));
            comp.processBlock (buffer, midi);
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        setValue (comp, CompressorProcessor::thresholdIndex, -5.0f - (float) (round % 40));
        curve.timerCallback();
        history.timerCallback();
        {
            juce::Graphics g (canvas);
            curve.paint (g);
            history.paint (g);
            history.zoomButton.paint (g);
        }
        comp.requestedHistoryRate = (float) (100 + 10 * (round % 190));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    stop = true;
    audio.join();
    EXPECT_TRUE (std::isfinite (comp.displayLevels.input.load()));
    EXPECT_GT (comp.displayLevels.input.load(), 0.0f) << "the audio thread published its levels";

    // The next block takes the last rate asked for.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    comp.requestedHistoryRate = 1234.0f;
    comp.processBlock (buffer, midi);
    EXPECT_EQ (comp.historyRate, 1234.0f);
}
