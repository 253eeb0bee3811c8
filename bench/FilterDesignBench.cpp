#include "dsp/filterdesign/RBJFilters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// One second of 48 kHz stereo through a smoothed cookbook low pass whose cutoff moves every
// 512-sample block, as a swept filter does: the design is recomputed at every sample.
static void FilterDesign_SmoothedSweep48kStereo (benchmark::State& state)
{
    std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createSmoothed (Dsp::RBJ::lowPass, 2, 1024));
    Dsp::Params p = f->getDefaultParams();
    p[0] = 48000;
    p[1] = 1000;
    p[2] = 2;
    f->doSetParams (p);

    std::vector<float> left (512, 0.1f), right (512, -0.1f);
    float* channels[] = { left.data(), right.data() };
    int block = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b, ++block)
        {
            f->setParam (1, 500.0 + 4000.0 * ((block % 50) / 50.0));
            f->process (512, channels);
        }
        benchmark::DoNotOptimize (left.data());
    }
}
BENCHMARK (FilterDesign_SmoothedSweep48kStereo)->Unit (benchmark::kMillisecond);

// The same filter with a fixed cutoff: plain biquad processing.
static void FilterDesign_Settled48kStereo (benchmark::State& state)
{
    std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createSmoothed (Dsp::RBJ::lowPass, 2, 1024));
    std::vector<float> left (512, 0.1f), right (512, -0.1f);
    float* channels[] = { left.data(), right.data() };
    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b)
            f->process (512, channels);
        benchmark::DoNotOptimize (left.data());
    }
}
BENCHMARK (FilterDesign_Settled48kStereo)->Unit (benchmark::kMillisecond);

// A resonant band pass swept by an LFO re-targeting it every 512-sample block, designed every
// 64 samples while the sweep is slow (as the glitch machine's filter runs).
static void FilterDesign_BandPassSweep48kStereo (benchmark::State& state)
{
    std::unique_ptr<Dsp::Filter> f (Dsp::RBJ::createSmoothed (Dsp::RBJ::bandPass2, 2, 512));
    f->setGlideInterval (64);
    Dsp::Params p = f->getDefaultParams();
    p[0] = 48000;
    p[1] = 1000;
    p[2] = 0.3;
    f->doSetParams (p);

    std::vector<float> left (512, 0.1f), right (512, -0.1f);
    float* channels[] = { left.data(), right.data() };
    int block = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b, ++block)
        {
            f->setParam (1, 1000.0 * std::pow (2.0, 2.0 * std::sin (0.05 * block)));
            f->process (512, channels);
        }
        benchmark::DoNotOptimize (left.data());
    }
}
BENCHMARK (FilterDesign_BandPassSweep48kStereo)->Unit (benchmark::kMillisecond);
