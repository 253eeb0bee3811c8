#include "BenchSignal.h"
#include "effects/dynamics/Compressor.h"
#include "services/CustomPlayHead.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through the whole effect (processing wrapper, detector
// equaliser, lookahead, soft knee, automatic release), in 512-sample blocks.
static void BM_CompressorEffectOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    CustomPlayHead playHead;
    CompressorProcessor comp;
    comp.setPlayHead (&playHead);
    auto set = [&comp] (int index, float value) {
        auto* p = comp.param (index);
        p->updateValue (p->convertTo0to1 (value), false, 0.0);
    };
    set (CompressorProcessor::lookaheadIndex, 5.0f);
    set (CompressorProcessor::autoReleaseIndex, 1.0f);
    comp.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            comp.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_CompressorEffectOneSecondStereo48k)->Unit (benchmark::kMillisecond);
