#include "BenchSignal.h"
#include "effects/filters/AutoFilter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// CPU for one second of 48 kHz stereo through the auto filter at its defaults (LFO sweeping,
// so the smoothed design glides and is redesigned every 16 samples), in blocks of 512.
static void AutoFilter_OneSecond48kStereo (benchmark::State& state)
{
    EffectInstance<AutoFilterProcessor> filter;
    filter.sharedData->setProcessingSpec (48000.0, 512);
    filter.setPlayHead (&filter.sharedData->playHead);
    filter.prepareToPlay (48000.0, 512);

    // Fresh noise every block: the filter works in place, so without the copy it would go on
    // filtering its own output.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::noise (2, 48000 + 512);

    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b)
        {
            signal.copyBlock (buffer, b * 512);
            filter.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (AutoFilter_OneSecond48kStereo)->Unit (benchmark::kMillisecond);
