/*
 * Renders the same input through several ways of running a biquad section and compares the samples
 * and the filter memories they leave. A Setting names a design and its frequencies, makePlan cuts
 * the length into runs and designs the coefficients each run ends on, and render fills two
 * channels and hands them to runPlan, which carries coefficients and memories from run to run. The
 * first test holds the paths against referenceRun within a bound; the second compares one-channel
 * and two-channel results bit by bit. The last test drives a whole smoothed filter instead of a
 * plan and borrows just the input and referenceRun.
 */
#include "dsp/filterdesign/BiquadPairs.h"
#include "dsp/filterdesign/Filter.h"
#include "dsp/filterdesign/RBJ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The direct form I section run two samples a turn, held against the one-sample step it
// replaces (reproduced here), fixed and gliding, for designs x signals x sample rates x the
// lengths of the runs. Bound: no sample off by more than 2e-7 of the reference's peak (about a
// float's resolution at the peak); a derived coefficient off by one part in a million breaks it.
// The two-channel run, plain or in the three-operand instructions of the processor, gives the
// same bits as the one-channel run of each channel.
namespace
{
using Dsp::BiquadStage;
using Dsp::DirectFormI;

/** The one-sample step: before each sample a gliding run adds the step to the coefficients. */
void referenceRun (DirectFormI& m, float* data, int count, BiquadStage s, const BiquadStage& d, bool gliding)
{
    for (int n = 0; n < count; ++n)
    {
        if (gliding)
        {
            // The step comes before the sample, so the first sample already uses start + d and the
            // last of a run of n uses start + n * d, the coefficients the run has to reach. s is a
            // copy, so the caller's start stays as it was.
            s.b0 += d.b0;
            s.b1 += d.b1;
            s.b2 += d.b2;
            s.a1 += d.a1;
            s.a2 += d.a2;
        }
        data[n] = (float) m.process ((double) data[n], s);
    }
}

// Sets the parameters of design D by slot (rate, frequency, then the values that depend on the
// design) and returns the first stage of its cascade. Being a template with one fixed signature,
// its instances fit the Design pointer in the table below.
template <class D>
BiquadStage designed (double rate, double frequency, double third, double fourth = 0.0)
{
    Dsp::Params p;
    p[0] = rate;
    p[1] = frequency;
    p[2] = third;
    p[3] = fourth;
    D d;
    d.setParams (p);
    return d.getCascade()[0];
}

using Design = BiquadStage (*) (double rate, double frequency, double third, double fourth);

// third and fourth go to the design as they are, so their meaning changes with it: Q for the low
// pass, bandwidth for the band pass, gain and then slope for the shelves.
struct Setting
{
    const char* name;
    Design design;
    double from, to; // frequency at the start and the end of a glide (the same: fixed)
    double third, fourth;
};

// 30 kHz lies above half of 22050 and of 48000 Hz but below half of 192000 Hz, so that row covers
// a request past the usable band as well as one inside it. Rows whose two frequencies differ
// become glides in makePlan.
const Setting settings[] = {
    { "low pass 20 Hz", &designed<Dsp::RBJ::Design::LowPass>, 20.0, 20.0, 0.707, 0.0 },
    { "low pass 1 kHz Q 10", &designed<Dsp::RBJ::Design::LowPass>, 1000.0, 1000.0, 10.0, 0.0 },
    { "low pass near Nyquist", &designed<Dsp::RBJ::Design::LowPass>, 30000.0, 30000.0, 0.5, 0.0 },
    { "high pass 30 Hz Q 2", &designed<Dsp::RBJ::Design::HighPass>, 30.0, 30.0, 2.0, 0.0 },
    { "band pass 1 at 1 kHz", &designed<Dsp::RBJ::Design::BandPass1>, 1000.0, 1000.0, 0.5, 0.0 },
    { "band pass 2 narrow at 200 Hz", &designed<Dsp::RBJ::Design::BandPass2>, 200.0, 200.0, 0.1, 0.0 },
    { "band stop at 3 kHz", &designed<Dsp::RBJ::Design::BandStop>, 3000.0, 3000.0, 1.0, 0.0 },
    { "low shelf +12 dB", &designed<Dsp::RBJ::Design::LowShelf>, 100.0, 100.0, 12.0, 1.0 },
    { "high shelf -12 dB", &designed<Dsp::RBJ::Design::HighShelf>, 5000.0, 5000.0, -12.0, 1.0 },
    { "peak +6 dB", &designed<Dsp::RBJ::Design::BandShelf>, 3000.0, 3000.0, 6.0, 1.0 },
    { "all pass", &designed<Dsp::RBJ::Design::AllPass>, 500.0, 500.0, 0.707, 0.0 },
    { "band pass 2 sweeping up", &designed<Dsp::RBJ::Design::BandPass2>, 300.0, 6000.0, 0.3, 0.0 },
    { "band pass 2 sweeping down fast", &designed<Dsp::RBJ::Design::BandPass2>, 12000.0, 80.0, 1.0, 0.0 },
    { "low pass sweeping from 20 Hz", &designed<Dsp::RBJ::Design::LowPass>, 20.0, 4000.0, 4.0, 0.0 },
    { "peak sweeping", &designed<Dsp::RBJ::Design::BandShelf>, 8000.0, 400.0, -9.0, 0.5 },
};

enum class Signal
{
    noise,
    tonesAndClicks
};

// Depends on its arguments alone, with no generator state, so each path gets exactly the same
// samples however often render is called.
float input (Signal s, int channel, int i, double rate)
{
    if (s == Signal::tonesAndClicks)
    {
        const double t = (double) i / rate;
        // A click falls on samples 17, 4017, 8017 and so on, on top of the tone; at 48 kHz a
        // quarter of a second holds three of them.
        const float click = (i % 4000) == 17 ? 0.5f : 0.0f;
        return click + (float) (0.3 * std::sin (2.0 * 3.14159265358979 * (channel == 0 ? 110.0 : 1750.0) * t));
    }
    // An integer hash of index and channel. The arithmetic is unsigned, so overflow wraps by
    // definition, and the channel's term gives the two channels different noise.
    std::uint32_t x = (std::uint32_t) i * 2654435761u + (std::uint32_t) channel * 40503u + 99u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    // The low 24 bits fit a float exactly. Divided by 2^23 they span 0 to just under 2, so the
    // result runs from -0.5 up to, but not including, 0.5.
    return 0.5f * ((float) (x & 0xffffff) / (float) 0x800000 - 1.0f);
}

/** How a run is cut: the lengths of the runs, in turn, and for a glide the coefficients that
    each run reaches at its end. */
struct Plan
{
    std::vector<int> lengths;
    // One entry for each length. A fixed plan fills it too, with the same design each time, but
    // runPlan reads it just for a glide.
    std::vector<BiquadStage> ends;
    BiquadStage start;
    bool gliding = false;
};

Plan makePlan (const Setting& s, double rate, int length, int total)
{
    Plan plan;
    plan.gliding = s.from != s.to;
    plan.start = s.design (rate, s.from, s.third, s.fourth);
    for (int done = 0; done < total;)
    {
        // The last run takes what is left: 3000 samples in runs of 127 make 23 full runs and one
        // of 79.
        const int n = std::min (length, total - done);
        // Advanced before the frequency is worked out, so each design belongs to the end of its
        // run. From 300 to 6000 Hz, a run ending halfway reaches about 1342 Hz, and the last run
        // lands on 6000.
        done += n;
        plan.lengths.push_back (n);
        // A glide moves the frequency exponentially from one end to the other.
        const double f = s.from * std::pow (s.to / s.from, (double) done / total);
        plan.ends.push_back (s.design (rate, f, s.third, s.fourth));
    }
    return plan;
}

// The change per sample that takes a to b in a straight line over count samples; count must be
// above zero. If b0 goes from 0.2 to 0.6 in four samples the step is 0.1, and referenceRun uses
// 0.3, 0.4, 0.5 and 0.6.
BiquadStage stepTowards (const BiquadStage& a, const BiquadStage& b, int count)
{
    const double k = 1.0 / count;
    BiquadStage d;
    d.b0 = (b.b0 - a.b0) * k;
    d.b1 = (b.b1 - a.b1) * k;
    d.b2 = (b.b2 - a.b2) * k;
    d.a1 = (b.a1 - a.a1) * k;
    d.a2 = (b.a2 - a.a2) * k;
    return d;
}

// pairs sends each channel through the one-channel run by itself, while the two stereo paths give
// both channels to one call. They differ in that pairsStereoPlain names the plain run directly.
enum class Path
{
    reference,
    pairs,
    pairsStereo,
    pairsStereoPlain
};

/** Both channels through the plan on the given path; the memories travel from run to run. */
void runPlan (const Plan& plan, Path path, std::vector<float>& left, std::vector<float>& right, DirectFormI* memories)
{
    // The coefficients on which the previous run ended, and so where the next one starts; a fixed
    // plan keeps using plan.start.
    BiquadStage running = plan.start;
    int offset = 0;
    for (size_t r = 0; r < plan.lengths.size(); ++r)
    {
        const int n = plan.lengths[r];
        const BiquadStage start = plan.gliding ? running : plan.start;
        // For a fixed plan the step merely fills the argument: referenceRun does not read it when
        // gliding is false.
        const BiquadStage step = plan.gliding ? stepTowards (running, plan.ends[r], n) : BiquadStage {};
        float* l = left.data() + offset;
        float* rt = right.data() + offset;
        switch (path)
        {
            case Path::reference:
                referenceRun (memories[0], l, n, start, step, plan.gliding);
                referenceRun (memories[1], rt, n, start, step, plan.gliding);
                break;
            case Path::pairs:
                // Gliding is a template argument of the run, so the plan's flag has to be turned
                // into one of two instances here.
                if (plan.gliding)
                {
                    Dsp::BiquadPairs::run<true> (memories[0], l, n, start, step);
                    Dsp::BiquadPairs::run<true> (memories[1], rt, n, start, step);
                }
                else
                {
                    Dsp::BiquadPairs::run<false> (memories[0], l, n, start, step);
                    Dsp::BiquadPairs::run<false> (memories[1], rt, n, start, step);
                }
                break;
            case Path::pairsStereo:
#if defined(__SSE2__)
                if (plan.gliding)
                    Dsp::BiquadPairs::runStereo<true> (memories[0], memories[1], l, rt, n, start, step);
                else
                    Dsp::BiquadPairs::runStereo<false> (memories[0], memories[1], l, rt, n, start, step);
                break;
            case Path::pairsStereoPlain:
                if (plan.gliding)
                    Dsp::BiquadPairs::runStereoPlain<true> (memories[0], memories[1], l, rt, n, start, step);
                else
                    Dsp::BiquadPairs::runStereoPlain<false> (memories[0], memories[1], l, rt, n, start, step);
#else
            case Path::pairsStereoPlain:
                GTEST_SKIP() << "no two-channel run on this processor";
#endif
                break;
        }
        // Taken from the plan and not from adding up the steps, so rounding inside a run is not
        // passed on to the next, and each path begins a run with identical coefficients.
        if (plan.gliding)
            running = plan.ends[r];
        offset += n;
    }
}

// What one path leaves behind: the filtered samples and both channels' memories after the last
// run. The memories are kept because an error in the final sample's state would not show in the
// samples.
struct Outcome
{
    std::vector<float> left, right;
    DirectFormI memories[2];
};

// The filtering happens in place, so the input is made afresh for each call; a plan can be shared
// between paths because it is only read.
Outcome render (const Plan& plan, Path path, Signal signal, double rate, int total)
{
    Outcome o;
    o.left.resize ((size_t) total);
    o.right.resize ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        o.left[(size_t) i] = input (signal, 0, i, rate);
        o.right[(size_t) i] = input (signal, 1, i, rate);
    }
    runPlan (plan, path, o.left, o.right, o.memories);
    return o;
}

/** The largest difference relative to the reference's peak, over both channels. */
double relativeDifference (const Outcome& reference, const Outcome& actual)
{
    // Both maxima run over the two channels together, so a quiet channel is judged against the
    // louder one's peak. With a peak of 0.5, the bound of 2e-7 allows a sample to be off by 1e-7.
    float peak = 0.0f, worst = 0.0f;
    for (const auto channel : { &Outcome::left, &Outcome::right })
        for (size_t i = 0; i < (reference.*channel).size(); ++i)
        {
            peak = std::max (peak, std::abs ((reference.*channel)[i]));
            worst = std::max (worst, std::abs ((reference.*channel)[i] - (actual.*channel)[i]));
        }
    // A silent reference has no peak to divide by, so the plain difference is returned and a path
    // that makes sound out of silence still counts as wrong.
    return peak > 0.0f ? worst / peak : worst;
}

const double rates[] = { 22050.0, 48000.0, 192000.0 };
// A run of 1 holds no pair at all, 3 and 127 leave a single sample after the pairs, and the even
// lengths come out whole.
const int lengths[] = { 1, 2, 3, 16, 127, 512 };
const Signal signals[] = { Signal::noise, Signal::tonesAndClicks };

std::string caseName (const Setting& s, Signal signal, double rate, int length)
{
    return std::string (s.name) + (signal == Signal::noise ? ", noise" : ", tones") + ", " + std::to_string ((int) rate) + " Hz, runs of " + std::to_string (length);
}
} // namespace

TEST (BiquadPairs, PairsSoundAsTheOneSampleStep)
{
    for (const auto& s : settings)
        for (const auto signal : signals)
            for (const double rate : rates)
                for (const int length : lengths)
                {
                    // A quarter of a second, with the cast applied before the division: 22050 / 4
                    // gives 5512 samples.
                    const int total = (int) rate / 4;
                    const Plan plan = makePlan (s, rate, length, total);
                    // Rendered once and held against both paths, since it depends on the plan and
                    // the signal but not on the path under test.
                    const Outcome reference = render (plan, Path::reference, signal, rate, total);
                    for (const Path path : { Path::pairs, Path::pairsStereo })
                    {
                        const Outcome actual = render (plan, path, signal, rate, total);
                        EXPECT_LE (relativeDifference (reference, actual), 2.0e-7) << caseName (s, signal, rate, length) << (path == Path::pairs ? ", one channel" : ", two channels");
                    }
                }
}

TEST (BiquadPairs, TwoChannelRunsGiveTheBitsOfTheOneChannelRun)
{
#if BRIMVALE_BIQUAD_PAIRS_WIDE
    // Where the wide run is built in, it has to be chosen exactly when the processor reports AVX;
    // otherwise the stereo path below would not exercise the run it is meant to.
    EXPECT_EQ (Dsp::BiquadPairs::hasWideRun(), (bool) __builtin_cpu_supports ("avx"));
#endif
    for (const auto& s : settings)
        for (const double rate : rates)
            for (const int length : lengths)
            {
                const int total = 3000;
                const Plan plan = makePlan (s, rate, length, total);
                // The baseline here is the one-channel pair run, not referenceRun: the pair run
                // may differ from the one-sample step by rounding, so equal bits can be asked only
                // between pair runs.
                const Outcome single = render (plan, Path::pairs, Signal::noise, rate, total);
                for (const Path path : { Path::pairsStereo, Path::pairsStereoPlain })
                {
                    const Outcome stereo = render (plan, path, Signal::noise, rate, total);
                    const auto name = caseName (s, Signal::noise, rate, length) + (path == Path::pairsStereo ? ", this processor's run" : ", plain run");
                    // Comparing bytes is stricter than comparing values: it tells 0.0 from -0.0,
                    // which == takes as equal.
                    EXPECT_EQ (std::memcmp (single.left.data(), stereo.left.data(), single.left.size() * sizeof (float)), 0) << name;
                    EXPECT_EQ (std::memcmp (single.right.data(), stereo.right.data(), single.right.size() * sizeof (float)), 0) << name;
                    for (int c = 0; c < 2; ++c)
                    {
                        EXPECT_EQ (single.memories[c].x1, stereo.memories[c].x1) << name;
                        EXPECT_EQ (single.memories[c].x2, stereo.memories[c].x2) << name;
                        EXPECT_EQ (single.memories[c].y1, stereo.memories[c].y1) << name;
                        EXPECT_EQ (single.memories[c].y2, stereo.memories[c].y2) << name;
                    }
                }
            }
}

// A whole smoothed filter, settled and sweeping, with one channel missing or both there: the
// channel it runs alone matches the same channel run with its neighbour, bit for bit, and a
// settled filter sounds as the one-sample step of its design.
TEST (BiquadPairs, SmoothedFilterChannelsAgreeAndSettledOutputFollowsTheDesign)
{
    using Filter = Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::BandPass2, 2>;
    for (const double rate : rates)
        for (const int block : { 1, 5, 64, 512 })
        {
            Filter both (1024), alone (1024);
            Dsp::Params p = both.getDefaultParams();
            p[0] = rate;
            p[1] = 700.0;
            p[2] = 0.4;
            // The first parameters a smoothed filter gets apply at once, without a glide, so the
            // output follows the settled design from the first sample.
            both.doSetParams (p);
            alone.doSetParams (p);
            DirectFormI reference;
            // Copied before the sweep begins, because later calls change the filter's design.
            const Dsp::BiquadStage settled = both.getCascade()[0];

            const int total = 8192;
            std::vector<float> l (total), r (total), a (total), expected (total);
            for (int i = 0; i < total; ++i)
            {
                l[(size_t) i] = a[(size_t) i] = expected[(size_t) i] = input (Signal::noise, 0, i, rate);
                r[(size_t) i] = input (Signal::noise, 1, i, rate);
            }
            referenceRun (reference, expected.data(), total / 2, settled, {}, false);

            for (int done = 0, k = 0; done < total; ++k)
            {
                const int n = std::min (block, total - done);
                // Tested at the start of a block: with blocks of 5, the one starting at 4095 still
                // runs settled and the sweep begins at 4100. The first 4096 samples are therefore
                // settled for each block size.
                if (done >= total / 2)
                {
                    // The second half sweeps, re-targeted every block.
                    const double f = 700.0 * std::pow (2.0, 3.0 * std::sin (0.001 * done));
                    // The exponent swings between -3 and 3, so the target moves between 87.5 and
                    // 5600 Hz. Blocks are shorter than the 1024-sample transition, so each new
                    // target arrives while the last glide is still under way.
                    both.params()[1] = f;
                    both.doSetParams();
                    alone.params()[1] = f;
                    alone.doSetParams();
                }
                float* pair[] = { l.data() + done, r.data() + done };
                // The null pointer stands for the missing second channel.
                float* one[] = { a.data() + done, nullptr };
                both.process (n, pair);
                alone.process (n, one);
                done += n;
            }

            const auto name = std::to_string ((int) rate) + " Hz, blocks of " + std::to_string (block);
            // Covers the settled half and the sweep; only the left channel has a counterpart that
            // ran alone.
            EXPECT_EQ (std::memcmp (l.data(), a.data(), l.size() * sizeof (float)), 0) << name;
            float peak = 0.0f, worst = 0.0f;
            for (int i = 0; i < total / 2; ++i)
            {
                peak = std::max (peak, std::abs (expected[(size_t) i]));
                worst = std::max (worst, std::abs (expected[(size_t) i] - l[(size_t) i]));
            }
            // Makes sure there is real output to measure, since the relative bound below would say
            // little about a near-silent signal.
            EXPECT_GT (peak, 0.02f) << name;
            EXPECT_LE (worst, 2.0e-7f * peak) << name;
        }
}
