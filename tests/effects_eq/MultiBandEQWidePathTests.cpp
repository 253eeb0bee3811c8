// Where the processor has AVX2 and FMA the equaliser's sections run in fused multiply-adds,
// which round differently from the plain path. The sections' poles lie close to 1 at high
// sample rates, so either path's float rounding grows there (to about -75 dB of the peak at
// 192 kHz): the wide path is held to the plain one within a tolerance per rate, and to a
// double-precision run of the same sections no worse than the plain path is.
#include "effects/eq/MultiBandEQ.h"
#include "support/SignalDifference.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
using testing_support::relativeDifference;

using EQ = EffectInstance<MultiBandEQProcessor>;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

bool wideIsAvailable()
{
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

struct Setting
{
    const char* name;
    std::array<float, 4> before, after; // band levels in dB, the second set halfway through
};

void setBands (EQ& eq, const std::array<float, 4>& decibels)
{
    for (int b = 0; b < 4; ++b)
    {
        auto* p = eq.getControlParameter (EQ::lowIndex + b);
        p->updateValue (p->convertTo0to1 (decibels[(size_t) b]), false, 0.0);
    }
}

std::vector<float> run (bool allowWide, const Setting& setting, double rate, int block, const std::function<float (int)>& gen, int length)
{
    EQ eq;
    eq.allowWidePaths = allowWide;
    setBands (eq, setting.before);
    eq.prepareToPlay (rate, block);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < length; pos += block)
    {
        if (pos >= length / 2 && pos - block < length / 2)
            setBands (eq, setting.after);
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, gen (pos + i));
            buffer.setSample (1, i, -0.5f * gen (pos + i + 11));
        }
        eq.processBlock_internal (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
    }
    return out;
}

/** The same sections and sums in double precision, for fixed linear band gains, one channel
    from silence. */
std::vector<double> referenceOf (const std::vector<float>& in, double rate, const std::array<float, 4>& gains)
{
    struct Biquad
    {
        EQ::Section c;
        double z1 = 0, z2 = 0;
        double operator() (double x)
        {
            const double y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };
    EQ::Crossover x[3];
    for (int k = 0; k < 3; ++k)
        x[k] = EQ::Crossover::design (EQ::crossoverHz[(size_t) k], (float) rate);
    Biquad low[3][2], high[3][2], all1 { x[1].allPass }, all2 { x[2].allPass };
    for (int k = 0; k < 3; ++k)
        for (int t = 0; t < 2; ++t)
            low[k][t].c = x[k].lowPass, high[k][t].c = x[k].highPass;
    std::vector<double> out;
    for (float v : in)
    {
        double bands[4], rest = v;
        for (int k = 0; k < 3; ++k)
        {
            bands[k] = low[k][1](low[k][0](rest));
            rest = high[k][1](high[k][0](rest));
        }
        bands[3] = rest;
        out.push_back (all2 (all1 (bands[0] * gains[0]) + bands[1] * gains[1]) + bands[2] * gains[2] + bands[3] * gains[3]);
    }
    return out;
}

} // namespace

TEST (MultiBandEQWide, SoundsAsThePlainPathForEverySettingSignalRateAndBlock)
{
    if (! wideIsAvailable())
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    testing_support::TestPlatform platform;

    std::vector<float> noise;
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (int i = 0; i < 1 << 16; ++i)
        noise.push_back (uniform (random));

    const Setting settings[] = {
        { "flat", { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "boosts and cuts, then others", { -12, 6, -80, 3 }, { 6, -30, 2, -6 } },
        { "every band silenced, then opened", { -80, -80, -80, -80 }, { 6, 6, 6, 6 } },
    };
    // Within 4e-5 of the peak at 22.05 and 48 kHz (-88 dB), 8e-4 at 192 kHz (-62 dB).
    for (const auto& setting : settings)
        for (const auto [rate, tolerance] : { std::pair { 22050.0, 4.0e-5 }, { 48000.0, 4.0e-5 }, { 192000.0, 8.0e-4 } })
        {
            const std::pair<const char*, std::function<float (int)>> signals[] = {
                { "sine 100 Hz", [rate] (int i) { return (float) (0.9 * std::sin (twoPi * 100.0 * i / rate)); } },
                { "sine 2 kHz", [rate] (int i) { return (float) (0.9 * std::sin (twoPi * 2000.0 * i / rate)); } },
                { "noise", [&noise] (int i) { return noise[(size_t) i & 0xffff]; } },
                { "impulses", [] (int i) { return i % 4000 == 0 ? 1.0f : 0.0f; } },
            };
            for (const int block : { 1, 64, 333, 512 })
                for (const auto& [name, gen] : signals)
                {
                    const int length = (int) (rate / 5);
                    const auto plain = run (false, setting, rate, block, gen, length);
                    const auto wide = run (true, setting, rate, block, gen, length);
                    EXPECT_LT (relativeDifference (plain, wide), tolerance) << setting.name << ", " << name << " at " << rate << " Hz, blocks of " << block;
                }
        }
}

TEST (MultiBandEQWide, IsNoFurtherFromTheExactSectionsThanThePlainPath)
{
    if (! wideIsAvailable())
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    testing_support::TestPlatform platform;
    // Fixed settings, after 50 ms of silence (the gains' glides over): each path's largest
    // error against the double-precision sections, relative to the peak; the wide one within
    // 1.5 times the plain one's (and 1e-6).
    const std::array<float, 4> settings[] = { { 0, 0, 0, 0 }, { -12, 6, -80, 3 }, { 6, -20, 6, -20 } };
    for (const auto& decibels : settings)
        for (const double rate : { 22050.0, 48000.0, 192000.0 })
            for (const int block : { 1, 333, 512 })
            {
                const int silence = (int) (0.05 * rate), length = silence + (int) (rate / 5);
                std::vector<float> input;
                for (int i = 0; i < length; ++i)
                    input.push_back (i < silence ? 0.0f : (float) (0.5 * std::sin (twoPi * 150.0 * i / rate) + 0.4 * std::sin (twoPi * 2500.0 * i / rate)));
                const Setting fixed { "fixed", decibels, decibels };
                const auto gen = [&input] (int i) { return i < (int) input.size() ? input[(size_t) i] : 0.0f; };
                const auto plain = run (false, fixed, rate, block, gen, length), wide = run (true, fixed, rate, block, gen, length);

                std::array<float, 4> gains {};
                for (int b = 0; b < 4; ++b)
                    gains[(size_t) b] = (EQ::gainFor (decibels[(size_t) b]) + 0.1f) - 0.1f; // as the ramps hold it
                const std::vector<float> signal (input.begin() + silence, input.end());
                const auto exact = referenceOf (signal, rate, gains);
                double peak = 0.0, plainError = 0.0, wideError = 0.0;
                const size_t blocks = (size_t) ((length + block - 1) / block);
                for (size_t i = 0; i < exact.size(); ++i)
                {
                    // The left channel of sample silence + i in the runs' block-by-block layout.
                    const size_t at = (size_t) silence + i, b = at / (size_t) block, j = at % (size_t) block;
                    const size_t index = b * 2 * (size_t) block + j;
                    if (b >= blocks)
                        break;
                    peak = std::max (peak, std::abs (exact[i]));
                    plainError = std::max (plainError, std::abs ((double) plain[index] - exact[i]));
                    wideError = std::max (wideError, std::abs ((double) wide[index] - exact[i]));
                }
                EXPECT_LE (wideError / peak, 1.5 * plainError / peak + 1.0e-6)
                    << "plain " << plainError / peak << " at " << rate << " Hz, blocks of " << block << ", low " << decibels[0] << " dB";
            }
}
