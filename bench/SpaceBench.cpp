#include "BenchSignal.h"
#include "effects/space/Delay.h"
#include "effects/space/Reverb.h"
#include <benchmark/benchmark.h>

namespace
{
template <typename Effect>
void runOneSecond (benchmark::State& state, Effect& fx)
{
    constexpr int rate = 48000, block = 512;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::noise (2, rate + block);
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
} // namespace

// CPU for one second of 48 kHz stereo noise through the whole delay at its defaults (both
// lines, their filters sweeping), in 512-sample blocks.
static void BM_DelayOneSecondStereo48k (benchmark::State& state)
{
    DelayProcessor fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_DelayOneSecondStereo48k)->Unit (benchmark::kMillisecond);

// The same through the reverb at its defaults (pre-filter, reverb, pre-delay line).
static void BM_ReverbOneSecondStereo48k (benchmark::State& state)
{
    ReverbProcessor fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_ReverbOneSecondStereo48k)->Unit (benchmark::kMillisecond);
