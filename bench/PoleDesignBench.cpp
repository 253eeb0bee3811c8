#include "dsp/filterdesign/Designs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// One second of 48 kHz stereo through a smoothed 8th-order design whose cutoff moves every
// 512-sample block, as the dynamic filter's swept frequency does: while it glides, the design
// is recomputed every 16 samples. The family is the benchmark's argument.
static void PoleDesign_Swept8thOrder48kStereo (benchmark::State& state)
{
    const int family = (int) state.range (0);
    std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createSmoothed (family, 1, 2, 1024));
    Dsp::Params p = f->getDefaultParams();
    p[f->findParamId (Dsp::idSampleRate)] = 48000;
    p[f->findParamId (Dsp::idOrder)] = 8;
    p[f->findParamId (Dsp::idFrequency)] = 1000;
    f->doSetParams (p);
    state.SetLabel (f->getName());

    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    const int frequencyIndex = f->findParamId (Dsp::idFrequency);
    int block = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b, ++block)
        {
            for (int i = 0; i < 512; ++i)
            {
                left[(size_t) i] = (float) ((i * 7919 + block * 104729) % 2000) / 1000.0f - 1.0f;
                right[(size_t) i] = -left[(size_t) i];
            }
            f->setParam (frequencyIndex, 500.0 + 4000.0 * ((block % 50) / 50.0));
            f->process (512, channels);
        }
        benchmark::DoNotOptimize (left.data());
    }
}
BENCHMARK (PoleDesign_Swept8thOrder48kStereo)
    ->Arg (Dsp::Designs::butterworth)
    ->Arg (Dsp::Designs::chebyshevI)
    ->Arg (Dsp::Designs::chebyshevII)
    ->Arg (Dsp::Designs::elliptic)
    ->Arg (Dsp::Designs::bessel)
    ->Arg (Dsp::Designs::legendre)
    ->Unit (benchmark::kMillisecond);
