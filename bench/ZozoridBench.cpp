#include "BenchSignal.h"
#include "effects/distortion/Zozorid.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through Zozorid and its processing wrapper, in
// 512-sample blocks, switched on, with the equaliser alone (Arg 0) and with the limiter and
// the low pass on as well (Arg 1).
static void BM_ZozoridOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    EffectInstance<ZozoridProcessor> fx;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.prepareToPlay (rate, block);
    fx.enabledParam.updateValue (1.0f, false, 0.0);
    const float on = state.range (0) != 0 ? 1.0f : 0.0f;
    fx.getControlParameter (ZozoridProcessor::useLimiterIndex)->updateValue (on, false, 0.0);
    fx.getControlParameter (ZozoridProcessor::filterMixIndex)->updateValue (on, false, 0.0);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            fx.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_ZozoridOneSecondStereo48k)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
