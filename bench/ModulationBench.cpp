/*
 * Runs five modulation effects through one shared routine, so their figures differ only by the
 * effect. Each benchmark function builds its effect and hands it to runOneSecond, which prepares
 * it, makes a sine and times the blocks.
 */
#include "BenchSignal.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/Vibrato.h"

#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through a modulation effect's whole processing (the
// processing wrapper and the effect), in 512-sample blocks, at its defaults.
namespace
{
// The caller owns fx and must pass it unprepared. Building and preparing it stay outside the timed
// loop, but its internal state runs on from one iteration to the next.
template <typename Effect>
void runOneSecond (benchmark::State& state, Effect& fx)
{
    constexpr int rate = 48000, block = 512;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            // processBlock overwrites buffer with its output, so the input has to be copied in
            // again each time.
            signal.copyBlock (buffer, pos);
            fx.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
} // namespace

static void BM_TremoloOneSecondStereo48k (benchmark::State& state)
{
    // The library may call this function several times to settle the iteration count; a local
    // effect makes each call start fresh.
    EffectInstance<TremoloProcessor> fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_TremoloOneSecondStereo48k)->Unit (benchmark::kMillisecond);

static void BM_ChorusOneSecondStereo48k (benchmark::State& state)
{
    EffectInstance<ChorusProcessor> fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_ChorusOneSecondStereo48k)->Unit (benchmark::kMillisecond);

static void BM_FlangerOneSecondStereo48k (benchmark::State& state)
{
    EffectInstance<FlangerProcessor> fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_FlangerOneSecondStereo48k)->Unit (benchmark::kMillisecond);

static void BM_VibratoOneSecondStereo48k (benchmark::State& state)
{
    EffectInstance<VibratoProcessor> fx;
    runOneSecond (state, fx);
}
BENCHMARK (BM_VibratoOneSecondStereo48k)->Unit (benchmark::kMillisecond);

static void BM_RingModOneSecondStereo48k (benchmark::State& state)
{
    EffectInstance<RingModProcessor> fx;
    // The template argument is deduced from fx, so a further effect needs only a function like
    // this one and its registration.
    runOneSecond (state, fx);
}
BENCHMARK (BM_RingModOneSecondStereo48k)->Unit (benchmark::kMillisecond);
