#include "BenchSignal.h"
#include "effects/dynamics/Limiter.h"

#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo noise through the limiter at its defaults, in blocks of 512.
static void Limiter_OneSecond48kStereo (benchmark::State& state)
{
    EffectInstance<LimiterProcessor> limiter;
    limiter.sharedData->setProcessingSpec (48000.0, 512);
    limiter.setPlayHead (&limiter.sharedData->playHead);
    limiter.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::noise (2, 48000 + 512);

    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b)
        {
            signal.copyBlock (buffer, b * 512);
            limiter.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (Limiter_OneSecond48kStereo)->Unit (benchmark::kMillisecond);
