// The multiband compressor measured on its output: the bands sum back to the input when no
// band compresses, each band compresses only its own part of the spectrum with its own
// settings and mix, the bands stay in line with a lookahead, and each band's settings come
// back from a saved state.
#include "effects/dynamics/MBandCompressor.h"

#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <set>

namespace
{
using MB = EffectInstance<MBandCompressorProcessor>;
constexpr double rate = 48000.0;
constexpr int block = 512;

void setUnits (MidiParam* p, float v) { p->updateValue (p->convertTo0to1 (v), false, 0.0); }

/** A band parameter by its offset in the band (0 Threshold, 1 Ratio, ... 4 Lookahead). */
MidiParam* bandParam (MB& fx, int band, int offset) { return fx.getControlParameter (MB::firstParameterOf (band) + offset); }

/** Sets every band idle (threshold at 0 dB, nothing above it). */
void idle (MB& fx)
{
    for (int b = 0; b < MB::numBands; ++b)
        setUnits (bandParam (fx, b, 0), 0.0f);
}

/** Runs three tones (100 Hz, 1 kHz, 8 kHz at -12 dBFS each) for two seconds; returns the level
    of each tone in the output's last half second, in dB relative to its input level. */
std::array<double, 3> toneChanges (MB& fx)
{
    const double tones[3] = { 100.0, 1000.0, 8000.0 };
    const double amplitude = std::pow (10.0, -12.0 / 20.0);
    const int total = (int) (2.0 * rate), measured = (int) (0.5 * rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::complex<double> sums[3];
    for (int start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            double x = 0.0;
            for (double f : tones)
                x += amplitude * std::sin (juce::MathConstants<double>::twoPi * f * (start + i) / rate);
            buffer.setSample (0, i, (float) x);
            buffer.setSample (1, i, (float) x);
        }
        fx.processBlock_internal (buffer, midi);
        for (int i = 0; i < block; ++i)
            if (start + i >= total - measured)
                for (int t = 0; t < 3; ++t)
                    sums[t] += (double) buffer.getSample (0, i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * tones[t] * (start + i) / rate);
    }
    std::array<double, 3> changes {};
    for (int t = 0; t < 3; ++t)
        changes[(size_t) t] = 20.0 * std::log10 (2.0 * std::abs (sums[t]) / measured / amplitude);
    return changes;
}

class MBandCompressorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fx.setPlayHead (&fx.sharedData->playHead);
        fx.prepareToPlay (rate, block);
    }

    testing_support::TestPlatform platform;
    MB fx;
};
} // namespace

TEST_F (MBandCompressorTest, EveryParameterHasAnIdAndANameOfItsOwn)
{
    ASSERT_EQ (fx.getNumParams(), 27);
    std::set<juce::String> ids, names;
    for (int i = 0; i < fx.getNumParams(); ++i)
    {
        ids.insert (fx.getControlParameter (i)->getParameterID());
        names.insert (fx.getControlParameter (i)->getName (64));
    }
    EXPECT_EQ (ids.size(), 27u);
    EXPECT_EQ (names.size(), 27u);
    EXPECT_EQ (fx.getControlParameter (0)->getName (64), "Lo Mix");
    EXPECT_EQ (fx.getControlParameter (3)->getName (64), "Lo Threshold");
    EXPECT_EQ (fx.getControlParameter (26)->getName (64), "Hi Knee");
}

TEST_F (MBandCompressorTest, EachBandCompressesOnlyItsOwnTone)
{
    struct Case
    {
        const char* what;
        int band;  // the band set to compress hard (-1: none)
        float mix; // that band's mix, %
        int tone;  // the tone that must drop
    };
    const Case cases[] = {
        { "nothing compresses", -1, 100.0f, -1 },
        { "Lo compresses", MB::lo, 100.0f, 0 },
        { "Mid compresses", MB::mid, 100.0f, 1 },
        { "Hi compresses", MB::hi, 100.0f, 2 },
        { "Lo compresses, its mix dry", MB::lo, 0.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MB one;
        one.setPlayHead (&one.sharedData->playHead);
        one.prepareToPlay (rate, block);
        idle (one);
        if (c.band >= 0)
        {
            setUnits (bandParam (one, c.band, 0), -40.0f);
            setUnits (bandParam (one, c.band, 1), 1.0f); // the hardest ratio
            setUnits (one.getControlParameter (c.band), c.mix);
        }
        const auto changes = toneChanges (one);
        for (int t = 0; t < 3; ++t)
        {
            if (t == c.tone)
                EXPECT_LT (changes[(size_t) t], -6.0) << "tone " << t;
            else
                EXPECT_NEAR (changes[(size_t) t], 0.0, 0.5) << "tone " << t;
        }
    }
}

TEST_F (MBandCompressorTest, ALookaheadDelaysEveryBandAlikeAndIsTheReportedLatency)
{
    // Two idle multiband compressors on the same noise, one with 5 ms of lookahead on its middle
    // band only: its whole output is the other's, delayed by the lookahead (no band comes
    // early), and the delay is what it reports.
    MB reference;
    reference.setPlayHead (&reference.sharedData->playHead);
    reference.prepareToPlay (rate, block);
    idle (fx);
    idle (reference);
    setUnits (bandParam (fx, MB::mid, 4), 5.0f);
    const int expected = (int) (0.005 * rate);

    juce::Random random (7);
    juce::AudioBuffer<float> a (2, block), b (2, block);
    juce::MidiBuffer midi;
    std::vector<float> delayed, plain;
    for (int n = 0; n < 200; ++n)
    {
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float x = 0.1f * (random.nextFloat() * 2.0f - 1.0f);
                a.setSample (c, i, x);
                b.setSample (c, i, x);
            }
        fx.processBlock_internal (a, midi);
        reference.processBlock_internal (b, midi);
        if (n >= 100) // after the compressors have settled on the noise
            for (int i = 0; i < block; ++i)
            {
                delayed.push_back (a.getSample (0, i));
                plain.push_back (b.getSample (0, i));
            }
    }
    ASSERT_EQ (fx.stage (MB::mid).getLookaheadSamples(), expected);
    double error = 0.0, energy = 0.0;
    for (size_t i = (size_t) expected; i < delayed.size(); ++i)
    {
        const double d = (double) delayed[i] - (double) plain[i - (size_t) expected];
        error += d * d;
        energy += (double) plain[i] * plain[i];
    }
    EXPECT_LT (error, 1.0e-4 * energy) << "the output is the plain one delayed by the lookahead";

    testing_support::pumpMessages (50);
    EXPECT_EQ (fx.getLatencySamples(), expected);
}

TEST_F (MBandCompressorTest, EachBandsSettingsComeBackFromASavedState)
{
    const float thresholds[3] = { -30.0f, -20.0f, -10.0f };
    const float mixes[3] = { 25.0f, 50.0f, 75.0f };
    for (int b = 0; b < MB::numBands; ++b)
    {
        setUnits (bandParam (fx, b, 0), thresholds[b]);
        setUnits (fx.getControlParameter (b), mixes[b]);
    }
    juce::ValueTree parent ("parent");
    fx.saveToTree (parent);

    MB restored;
    restored.loadFromTree (parent);
    ASSERT_TRUE (testing_support::waitForLoads (restored));
    testing_support::deliverPosted();
    for (int b = 0; b < MB::numBands; ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_NEAR (bandParam (restored, b, 0)->getCurrentValue(), thresholds[b], 0.01f);
        EXPECT_NEAR (restored.getControlParameter (b)->getCurrentValue(), mixes[b], 0.01f);
        // The stage itself runs with the band's settings.
        EXPECT_NEAR (restored.stage (b).getControlParameter (CompressorProcessor::thresholdIndex)->getCurrentValue(), thresholds[b], 0.01f);
    }
}

#include "effects/dynamics/MBandCompressorUI.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"

TEST_F (MBandCompressorTest, TheEditorShowsEachBandsThresholdAndLevelAndDraggingSetsAThreshold)
{
    StyleSheet::installIfMissing();
    setUnits (bandParam (fx, MB::lo, 0), -40.0f);
    setUnits (bandParam (fx, MB::hi, 0), -5.0f);
    toneChanges (fx); // levels for the meters

    std::unique_ptr<juce::Component> made (fx.createNativeUI());
    auto* editor = dynamic_cast<MBandCompressorUI*> (made.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->indicators->getBounds(), juce::Rectangle<int> (50, 20, 260, 120));
    EXPECT_EQ (editor->topKnob->getParam(), fx.getControlParameter (1));
    EXPECT_EQ (editor->bottomKnob->getParam(), fx.getControlParameter (4));

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
    auto file = testing_support::testOutputFolder ("effects_dynamics").getChildFile ("multiband-compressor.png");
    file.deleteFile();
    if (juce::FileOutputStream out (file); out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);

    // The Lo row's bar (threshold -40 dB) reaches further left than the Hi row's (-5 dB).
    const auto& ind = *editor->indicators;
    const auto bright = [&] (int x, int y) { return image.getPixelAt (50 + x, 20 + y).getBrightness(); };
    EXPECT_NE (bright (ind.getWidth() - 60, 95), bright (ind.getWidth() - 60, 15)) << "rows drawn differently";

    // A drag in the middle row sets the Mid threshold from x.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at ((float) ind.getWidth() * 0.25f, 60.0f);
    editor->indicators->mouseDrag (juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, editor->indicators.get(),
                                                     editor->indicators.get(), juce::Time::getCurrentTime(), at,
                                                     juce::Time::getCurrentTime(), 1, false));
    EXPECT_NEAR (bandParam (fx, MB::mid, 0)->getValue(), 0.25f, 0.01f);
}
