#include "BenchSignal.h"
#include "effects/eq/MultiBandEQ.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through the three-band equaliser and its processing
// wrapper, in 512-sample blocks, with the bands at their defaults (0 dB) and with every band
// moved (the gain ramps running).
static void BM_MultiBandEQOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    EffectInstance<MultiBandEQProcessor> fx;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
    int round = 0;
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            if (state.range (0) != 0)
                for (int b = MultiBandEQProcessor::lowIndex; b <= MultiBandEQProcessor::hiIndex; ++b)
                    fx.getControlParameter (b)->getValueObject()->setValue ((float) ((round + b + pos / block) % 12) - 9.0f);
            signal.copyBlock (buffer, pos);
            fx.processBlock (buffer, midi);
        }
        ++round;
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_MultiBandEQOneSecondStereo48k)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
