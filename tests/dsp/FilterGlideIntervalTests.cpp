#include "dsp/filterdesign/RBJFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A filter given a long glide interval designs less often while its parameters move slowly:
// the interval halves (down to the short one) until no parameter moves by more than the slow
// share over it. Held here against the rule it replaces, the long interval only while the move
// is slow over all of it and the short one otherwise, reproduced by choosing the interval
// before each block: an LFO-like sweep re-targeted every block, for designs x sweeps x sample
// rates x block sizes. Bound: no sample off by more than 1e-4 of the output's peak (-80 dB); a
// band 1 % wider, or a centre half a percent off, breaks it.
namespace
{
using Smoothed = Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::BandPass2, 2>;
using SmoothedLowPass = Dsp::SmoothedFilterDesign<Dsp::RBJ::Design::LowPass, 2>;

struct Sweep
{
    const char* name;
    double centre, depth, cyclesPerSecond; // frequency = centre x 2^(depth x sin)
};

float noise (std::uint32_t i, int channel)
{
    std::uint32_t x = i * 2654435761u + (std::uint32_t) channel * 40503u + 777u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return 0.5f * ((float) (x & 0xffffff) / (float) 0x800000 - 1.0f);
}

template <class FilterType>
struct Run
{
    FilterType filter { 1024 };
    bool oldRule = false;

    Run (double rate, double third, bool chooseLikeBefore) : oldRule (chooseLikeBefore)
    {
        Dsp::Params p = filter.getDefaultParams();
        p[0] = rate;
        p[1] = 1000.0;
        p[2] = third;
        filter.doSetParams (p);
        filter.setGlideInterval (64);
    }

    void block (double target, float* const* channels, int n)
    {
        filter.params()[1] = target;
        filter.doSetParams();
        if (oldRule)
        {
            // The long interval only while the whole glide step is slow over it.
            const auto& current = filter.getTransitionParams();
            const auto& goal = filter.getParams();
            const double t = 1.0 / filter.getRemainingTransitionSamples();
            bool slow = true;
            for (int i = 0; i < 3; ++i)
                slow = slow && std::abs ((goal[i] - current[i]) * t) * 64 <= FilterType::slowGlide * std::abs (current[i]);
            filter.setGlideInterval (slow ? 64 : FilterType::controlInterval);
        }
        filter.process (n, channels);
    }
};

/** The output of a sweep over two seconds, both channels interleaved in one vector. */
template <class FilterType>
std::vector<float> render (const Sweep& s, double rate, int blockSize, double third, bool oldRule, double centreScale = 1.0)
{
    Run<FilterType> run (rate, third, oldRule);
    const int total = (int) (2.0 * rate);
    std::vector<float> out;
    out.reserve ((size_t) total * 2);
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = noise ((std::uint32_t) (start + i), 0);
            r[(size_t) i] = noise ((std::uint32_t) (start + i), 1);
        }
        const double t = (start + n) / rate;
        const double target = s.centre * centreScale * std::pow (2.0, s.depth * std::sin (2.0 * 3.14159265358979323846 * s.cyclesPerSecond * t));
        float* ch[] = { l.data(), r.data() };
        run.block (target, ch, n);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (l[(size_t) i]);
            out.push_back (r[(size_t) i]);
        }
    }
    return out;
}

/** The largest difference relative to the reference's peak. */
double worstDifference (const std::vector<float>& reference, const std::vector<float>& other)
{
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (reference[i]));
        worst = std::max (worst, (double) std::abs (reference[i] - other[i]));
    }
    return peak > 0.0 ? worst / peak : worst;
}

constexpr double bound = 1.0e-4;

const Sweep sweeps[] = {
    { "slow shallow", 1200.0, 0.5, 0.25 },
    { "medium", 900.0, 1.5, 1.0 },
    { "fast deep", 700.0, 3.0, 4.0 },
    { "very fast, high", 4000.0, 2.0, 8.0 },
};
} // namespace

TEST (FilterGlideInterval, HalvingTheIntervalSoundsAsTheRuleItReplaces)
{
    for (const auto& s : sweeps)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int blockSize : { 64, 512, 1024 })
            {
                SCOPED_TRACE (testing::Message() << s.name << ", " << rate << " Hz, blocks of " << blockSize);
                const auto reference = render<Smoothed> (s, rate, blockSize, 1.0, true);
                const auto halved = render<Smoothed> (s, rate, blockSize, 1.0, false);
                EXPECT_LT (worstDifference (reference, halved), bound);

                const auto referenceLowPass = render<SmoothedLowPass> (s, rate, blockSize, 4.0, true);
                const auto halvedLowPass = render<SmoothedLowPass> (s, rate, blockSize, 4.0, false);
                EXPECT_LT (worstDifference (referenceLowPass, halvedLowPass), bound);
            }
}

TEST (FilterGlideInterval, TheBoundCatchesASlightlyWrongFilter)
{
    const auto& s = sweeps[1];
    const auto reference = render<Smoothed> (s, 48000.0, 512, 1.0, true);
    EXPECT_GT (worstDifference (reference, render<Smoothed> (s, 48000.0, 512, 1.01, false)), bound);
    EXPECT_GT (worstDifference (reference, render<Smoothed> (s, 48000.0, 512, 1.0, false, 1.005)), bound);
}
