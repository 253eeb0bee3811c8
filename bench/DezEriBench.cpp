#include "BenchSignal.h"
#include "effects/dynamics/EnvFollower.h"
#include "effects/filters/DezEri.h"

#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo, in blocks of 512: the envelope-driven filter at its
// defaults on noise (above the threshold, so the envelope pushes the cutoff every block) and
// the envelope follower alone.
template <typename Effect>
static void runOneSecond (benchmark::State& state)
{
    EffectInstance<Effect> effect;
    effect.sharedData->setProcessingSpec (48000.0, 512);
    effect.setPlayHead (&effect.sharedData->playHead);
    effect.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::noise (2, 48000 + 512);

    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b)
        {
            signal.copyBlock (buffer, b * 512);
            effect.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

static void DezEri_OneSecond48kStereo (benchmark::State& state) { runOneSecond<DezEriProcessor> (state); }
static void EnvFollower_OneSecond48kStereo (benchmark::State& state) { runOneSecond<EnvFollowerProcessor> (state); }
BENCHMARK (DezEri_OneSecond48kStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (EnvFollower_OneSecond48kStereo)->Unit (benchmark::kMillisecond);
