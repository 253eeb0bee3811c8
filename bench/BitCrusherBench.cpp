#include "BenchSignal.h"
#include "effects/distortion/BitCrusher.h"
#include <benchmark/benchmark.h>

#include <cstdlib>

// CPU for one second of 48 kHz stereo through the whole bit crusher (its processing wrapper,
// crushing, hold, noise through the embedded filter, width and the goniometer feed), in
// 512-sample blocks, with the goniometer queues drained as an open editor would.
static void BM_BitCrusherOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    EffectInstance<BitCrusherProcessor> fx;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    auto set = [&fx] (int index, float value) {
        auto* p = fx.param (index);
        p->getValueObject()->setValue (value);
    };
    set (BitCrusherProcessor::bitsIndex, 8.0f);
    set (BitCrusherProcessor::rateIndex, (float) state.range (0));
    set (BitCrusherProcessor::noiseIndex, -30.0f);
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
            fx.leftQueue.readFrom (sink, 1000);
            fx.rightQueue.readFrom (sink, 1000);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_BitCrusherOneSecondStereo48k)->Arg (1)->Arg (8)->Unit (benchmark::kMillisecond);
