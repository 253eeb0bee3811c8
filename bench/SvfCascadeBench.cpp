/*
 * Times two ways of running the same filter sections, so that their costs can be compared. The
 * shared template designs one filter per band, gathers their settled sections in a single array
 * and runs that array over blocks of noise. Designing comes before the timed loop and adds nothing
 * to the result, while copying the noise is timed alike for both paths. The path is a template
 * argument, and each registered benchmark supplies its own.
 */
#include "BenchSignal.h"
#include "dsp/filterdesign/Designs.h"
#include "dsp/filterdesign/SvfCascade.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
/** The parametric EQ's four bands boosting and cutting (six sections) at 48 kHz, run over one
    second of stereo noise in blocks of 512 by one of the cascade's paths. */
template <bool (*run) (const Dsp::SvfSection*, int, float*, float*, int) noexcept>
void runEqSections (benchmark::State& state)
{
    struct Band
    {
        int type;
        double frequency, gain, width;
    };
    const Band bands[] { { 6, 100.0, 6.0, 0.0 }, { 8, 500.0, -6.0, 250.0 }, { 8, 2000.0, 6.0, 1000.0 }, { 7, 8000.0, -6.0, 0.0 } };
    std::vector<std::unique_ptr<Dsp::Filter>> filters;
    Dsp::SvfSection sections[Dsp::SvfCascade::maxSections];
    int count = 0;
    for (const auto& b : bands)
    {
        std::unique_ptr<Dsp::Filter> f (Dsp::Designs::createSmoothed (Dsp::Designs::butterworth, b.type, 2, 0));
        auto p = f->getParams();
        const std::pair<int, double> values[] { { Dsp::idSampleRate, 48000.0 }, { Dsp::idOrder, 2.0 }, { Dsp::idFrequency, b.frequency }, { Dsp::idGain, b.gain }, { Dsp::idBandwidthHz, b.width } };
        // A negative index means the design has no such parameter; skipping it lets one list of
        // values serve all four bands.
        for (const auto& [id, v] : values)
            if (const int i = f->findParamId (id); i >= 0)
                p[i] = v;
        f->doSetParams (p);
        // Appends behind the sections already stored and passes on the room left: with two stored,
        // the next band starts at sections[2] and may use maxSections - 2.
        count += f->getSettledSections (sections + count, Dsp::SvfCascade::maxSections - count);
        filters.push_back (std::move (f));
    }
    // Neither path is timed without these instructions: the run is reported as an error and
    // returns before the loop.
    if (! Dsp::SvfCascade::isAvailable())
    {
        state.SkipWithError ("no AVX2 and FMA");
        return;
    }

    const auto signal = BenchSignal::noise (2, 48000);
    juce::AudioBuffer<float> buffer (2, 512);
    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b)
        {
            signal.copyBlock (buffer, b * 512);
            run (sections, count, buffer.getWritePointer (0), buffer.getWritePointer (1), 512);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
} // namespace

static void SvfCascade_EqSectionsOutputCoordinates48kStereo (benchmark::State& state)
{
    runEqSections<&Dsp::SvfCascade::runStereo> (state);
}
BENCHMARK (SvfCascade_EqSectionsOutputCoordinates48kStereo)->Unit (benchmark::kMicrosecond);

static void SvfCascade_EqSectionsStateEquations48kStereo (benchmark::State& state)
{
    runEqSections<&Dsp::SvfCascade::runStereoStateEquations> (state);
}
BENCHMARK (SvfCascade_EqSectionsStateEquations48kStereo)->Unit (benchmark::kMicrosecond);
