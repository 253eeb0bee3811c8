#include "BenchSignal.h"
#include "effects/distortion/Vocoder.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through the pitch shifter (its processing wrapper, one
// 2048-point analysis and resynthesis every 512 samples), in 512-sample blocks. Argument: the
// shift in semitones.
static void BM_VocoderOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    EffectInstance<Vocoder> fx;
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&fx.sharedData->playHead);
    fx.param (Vocoder::pitchShiftIndex)->getValueObject()->setValue ((float) state.range (0));
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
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
BENCHMARK (BM_VocoderOneSecondStereo48k)->Arg (0)->Arg (7)->Unit (benchmark::kMillisecond);
