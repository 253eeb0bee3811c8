#include "BenchSignal.h"
#include "dsp/PartitionedConvolver.h"
#include "effects/space/VaveVidod.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int rate = 48000;

/** A 4 s stereo impulse: a decaying noise tail. */
juce::AudioBuffer<float> fourSecondImpulse()
{
    auto ir = BenchSignal::noise (2, 4 * rate, 1.0f, 7).samples;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (c, i, ir.getSample (c, i) * std::exp (-6.0f * (float) i / (float) ir.getNumSamples()));
    return PartitionedConvolver::trimAndNormalise (ir);
}
} // namespace

// CPU for one second of 48 kHz stereo noise through the partitioned convolution of a 4 s
// stereo impulse, in blocks of the argument's size. The counter "flops" is the partitioning's
// operation count per sample and channel.
static void BM_ConvolutionEngine4sStereo48k (benchmark::State& state)
{
    const int block = (int) state.range (0);
    PartitionedConvolver conv (fourSecondImpulse(), rate);
    juce::AudioBuffer<float> buffer (2, block);
    const auto signal = BenchSignal::noise (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            conv.process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), 2, block);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    state.counters["flops"] = conv.flopsPerSample();
}
BENCHMARK (BM_ConvolutionEngine4sStereo48k)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);

// The same through the whole impulse-response reverb (convolver, pre-delay, tone equaliser,
// compressor, mix, output gain and clip).
static void BM_VaveVidod4sStereo48k (benchmark::State& state)
{
    const int block = (int) state.range (0);
    EffectInstance<VaveVidodProcessor> fx;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.prepareToPlay (rate, block);
    fx.convolver.loadImpulse (fourSecondImpulse(), rate);
    while (fx.convolver.isLoadPending())
        juce::Thread::sleep (5);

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
BENCHMARK (BM_VaveVidod4sStereo48k)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);

// The reverb's compressor alone, as the reverb sets and prepares it, on noise at the wet
// path's level: what the reverb's figure above owes to it.
static void BM_VaveVidodCompressorAlone48k (benchmark::State& state)
{
    const int block = (int) state.range (0);
    EffectInstance<VaveVidodProcessor> fx;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto signal = BenchSignal::noise (2, rate + block);
    signal.samples.applyGain (juce::Decibels::decibelsToGain (-15.0f));
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            fx.compressor.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_VaveVidodCompressorAlone48k)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
