#include "params/WaveGenerator.h"

#include <benchmark/benchmark.h>

#include <vector>

// One iteration renders one second of 48 kHz oscillator output in blocks of 512 samples, so the
// time per iteration is the CPU cost per second of audio (divide by 1 s for the load).
namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 512;

// The audio-rate path: per sample a skew-warped read, a band-limited step queued at each jump
// of the saws and the square, then the corrections added over the block.
void renderSecond (WaveGenerator& gen, std::vector<float>& block)
{
    const float pi = juce::MathConstants<float>::pi;
    const float delta = gen.angleDelta;

    for (int done = 0; done < sampleRate; done += blockSize)
    {
        for (int j = 0; j < blockSize; ++j)
        {
            const float a = gen.angle;
            block[(size_t) j] = gen.getValueAt (WaveGenerator::warpAngle (a, gen.skew));
            float next = a + delta;

            const bool crossesPi = a < pi && next >= pi;
            const bool wraps = next >= 2 * pi;
            if (crossesPi && gen.waveType != WaveGenerator::sine && gen.waveType != WaveGenerator::triangle)
                gen.minBlep.addBlep ({ -((float) j + (pi - a) / delta), 0.0f,
                                       gen.waveType == WaveGenerator::fallingSaw ? -2.0f : 2.0f, 0.0f });
            if (wraps && gen.waveType == WaveGenerator::square)
                gen.minBlep.addBlep ({ -((float) j + (2 * pi - a) / delta), 0.0f, -2.0f, 0.0f });

            gen.angle = wraps ? next - 2 * pi : next;
        }
        gen.minBlep.processBlock (block.data(), blockSize);
    }
}

void BM_WaveGeneratorAudioRate (benchmark::State& state)
{
    WaveGenerator gen;
    gen.setSampleRate (sampleRate);
    gen.setWaveType ((int) state.range (0));
    const float frequency = (float) state.range (1);
    gen.setAngleDelta (juce::MathConstants<float>::twoPi * frequency / (float) sampleRate);
    gen.skew = 0.3f;
    gen.minBlep.bandwidth = juce::jlimit (0.001f, 1.0f, 2.0f * frequency / (float) sampleRate * gen.blepOvertoneDepth);

    std::vector<float> block (blockSize);
    for (auto _ : state)
    {
        renderSecond (gen, block);
        benchmark::DoNotOptimize (block.data());
    }
    state.SetLabel ("per second of 48 kHz audio");
}

// The control-rate path an automator takes: one phase advance and one read per block.
void BM_WaveGeneratorControlRate (benchmark::State& state)
{
    WaveGenerator gen;
    gen.setSampleRate (sampleRate);
    gen.setWaveType (WaveGenerator::sine);
    gen.setAngleDelta (juce::MathConstants<float>::twoPi * 0.5f / (float) sampleRate);

    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int done = 0; done < sampleRate; done += blockSize)
        {
            gen.moveAngleForward (blockSize);
            sum += gen.getValueAt (WaveGenerator::warpAngle (gen.angle, gen.skew));
        }
        benchmark::DoNotOptimize (sum);
        float drain[512];
        while (gen.graphQueue.getNumReady() > 0)
            gen.graphQueue.readFrom (drain, 512);
    }
    state.SetLabel ("per second of 48 kHz audio");
}
} // namespace

BENCHMARK (BM_WaveGeneratorAudioRate)
    ->ArgNames ({ "wave", "hz" })
    ->Args ({ WaveGenerator::sine, 440 })
    ->Args ({ WaveGenerator::risingSaw, 440 })
    ->Args ({ WaveGenerator::square, 440 })
    ->Args ({ WaveGenerator::square, 5000 })
    ->Args ({ WaveGenerator::triangle, 440 })
    ->Args ({ WaveGenerator::randomWalk, 440 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WaveGeneratorControlRate)->Unit (benchmark::kMicrosecond);
