/*
 * Times one band pass section on a stereo pair with three interchangeable loops. Each registered
 * function picks an instance of runSecond, which designs the filter, makes 512 samples of noise
 * and runs the chosen loop over the same buffers in place. The two DirectFormI objects carry the
 * filter memories from block to block, while the coefficients start each block again from the 800
 * Hz design.
 */
#include "dsp/filterdesign/BiquadPairs.h"
#include "dsp/filterdesign/RBJ.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// One second of 48 kHz stereo through one section in 512-sample runs, fixed or gliding by a
// step a sample: two samples a turn in the plain instructions and in the three-operand ones
// (where the processor has them), and the one-sample step beside them.
namespace
{
// A second-order band pass needs a single biquad, so stage 0 of the cascade is the whole filter.
Dsp::BiquadStage bandPass (double frequency)
{
    Dsp::Params p;
    p[0] = 48000;
    p[1] = frequency;
    p[2] = 0.3;
    Dsp::RBJ::Design::BandPass2 d;
    d.setParams (p);
    return d.getCascade()[0];
}

#if BRIMVALE_BIQUAD_PAIRS_WIDE
/** The one-sample step the pairs replaced, both channels in one register, for comparison. */
template <bool gliding>
void runOneSample (Dsp::DirectFormI& l, Dsp::DirectFormI& r, float* left, float* right, int count, Dsp::BiquadStage s, const Dsp::BiquadStage& d)
{
    const auto memories = Dsp::BiquadPairs::LaneMemories::of (l, r);
    __m128d x1 = memories.x1, x2 = memories.x2, y1 = memories.y1, y2 = memories.y2;
    __m128d b0 = _mm_set1_pd (s.b0), b1 = _mm_set1_pd (s.b1), b2 = _mm_set1_pd (s.b2);
    __m128d a1 = _mm_set1_pd (s.a1), a2 = _mm_set1_pd (s.a2);
    const __m128d db0 = _mm_set1_pd (d.b0), db1 = _mm_set1_pd (d.b1), db2 = _mm_set1_pd (d.b2);
    const __m128d da1 = _mm_set1_pd (d.a1), da2 = _mm_set1_pd (d.a2);
    for (int n = 0; n < count; ++n)
    {
        if (gliding)
        {
            // The step is added before the sample is filtered: sample n uses s + (n + 1) d, so the
            // last of 512 samples reaches the 900 Hz design, up to rounding.
            b0 = _mm_add_pd (b0, db0);
            b1 = _mm_add_pd (b1, db1);
            b2 = _mm_add_pd (b2, db2);
            a1 = _mm_add_pd (a1, da1);
            a2 = _mm_add_pd (a2, da2);
        }
        // _mm_set_pd takes the high lane first: left sits in the low lane and right in the high
        // one, as the two stores below expect.
        const __m128d x = _mm_set_pd ((double) right[n], (double) left[n]);
        __m128d acc = _mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2));
        acc = _mm_sub_pd (acc, _mm_mul_pd (a2, y2));
        // The y1 term comes last because y1 is the previous sample's result: only this multiply
        // and subtract must wait for it.
        const __m128d y = _mm_sub_pd (acc, _mm_mul_pd (a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        left[n] = (float) _mm_cvtsd_f64 (y);
        right[n] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
    }
    // The registers are local copies, so without this the next block would start from old
    // memories.
    Dsp::BiquadPairs::LaneMemories { x1, x2, y1, y2 }.storeTo (l, r);
}
#endif

enum class Run
{
    oneSample,
    plain,
    wide
};

template <bool gliding, Run run>
void runSecond (benchmark::State& state)
{
#if BRIMVALE_BIQUAD_PAIRS_WIDE
    // Tested before the timed loop, so a processor lacking these instructions reports an error and
    // never executes them.
    if (run == Run::wide && ! Dsp::BiquadPairs::hasWideRun())
    {
        state.SkipWithError ("no three-operand instructions on this processor");
        return;
    }
    const Dsp::BiquadStage from = bandPass (800), to = bandPass (900);
    Dsp::BiquadStage step;
    // b1 gets no difference because the cookbook band pass has b1 = 0 at every frequency.
    step.b0 = (to.b0 - from.b0) / 512;
    step.b2 = (to.b2 - from.b2) / 512;
    step.a1 = (to.a1 - from.a1) / 512;
    step.a2 = (to.a2 - from.a2) / 512;
    Dsp::DirectFormI l, r;
    // Noise, filtered again on every pass: it narrows towards the band but never dies away.
    std::vector<float> left (512), right (512);
    std::uint32_t seed = 12345u;
    for (size_t i = 0; i < left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of seed fit a float exactly, so left lies from -0.5 up to, but not
        // including, 0.5.
        left[i] = (float) (seed >> 8) / (float) (1u << 24) - 0.5f;
        right[i] = -left[i];
    }
    for (auto _ : state)
    {
        // 48000 / 512 is 93 whole blocks; the extra one makes 94, or 48128 samples.
        for (int b = 0; b < 48000 / 512 + 1; ++b)
        {
            if (run == Run::wide)
                Dsp::BiquadPairs::runStereoWide<gliding> (l, r, left.data(), right.data(), 512, from, step);
            else if (run == Run::plain)
                Dsp::BiquadPairs::runStereoPlain<gliding> (l, r, left.data(), right.data(), 512, from, step);
            else
                runOneSample<gliding> (l, r, left.data(), right.data(), 512, from, step);
        }
        benchmark::DoNotOptimize (left.data());
    }
#else
    // The one-sample loop is compiled out here too, so all six rows end with this error.
    state.SkipWithError ("no two-channel run on this processor");
#endif
}
} // namespace

static void BiquadPairs_FixedOneSample48kStereo (benchmark::State& s) { runSecond<false, Run::oneSample> (s); }
static void BiquadPairs_FixedPlain48kStereo (benchmark::State& s) { runSecond<false, Run::plain> (s); }
static void BiquadPairs_FixedWide48kStereo (benchmark::State& s) { runSecond<false, Run::wide> (s); }
static void BiquadPairs_GlidingOneSample48kStereo (benchmark::State& s) { runSecond<true, Run::oneSample> (s); }
static void BiquadPairs_GlidingPlain48kStereo (benchmark::State& s) { runSecond<true, Run::plain> (s); }
static void BiquadPairs_GlidingWide48kStereo (benchmark::State& s) { runSecond<true, Run::wide> (s); }
BENCHMARK (BiquadPairs_FixedOneSample48kStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (BiquadPairs_GlidingOneSample48kStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (BiquadPairs_FixedPlain48kStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (BiquadPairs_FixedWide48kStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (BiquadPairs_GlidingPlain48kStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (BiquadPairs_GlidingWide48kStereo)->Unit (benchmark::kMillisecond);
