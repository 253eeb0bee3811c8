#include "BenchSignal.h"
#include "effects/distortion/Overdrive.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through the whole overdrive (its processing wrapper, the
// direct path, the oversampled harmonics when a weight is up, the band equaliser, the
// compressor and the scope feed), in 512-sample blocks, with the scope queue drained as an
// open editor would. Arguments: the four harmonic weights in percent (0: the shapers idle), and
// 1 for the processor's wide (AVX2/FMA) paths where it has them, 0 for the plain ones.
static void BM_OverdriveOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    EffectInstance<OverdriveProcessor> fx;
    fx.allowWidePaths = state.range (1) != 0;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.enabledParam.getValueObject()->setValue (1.0f);
    for (int s = 0; s < OverdriveProcessor::numShapers; ++s)
        fx.param (OverdriveProcessor::distBIndex + s)->getValueObject()->setValue ((float) state.range (0));
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    float sink[1000];
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            fx.processBlock (buffer, midi);
            fx.scopeQueue.readFrom (sink, 1000);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_OverdriveOneSecondStereo48k)->Args ({ 0, 1 })->Args ({ 25, 1 })->Args ({ 25, 0 })->Unit (benchmark::kMillisecond);
