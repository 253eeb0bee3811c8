#include "effects/filters/AutoFilter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

// CPU for one second of 48 kHz stereo through the auto filter at its defaults (LFO sweeping,
// so the smoothed design glides and is recomputed at every sample), in blocks of 512.
static void AutoFilter_OneSecond48kStereo (benchmark::State& state)
{
    AutoFilterProcessor filter;
    filter.sharedData->setProcessingSpec (48000.0, 512);
    filter.setPlayHead (&filter.sharedData->playHead);
    filter.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (42);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b)
            filter.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (AutoFilter_OneSecond48kStereo)->Unit (benchmark::kMillisecond);
