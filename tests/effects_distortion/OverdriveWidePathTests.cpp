// The overdrive's harmonics run wide (AVX2/FMA) paths where the processor has them: the
// oversampling filters, the shapers' polynomial and the 5 Hz high-pass with its soft clip.
// They round differently from the plain paths; these tests hold them to the plain paths
// within stated tolerances, tight enough that one filter tap or coefficient off by a tenth
// of a percent fails.
#include "dsp/ChebyshevWaveShaper.h"
#include "support/SignalDifference.h"
#include "dsp/HalfBandOversampler.h"
#include "effects/distortion/Overdrive.h"
#include "services/CustomPlayHead.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
using testing_support::relativeDifference;

constexpr double twoPi = juce::MathConstants<double>::twoPi;
using O = EffectInstance<OverdriveProcessor>;
using Signal = std::function<float (int)>;

struct NamedSignal
{
    const char* name;
    Signal gen;
};

/** Test signals at a sample rate: tones low and near the top of the band, noise, steps. */
std::vector<NamedSignal> signalsAt (double rate)
{
    auto noise = std::make_shared<std::vector<float>>();
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (int i = 0; i < 1 << 16; ++i)
        noise->push_back (uniform (random));
    return {
        { "sine 1 kHz", [rate] (int i) { return (float) (0.8 * std::sin (twoPi * 1000.0 * i / rate)); } },
        { "sine at 0.45 of the rate", [rate] (int i) { return (float) (0.9 * std::sin (twoPi * 0.45 * rate * i / rate)); } },
        { "noise", [noise] (int i) { return (*noise)[(size_t) i & 0xffff]; } },
        { "steps beyond full scale with an offset", [] (int i) { return ((i / 300) % 2 == 0 ? 1.6f : -0.4f); } },
    };
}

#define SKIP_WITHOUT_WIDE(available) \
    if (! (available))               \
    GTEST_SKIP() << "this processor has no AVX2 and FMA"
} // namespace

//==============================================================================
TEST (HalfBandOversamplerWide, MatchesThePlainPathUpAndBackDown)
{
    SKIP_WITHOUT_WIDE (HalfBandOversampler::wideIsAvailable());
    // Per block size: the oversampled signal and the signal brought back down, for both
    // channels (the right one the left one delayed), within 2e-6 of the peak (-114 dB).
    constexpr double tolerance = 2.0e-6;
    for (const int block : { 1, 5, 32, 333, 512, 2048 })
        for (const auto& s : signalsAt (48000.0))
        {
            HalfBandOversampler plain, wide;
            plain.prepare (block, false);
            wide.prepare (block, true);
            ASSERT_FALSE (plain.isWide());
            ASSERT_TRUE (wide.isWide());

            std::vector<float> upPlain, upWide, downPlain, downWide;
            std::vector<float> left ((size_t) block), right ((size_t) block), outLeft ((size_t) block), outRight ((size_t) block);
            for (int pos = 0; pos < 6000; pos += block)
            {
                for (int i = 0; i < block; ++i)
                {
                    left[(size_t) i] = s.gen (pos + i);
                    right[(size_t) i] = s.gen (pos + i + 17);
                }
                for (auto* o : { &plain, &wide })
                {
                    o->up (left.data(), right.data(), block);
                    auto& up = o == &plain ? upPlain : upWide;
                    for (int c = 0; c < 2; ++c)
                        up.insert (up.end(), o->getOversampled (c), o->getOversampled (c) + HalfBandOversampler::factor * block);
                    o->down (outLeft.data(), outRight.data(), block);
                    auto& down = o == &plain ? downPlain : downWide;
                    down.insert (down.end(), outLeft.begin(), outLeft.end());
                    down.insert (down.end(), outRight.begin(), outRight.end());
                }
            }
            EXPECT_LT (relativeDifference (upPlain, upWide), tolerance) << s.name << ", blocks of " << block;
            EXPECT_LT (relativeDifference (downPlain, downWide), tolerance) << s.name << ", blocks of " << block;
        }
}

TEST (ChebyshevWaveShaperWide, WeightedSumMatchesTheRecurrenceSampleBySample)
{
    SKIP_WITHOUT_WIDE (ChebyshevWaveShaper::wideIsAvailable());
    // Sums of T_0..T_k over inputs beyond -1..1 (limited first), lengths with and without a
    // remainder: within 1e-6 of the sum of the weights' magnitudes.
    const std::vector<std::vector<float>> weightSets = {
        { 0.0f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f }, // the overdrive's at 25 %
        { -0.5f, 1.0f, 0.0f, -2.0f, 1.0f, 3.0f },
        { 0.0f, 0.0f, 1.0f },
        { 0.3f, -0.2f, 0.1f, 0.4f, -0.6f, 0.5f, 0.7f, -0.8f },
    };
    for (const auto& w : weightSets)
        for (const int n : { 1, 7, 8, 61, 1000 })
        {
            std::vector<float> x ((size_t) n), expected ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                x[(size_t) i] = -1.3f + 2.6f * (float) i / (float) juce::jmax (1, n - 1);
                expected[(size_t) i] = ChebyshevWaveShaper::weightedSum (w.data(), (int) w.size() - 1, juce::jlimit (-1.0f, 1.0f, x[(size_t) i]));
            }
            ASSERT_TRUE (ChebyshevWaveShaper::weightedSumWide (w.data(), (int) w.size() - 1, x.data(), n));
            double scale = 0.0;
            for (float v : w)
                scale += std::abs (v);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (x[(size_t) i], expected[(size_t) i], 1.0e-6 * scale) << "order " << w.size() - 1 << ", sample " << i << " of " << n;
        }
}

TEST (OverdriveHighPassWide, MatchesTheDirectFormAcrossBlocks)
{
    O::DcBlocker probe;
    probe.design (5.0, 192000.0, true);
    SKIP_WITHOUT_WIDE (probe.wide);
    // The high-pass and clip at the oversampled rates of 22.05..192 kHz, in blocks with and
    // without a remainder of four, for up to two seconds (the memories carry the offset a
    // long way): within 1e-6 of the peak (-120 dB).
    for (const double hostRate : { 22050.0, 48000.0, 192000.0 })
        for (const int block : { 4, 6, 256, 2048 })
            for (const auto& s : signalsAt (4.0 * hostRate))
            {
                O::DcBlocker plain, wide;
                plain.design (5.0, 4.0 * hostRate, false);
                wide.design (5.0, 4.0 * hostRate, true);
                ASSERT_FALSE (plain.wide);
                std::vector<float> outPlain, outWide;
                std::vector<float> l ((size_t) block), r ((size_t) block);
                const int length = (int) juce::jmin (2.0 * 4.0 * hostRate, 400000.0);
                for (int pos = 0; pos + block <= length; pos += block)
                {
                    for (auto* f : { &plain, &wide })
                    {
                        for (int i = 0; i < block; ++i)
                        {
                            l[(size_t) i] = 0.7f * s.gen (pos + i);
                            r[(size_t) i] = -0.5f * s.gen (pos + i + 3);
                        }
                        f->processAndClip (l.data(), r.data(), block);
                        auto& out = f == &plain ? outPlain : outWide;
                        out.insert (out.end(), l.begin(), l.end());
                        out.insert (out.end(), r.begin(), r.end());
                    }
                }
                EXPECT_LT (relativeDifference (outPlain, outWide), 1.0e-6) << s.name << " at " << hostRate << " Hz, blocks of " << block;
            }
}

//==============================================================================
namespace
{
void set (MidiParam& p, float valueInUnits)
{
    p.updateValue (p.convertTo0to1 (valueInUnits), true, 0.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct Setting
{
    const char* name;
    std::vector<std::pair<int, float>> values; // parameter index, value in its units
};

/** numSamples of gen through a fresh overdrive with the setting, in blocks; both channels. */
std::vector<float> runOverdrive (bool allowWide, const Setting& setting, double rate, int block, const Signal& gen, int numSamples)
{
    CustomPlayHead playHead;
    O fx;
    fx.allowWidePaths = allowWide;
    fx.setPlayHead (&playHead);
    set (fx.enabledParam, 1.0f);
    for (const auto& [index, value] : setting.values)
        set (*fx.param (index), value);
    fx.prepareToPlay (rate, block);

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < numSamples; pos += block)
    {
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, gen (pos + i));
            buffer.setSample (1, i, gen (pos + i + 5));
        }
        fx.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
    }
    return out;
}
} // namespace

TEST (OverdriveWide, SoundsAsThePlainPathForEverySettingSignalRateAndBlock)
{
    SKIP_WITHOUT_WIDE (HalfBandOversampler::wideIsAvailable() && ChebyshevWaveShaper::wideIsAvailable());
    testing_support::TestPlatform platform;
    // The whole effect, compressor and equaliser included: within 2e-4 of the peak (-74 dB; the shapers steepen small differences up to twentyfold).
    const Setting settings[] = {
        { "every harmonic at 25 %", { { O::distBIndex, 25 }, { O::distCIndex, 25 }, { O::distDIndex, 25 }, { O::distEIndex, 25 } } },
        { "the fifth alone at full, driven", { { O::distEIndex, 100 }, { O::preGainIndex, 12 } } },
        { "second and fourth, fattened, equalised",
          { { O::distBIndex, 60 }, { O::distDIndex, 40 }, { O::fattenIndex, 50 }, { O::lowIndex, -12 }, { O::hiIndex, 4 } } },
    };
    for (const auto& setting : settings)
        for (const double rate : { 44100.0, 96000.0 })
            for (const int block : { 64, 333, 512 })
                for (const auto& s : signalsAt (rate))
                {
                    const int length = (int) (rate / 4);
                    const auto plain = runOverdrive (false, setting, rate, block, s.gen, length);
                    const auto wide = runOverdrive (true, setting, rate, block, s.gen, length);
                    EXPECT_LT (relativeDifference (plain, wide), 2.0e-4) << setting.name << ", " << s.name << " at " << rate << " Hz, blocks of " << block;
                }
}
