#include "effects/distortion/Overdrive.h"
#include "services/CustomPlayHead.h"
#include "shell/NativePlugins.h"

#include "support/MessageLoop.h"
#include "support/ParameterTable.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
using O = EffectInstance<OverdriveProcessor>;

void pumpMessages() { testing_support::pumpMessages (20); }

void set (MidiParam& p, float valueInUnits)
{
    p.updateValue (p.convertTo0to1 (valueInUnits), true, 0.0);
    pumpMessages();
}

/** The amplitude of the component at hz in x (a whole number of its periods long). */
double amplitudeAt (const std::vector<float>& x, double hz, double sampleRate)
{
    std::complex<double> sum;
    for (size_t i = 0; i < x.size(); ++i)
        sum += (double) x[i] * std::polar (1.0, -twoPi * hz * (double) i / sampleRate);
    return 2.0 * std::abs (sum) / (double) x.size();
}

double decibels (double a) { return 20.0 * std::log10 (juce::jmax (1.0e-12, a)); }

/** A prepared, switched-on overdrive with a play head; its compressor is switched off, so that
    the other stages are measured alone, unless a test switches it on. */
class OverdriveTest : public ::testing::Test
{
protected:
    OverdriveTest() { prepare (48000.0, 512); }

    void prepare (double newRate, int block)
    {
        rate = newRate;
        blockSize = block;
        fx = std::make_unique<O>();
        fx->setPlayHead (&playHead);
        set (fx->enabledParam, 1.0f);
        set (fx->compressor.enabledParam, 0.0f);
        fx->prepareToPlay (rate, block);
        pumpMessages();
    }

    /** numSamples of gen through the effect, in blocks of the prepared size. */
    std::vector<float> run (int numSamples, const std::function<float (int)>& gen, int channel = 0)
    {
        std::vector<float> out ((size_t) numSamples);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < numSamples; pos += blockSize)
        {
            const int n = std::min (blockSize, numSamples - pos);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, gen (position + pos + i));
            fx->processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
                out[(size_t) (pos + i)] = buffer.getSample (channel, i);
        }
        position += numSamples;
        return out;
    }

    /** The steady output for a sine of hz at amplitude a: after a second of settling, a stretch
        of whole periods. */
    std::vector<float> steadySine (double hz, double a)
    {
        auto gen = [this, hz, a] (int i) { return (float) (a * std::sin (twoPi * hz * i / rate)); };
        run ((int) rate / 2, gen);
        return run ((int) (rate / 10), gen);
    }

    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<O> fx;
    double rate = 48000.0;
    int blockSize = 512;
    int position = 0;
};

/** The chain without the sampling: the soft-clipped input plus the soft clip of the shapers'
    polynomials of it, their constant part removed (as the high-pass does in the steady state),
    for one period of a sine of amplitude a at n points; returns its harmonic amplitudes 1..7. */
std::vector<double> idealHarmonics (double a, const double (&weights)[4])
{
    const auto clip = [] (double x) { return x >= 1.0 ? 1.0 : x <= -1.0 ? -1.0
                                                                        : 1.5 * (x - x * x * x / 3.0); };
    const auto shaped = [&] (double x) {
        return weights[0] * 2 * x * x + weights[1] * 4 * x * x * x + weights[2] * (8 * std::pow (x, 4) - 8 * x * x)
             + weights[3] * (16 * std::pow (x, 5) - 20 * x * x * x);
    };
    constexpr int n = 4096;
    std::vector<double> direct (n), harmonic (n);
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
    {
        direct[(size_t) i] = clip (a * std::sin (twoPi * i / n));
        harmonic[(size_t) i] = shaped (direct[(size_t) i]);
        mean += harmonic[(size_t) i] / n;
    }
    std::vector<double> levels;
    for (int k = 1; k <= 7; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += (direct[(size_t) i] + clip (harmonic[(size_t) i] - mean)) * std::polar (1.0, -twoPi * k * i / n);
        levels.push_back (2.0 * std::abs (sum) / n);
    }
    return levels;
}
} // namespace

//==============================================================================
TEST (OverdriveFactory, BuildsType18InTheCatalogueWithItsParametersInOrder)
{
    testing_support::TestPlatform platform;
    std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (18));
    auto* fx = dynamic_cast<O*> (instance.get());
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (fx->getName(), "Overdrive 5");
    EXPECT_EQ (fx->getNumRegisteredParams(), O::numParameters);
    EXPECT_EQ (fx->enabledParam.getCurrentValue(), 0.0f); // a new one starts switched off

    bool inCatalogue = false;
    for (const auto& entry : NativePlugins::entries())
        inCatalogue = inCatalogue || juce::String (entry.name) == "Overdrive 5";
    EXPECT_TRUE (inCatalogue);

    // The order, names, ranges and units are the host's and the stored states' view of it.
    testing_support::expectParameters (*fx,
                                       {
                                           { O::mixIndex, nullptr, "Mix", "%", 100, 0, 100 },
                                           { O::preGainIndex, nullptr, "Pre Gain", "dB", 0, -100, 24 },
                                           { O::fattenIndex, nullptr, "Fatten", "%", 0, 0, 100 },
                                           { O::distBIndex, nullptr, "Dist B", "%", 0, 0, 100 },
                                           { O::distEIndex, nullptr, "Dist E", "%", 0, 0, 100 },
                                           { O::lowIndex, nullptr, "Lo", "dB", 0, -80, 6 },
                                           { O::midHiIndex, nullptr, "Mid-Hi", "dB", 0, -80, 6 },
                                           { O::hiIndex, nullptr, "Hi", "dB", 0, -80, 6 },
                                           { O::thresholdIndex, nullptr, "Threshold", "dB", -15, -48, 0 },
                                           { O::gainIndex, nullptr, "Gain", "dB", 0, 0, 24 },
                                       },
                                       1e-4f);
    // Links share the embedded effects' values.
    set (*fx->param (O::lowIndex), -20.0f);
    EXPECT_FLOAT_EQ (fx->bandEQ.params[MultiBandEQProcessor::lowIndex]->getCurrentValue(), -20.0f);
    set (*fx->param (O::ratioIndex), 0.9f);
    EXPECT_FLOAT_EQ (fx->compressor.param (CompressorProcessor::ratioIndex)->getCurrentValue(), 0.9f);
    // "Pre Gain" and the host's reset both sit at 0 dB.
    auto* pre = fx->param (O::preGainIndex);
    EXPECT_NEAR (pre->convertFrom0to1 (pre->getDefaultValue()), 0.0f, 1e-3f);
    EXPECT_NEAR (pre->convertTo0to1 (0.0f), 0.5f, 1e-3f);
}

TEST (OverdriveSoftClip, IsContinuousAndReachesOneAtOne)
{
    const struct
    {
        float in, out;
    } rows[] = {
        { 0.0f, 0.0f },
        { 0.5f, 0.6875f },
        { 0.665f, 0.8505f },
        { 0.667f, 0.8521f },
        { 0.9f, 0.9855f },
        { 1.0f, 1.0f },
        { 2.0f, 1.0f },
        { -0.5f, -0.6875f },
        { -2.0f, -1.0f },
    };
    for (const auto& r : rows)
        EXPECT_NEAR (O::softClip (r.in), r.out, 5e-4f) << r.in;

    // No step anywhere: neighbouring inputs 1e-4 apart give outputs at most 1.5e-4 apart.
    float worstStep = 0.0f;
    for (float x = -1.5f; x < 1.5f; x += 1.0e-4f)
        worstStep = juce::jmax (worstStep, std::abs (O::softClip (x + 1.0e-4f) - O::softClip (x)));
    EXPECT_LT (worstStep, 1.6e-4f);
}

TEST_F (OverdriveTest, FattenAndClipShapeTheDirectSignal)
{
    // DC levels through the direct path (no weights): the power law, then the soft clip.
    const struct
    {
        float fatten, in, out;
    } rows[] = {
        { 0, 0.25f, O::softClip (0.25f) },
        { 0, -0.6f, O::softClip (-0.6f) },
        { 25, 0.25f, O::softClip (0.5f) }, // square root
        { 25, -0.09f, O::softClip (-0.3f) },
        { 100, 0.125f, O::softClip (0.5f) }, // cube root
        { 100, -0.001f, O::softClip (-0.1f) },
        { 100, 0.0f, 0.0f },
    };
    for (const auto& r : rows)
    {
        set (*fx->param (O::fattenIndex), r.fatten);
        const auto out = run (4096, [&] (int) { return r.in; });
        EXPECT_NEAR (out.back(), r.out, 2e-3f) << r.fatten << "% of " << r.in;
    }
}

TEST_F (OverdriveTest, HarmonicLevelsOfASineFollowEachWeight)
{
    // A sine: each shaper adds its harmonic and the lower ones of the same parity its
    // polynomial holds (below full scale the lower ones lead: 8x^4 - 8x^2 gives mostly the
    // second, 16x^5 - 20x^3 the third), as the ideal chain does; the oversampling changes
    // nothing audible, and the harmonics line up with the direct signal.
    struct Case
    {
        double hz, amplitude;
        double weights[4]; // Dist B..E, 0..1
        int dominant;      // the strongest harmonic above the fundamental
    };
    const Case cases[] = {
        { 1000, 0.9, { 1, 0, 0, 0 }, 2 },
        { 1000, 0.9, { 0, 1, 0, 0 }, 3 },
        { 1000, 0.9, { 0, 0, 1, 0 }, 4 },
        { 1000, 0.9, { 0, 0, 0, 1 }, 3 },
        { 1000, 0.5, { 1, 0, 0, 0 }, 2 },
        { 1000, 0.5, { 0, 0, 0.5, 0 }, 2 },
        { 1000, 0.7, { 0.5, 0, 0.5, 0 }, 4 },
        { 1000, 0.7, { 0.25, 0.25, 0.25, 0.25 }, 4 },
        { 1000, 0.9, { 0, 0, 0, 0 }, 3 },
        { 6000, 0.4, { 0, 1, 0, 0 }, 3 },
    };
    for (const auto& c : cases)
    {
        for (int s = 0; s < 4; ++s)
            set (*fx->param (O::distBIndex + s), (float) (100.0 * c.weights[s]));
        const auto out = steadySine (c.hz, c.amplitude);
        const auto ideal = idealHarmonics (c.amplitude, c.weights);
        juce::String row;
        int strongest = 2;
        for (int k = 1; k <= 7 && k * c.hz < 20000.0; ++k)
        {
            const double measured = amplitudeAt (out, c.hz * k, rate);
            row << "  h" << k << " " << juce::String (decibels (measured), 1) << " dB";
            EXPECT_NEAR (measured, ideal[(size_t) (k - 1)], 0.01 + 0.01 * ideal[(size_t) (k - 1)])
                << "harmonic " << k << " at " << c.amplitude << " with " << c.weights[0] << " " << c.weights[1] << " "
                << c.weights[2] << " " << c.weights[3];
            if (k >= 2 && measured > amplitudeAt (out, c.hz * strongest, rate))
                strongest = k;
        }
        EXPECT_EQ (strongest, c.dominant) << row;
        std::printf ("%.0f Hz A %.1f  B %.2f C %.2f D %.2f E %.2f:%s\n", c.hz, c.amplitude, c.weights[0], c.weights[1], c.weights[2], c.weights[3],
                     row.toRawUTF8());
    }
}

TEST_F (OverdriveTest, HarmonicsAboveNyquistDoNotFoldBack)
{
    // A 7 kHz tone through each order: its harmonics at 28, 35 kHz and above would fold to 20,
    // 13, 1, ... kHz without oversampling; the only tones left are 7, 14 and 21 kHz. (A weight
    // that drives the harmonics' clip hard makes harmonics of its own that fold: not here.)
    for (int order : { 2, 3, 4, 5 })
    {
        prepare (48000.0, 512);
        set (*fx->param (O::distBIndex + order - 2), 20.0f);
        const auto out = steadySine (7000.0, 0.6);
        const double tone = amplitudeAt (out, 7000.0, rate);
        double worst = 0.0, worstHz = 0.0;
        for (double hz = 100.0; hz < 23900.0; hz += 100.0)
        {
            if (std::abs (std::remainder (hz, 7000.0)) < 1.0)
                continue;
            if (const double a = amplitudeAt (out, hz, rate); a > worst)
                worst = a, worstHz = hz;
        }
        EXPECT_LT (decibels (worst / tone), -60.0) << "order " << order << ": " << worstHz << " Hz";
        std::printf ("order %d at 20 %%: the strongest fold-back (%.0f Hz) %.1f dB below the tone\n", order, worstHz, -decibels (worst / tone));
    }
}

TEST_F (OverdriveTest, ReportedLatencyEqualsTheMeasuredDelay)
{
    // A click comes out (its first sample that is not silent) by the latency the effect
    // reports, with or without the compressor's lookahead, at any rate. (That the harmonics
    // line up with it shows in their levels: a sample's shift at 6 kHz would change the sum.)
    struct Case
    {
        double rate;
        float lookaheadMs;
    };
    const Case cases[] = { { 48000.0, 0.0f }, { 44100.0, 2.0f }, { 96000.0, 1.0f }, { 22050.0, 0.0f } };
    for (const auto& c : cases)
    {
        prepare (c.rate, 256);
        set (*fx->compressor.param (CompressorProcessor::lookaheadIndex), c.lookaheadMs);
        fx->prepareToPlay (c.rate, 256);
        pumpMessages();
        run (4096, [] (int) { return 0.0f; });
        const int at = position + 300;
        const auto out = run (8192, [&] (int i) { return i == at ? 0.5f : 0.0f; });
        int onset = -1;
        for (size_t i = 0; i < out.size() && onset < 0; ++i)
            if (std::abs (out[i]) > 1.0e-6f)
                onset = (int) i;
        EXPECT_GT (fx->getOversamplingLatency(), 0);
        EXPECT_EQ (fx->getLatencySamples(), fx->getOversamplingLatency() + fx->compressor.getLatencySamples());
        EXPECT_EQ (onset - 300, fx->getLatencySamples()) << c.rate << " Hz, lookahead " << c.lookaheadMs;
        std::printf ("latency at %.0f Hz, lookahead %.1f ms: %d samples\n", c.rate, c.lookaheadMs, fx->getLatencySamples());
    }
}

TEST_F (OverdriveTest, GainStagesAndCompressorSetTheLevel)
{
    // A 1 kHz sine at -20 dBFS (the clip is nearly linear there: x 1.5): its level at the
    // output for the gain, pre-gain and compressor settings.
    const auto level = [this] { return decibels (amplitudeAt (steadySine (1000.0, 0.1), 1000.0, rate)); };
    const double base = level();
    EXPECT_NEAR (base, decibels (0.1 * 1.5) - 0.0, 0.1);

    struct Case
    {
        int index;
        float value;
        double changeMin, changeMax;
    };
    const Case cases[] = {
        { O::gainIndex, 6.0f, 5.9, 6.1 },
        { O::gainIndex, 24.0f, 23.9, 24.1 },
        { O::preGainIndex, -10.0f, -10.1, -9.9 },
        { O::preGainIndex, -100.0f, -400.0, -200.0 }, // silence
        { O::thresholdIndex, -40.0f, -30.0, -3.0 },   // the compressor (switched on) brings it down
        { O::hiIndex, -80.0f, -0.3, 0.3 },            // a band far from 1 kHz changes nothing
        { O::midIndex, -80.0f, -200.0, -6.0 },        // the band holding it takes most of it
    };
    for (const auto& c : cases)
    {
        auto* p = fx->param (c.index);
        const float before = p->getCurrentValue();
        set (fx->compressor.enabledParam, c.index == O::thresholdIndex ? 1.0f : 0.0f);
        set (*p, c.value);
        const double change = level() - base;
        EXPECT_GE (change, c.changeMin) << p->getName (100) << " at " << c.value;
        EXPECT_LE (change, c.changeMax) << p->getName (100) << " at " << c.value;
        set (*p, before);
    }
}

TEST_F (OverdriveTest, SwitchedOffItLeavesTheBlockAndFeedsNoScope)
{
    set (fx->enabledParam, 0.0f);
    const auto out = run (2048, [] (int i) { return 0.3f * std::sin (0.01f * (float) i); });
    for (int i = 0; i < 2048; i += 97)
        EXPECT_FLOAT_EQ (out[(size_t) i], 0.3f * std::sin (0.01f * (float) i));
    EXPECT_EQ (fx->scopeQueue.getNumReady(), 0);
}

TEST_F (OverdriveTest, ScopeGetsEveryTenthSampleAcrossBlocksOfAnyLength)
{
    // The average of the channels at every tenth sample, evenly spaced across block edges.
    for (int block : { 512, 8, 37 })
    {
        prepare (48000.0, block);
        set (*fx->param (O::gainIndex), 0.0f);
        const int start = position, total = 2403;
        run (total, [start] (int i) { return (float) (i - start) * 0.00003f; });
        std::vector<float> values (4096);
        const int count = fx->scopeQueue.readFrom (values.data(), (int) values.size());
        EXPECT_EQ (count, (total + 9) / 10) << block;
        // A ramp in, the values step by (nearly) the same amount each time (once the band
        // equaliser's all-passes have taken up the ramp).
        int uneven = 0;
        for (int j = 100; j < count; ++j)
        {
            const float bend = (values[(size_t) j] - values[(size_t) j - 1]) - (values[(size_t) j - 1] - values[(size_t) j - 2]);
            uneven += std::abs (bend) > 5e-5f ? 1 : 0;
        }
        EXPECT_EQ (uneven, 0) << block;
    }
}

TEST_F (OverdriveTest, SceneKeepsTheEmbeddedSettingsAndPreGainsOwnRange)
{
    set (*fx->compressor.param (CompressorProcessor::attackIndex), 12.0f);
    set (*fx->param (O::midIndex), -6.0f);
    juce::MemoryBlock state;
    fx->getStateInformation (state);

    O fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (testing_support::waitForLoads (fresh, fresh.compressor, fresh.bandEQ));
    EXPECT_NEAR (fresh.compressor.param (CompressorProcessor::attackIndex)->getCurrentValue(), 12.0f, 0.01f);
    EXPECT_NEAR (fresh.bandEQ.params[MultiBandEQProcessor::midIndex]->getCurrentValue(), -6.0f, 0.01f);

    // A state whose "Pre Gain" had another range loads back to -100..24 dB, 0 dB at mid-travel.
    auto* pre = fresh.param (O::preGainIndex);
    pre->setRange (-10.0f, 60.0f);
    fresh.loadScene (fresh.SaveVar (false));
    EXPECT_EQ (pre->getValueRange().start, -100.0f);
    EXPECT_EQ (pre->getValueRange().end, 24.0f);
    EXPECT_NEAR (pre->convertTo0to1 (0.0f), 0.5f, 1e-3f);
}
