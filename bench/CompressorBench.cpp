/*
 * Times the compressor's DSP object directly, without the effect wrapper, on a precomputed sine
 * copied in afresh for each block.
 */
#include "BenchSignal.h"
#include "effects/dynamics/CompressorDsp.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo through the compressor's signal path, in 512-sample blocks.
static void BM_CompressorOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    CompressorDsp dsp;
    dsp.thresholdDb = -20.0f;
    dsp.ratioValue = 0.5f;
    dsp.attackMs = 1.0f;
    dsp.releaseMs = 50.0f;
    dsp.windowSize = 256.0f;
    dsp.kneeAmount = 0.5f;
    dsp.lookaheadMs = 5.0f;
    // The benchmark argument gives two rows: 0 with automatic release off, 1 with it on.
    dsp.autoRelease = state.range (0) != 0;
    dsp.playing = true;
    dsp.prepare (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::Array<float> sink;
    sink.insertMultiple (0, 0.0f, 1000);
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        // pos runs from 0 to 47616, which is 94 blocks; the last ends at 48128, inside the
        // 48512-sample signal, so copyBlock never wraps.
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            dsp.processDsp (buffer);
            // Inside the timed loop, so the figure includes these six reads per block.
            for (auto* q : { &dsp.inputHistory[0], &dsp.outputHistory[0], &dsp.gainHistory[0],
                             &dsp.inputHistory[1], &dsp.outputHistory[1], &dsp.gainHistory[1] })
                q->writeToArray (&sink, 0);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_CompressorOneSecondStereo48k)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
