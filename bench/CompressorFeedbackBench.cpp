#include "BenchSignal.h"
#include "effects/dynamics/CompressorDsp.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo noise through the compressor's signal path in feedback
// mode with automatic release and full soft clip (as the impulse reverb runs it), in 512-sample
// blocks.
static void BM_CompressorFeedbackOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    CompressorDsp dsp;
    dsp.thresholdDb = -16.0f;
    dsp.ratioValue = 0.75f;
    dsp.attackMs = 1.0f;
    dsp.releaseMs = 10.0f;
    dsp.windowSize = 256.0f;
    dsp.kneeAmount = 0.5f;
    dsp.feedbackOn = 1;
    dsp.autoRelease = true;
    dsp.softClipAmount = 0.01f;
    dsp.prepare (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    const auto signal = BenchSignal::noise (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            dsp.processDsp (buffer);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_CompressorFeedbackOneSecondStereo48k)->Unit (benchmark::kMillisecond);
