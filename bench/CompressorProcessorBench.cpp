#include "BenchSignal.h"
#include "effects/dynamics/Compressor.h"
#include "services/CustomPlayHead.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through the whole effect (processing wrapper, detector
// equaliser, lookahead, soft knee, automatic release), in 512-sample blocks.
static void BM_CompressorEffectOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    CustomPlayHead playHead;
    EffectInstance<CompressorProcessor> comp;
    comp.setPlayHead (&playHead);
    auto set = [&comp] (int index, float value) {
        auto* p = comp.param (index);
        p->updateValue (p->convertTo0to1 (value), false, 0.0);
    };
    set (CompressorProcessor::lookaheadIndex, 5.0f);
    set (CompressorProcessor::autoReleaseIndex, 1.0f);
    comp.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            comp.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_CompressorEffectOneSecondStereo48k)->Unit (benchmark::kMillisecond);

// The whole effect at its defaults (detector equaliser on) on noise, given the four channels a
// rack's slot hands it (the sidechain pair silent), as the peer benchmark's compressor row runs it.
static void BM_CompressorEffectDefaultsNoise (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    CustomPlayHead playHead;
    EffectInstance<CompressorProcessor> comp;
    comp.setPlayHead (&playHead);
    comp.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (comp.getTotalNumInputChannels(), block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::noise (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            buffer.clear();
            signal.copyBlock (buffer, pos);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), block);
            comp.processBlock (view, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_CompressorEffectDefaultsNoise)->Unit (benchmark::kMillisecond);
