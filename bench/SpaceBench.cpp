#include "BenchSignal.h"
#include "dsp/ReverbTank.h"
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
    EffectInstance<DelayProcessor> fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_DelayOneSecondStereo48k)->Unit (benchmark::kMillisecond);

// The same through the reverb at its defaults (pre-filter, reverb, pre-delay line).
static void BM_ReverbOneSecondStereo48k (benchmark::State& state)
{
    EffectInstance<ReverbProcessor> fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_ReverbOneSecondStereo48k)->Unit (benchmark::kMillisecond);

// The reverb's tank beside juce::Reverb, whose output it gives: one second of 48 kHz stereo
// noise in 512-sample blocks, the reverb's settings at the effect's defaults.
template <typename Tank>
void runTank (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    Tank tank;
    juce::Reverb::Parameters p;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    tank.setParameters (p);
    tank.setSampleRate (rate);

    juce::AudioBuffer<float> buffer (2, block);
    const auto signal = BenchSignal::noise (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            tank.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}

static void BM_ReverbTankOneSecondStereo48k (benchmark::State& state) { runTank<ReverbTank> (state); }
BENCHMARK (BM_ReverbTankOneSecondStereo48k)->Unit (benchmark::kMillisecond);

static void BM_JuceReverbOneSecondStereo48k (benchmark::State& state) { runTank<juce::Reverb> (state); }
BENCHMARK (BM_JuceReverbOneSecondStereo48k)->Unit (benchmark::kMillisecond);
