// The three-band equaliser measured on its output: flat at 0 dB, each band's level at its
// centre, the exact design's response, the host's reset, the unused crossover parameters.
#include "effects/eq/MultiBandEQ.h"

#include "EqMeasure.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using eq_test::decibelsAt;
using eq_test::impulseResponseOf;
using EQ = EffectInstance<MultiBandEQProcessor>;

// Holds one equaliser with the rate and block size it was last prepared with, so that the
// measuring helpers use the same figures. Call prepare() before measuring; the defaults below do
// not prepare the processor.
class MultiBandEQTest : public ::testing::Test
{
protected:
    void prepare (double rate, int block = 512)
    {
        eq.prepareToPlay (rate, block);
        // The parameters hide the members of the same name, hence this->.
        this->rate = rate;
        this->block = block;
    }

    // updateValue takes a normalised value, so the decibels are converted through the parameter's
    // own range first.
    void setBand (int index, float decibels)
    {
        auto* p = eq.getControlParameter (index);
        p->updateValue (p->convertTo0to1 (decibels), false, 0.0);
    }

    std::vector<float> impulseResponse (int length = 16384) { return impulseResponseOf (eq, block, length, 20); }

    double measuredDecibels (const std::vector<float>& response, double hz) const { return decibelsAt (response, hz, rate); }

    testing_support::TestPlatform platform;
    EQ eq;
    double rate = 44100.0;
    int block = 512;
};

// Steps by a factor of 1.25, about three points an octave, and stops at 20 kHz or 0.45 of the
// rate, whichever is lower: at 22.05 kHz the limit is 9922.5 Hz, below the Nyquist frequency. The
// three fixed frequencies are appended afterwards, so the list is not sorted.
std::vector<double> testFrequencies (double rate)
{
    std::vector<double> f;
    for (double hz = 20.0; hz <= juce::jmin (20000.0, 0.45 * rate); hz *= 1.25)
        f.push_back (hz);
    for (double hz : { 300.0, 1200.0, 2200.0 })
        f.push_back (hz);
    return f;
}
} // namespace

TEST_F (MultiBandEQTest, EveryGainAtZeroDecibelsPassesTheInputFlat)
{
    for (double r : { 44100.0, 48000.0, 22050.0, 96000.0 })
    {
        SCOPED_TRACE (r);
        // A new processor for each rate, so no filter state or gain carries over from the one
        // before.
        EQ fresh;
        fresh.prepareToPlay (r, 512);
        const auto response = impulseResponseOf (fresh, 512, 16384, 20);
        for (double hz : testFrequencies (r))
            EXPECT_NEAR (decibelsAt (response, hz, r), 0.0, 0.1) << hz << " Hz";
    }
}

TEST_F (MultiBandEQTest, EachBandSetsTheLevelAroundItsCentreAndTheDesignIsWhatRuns)
{
    struct Case
    {
        const char* what;
        int band;
        float decibels;
        double centre;
    };
    const Case cases[] = {
        { "Low cut", EQ::lowIndex, -12.0f, 60.0 },
        { "Low boost", EQ::lowIndex, 6.0f, 60.0 },
        { "Mid cut", EQ::midIndex, -12.0f, 600.0 },
        { "Mid Hi cut", EQ::midHiIndex, -12.0f, 1620.0 },
        { "Mid Hi boost", EQ::midHiIndex, 6.0f, 1620.0 },
        { "Hi cut", EQ::hiIndex, -12.0f, 9000.0 },
        { "Hi boost", EQ::hiIndex, 6.0f, 9000.0 },
    };

    // At the lowest rate the Nyquist frequency is 11025 Hz, so the highest centre, 9 kHz, can
    // still be measured.
    for (double r : { 44100.0, 48000.0, 22050.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (r));
            EQ fresh;
            fresh.prepareToPlay (r, 512);
            auto* p = fresh.getControlParameter (c.band);
            p->updateValue (p->convertTo0to1 (c.decibels), false, 0.0);
            // Confirms that the level survives the trip through the normalised range, so a later
            // mismatch comes from the filtering.
            ASSERT_NEAR (p->getCurrentValue(), c.decibels, 0.01f);

            const auto response = impulseResponseOf (fresh, 512, 16384, 20);

            // Around the band's centre the band's own gain; the two narrow middle bands reach
            // part of it (their neighbours' slopes overlap them).
            const double atCentre = decibelsAt (response, c.centre, r);
            // The outer bands must come within 1 dB of their setting. For a middle band the
            // product checks that the sign is right, and the size must be between 0.4 of the
            // setting and 0.1 dB beyond it: a -12 dB cut may measure from -4.8 to -12.1 dB.
            if (c.band == EQ::lowIndex || c.band == EQ::hiIndex)
                EXPECT_NEAR (atCentre, c.decibels, 1.0);
            else
                EXPECT_TRUE (atCentre * c.decibels > 0.0 && std::abs (atCentre) >= 0.4 * std::abs (c.decibels) && std::abs (atCentre) <= std::abs (c.decibels) + 0.1)
                    << atCentre << " dB";
            // Far from it, unity.
            const double far = c.band == EQ::hiIndex ? 40.0 : (c.band == EQ::lowIndex ? 8000.0 : 30.0);
            EXPECT_NEAR (decibelsAt (response, far, r), 0.0, 0.6);

            // What runs is the design the response function evaluates.
            std::array<float, EQ::numBands> gains { 1.0f, 1.0f, 1.0f, 1.0f };
            // The gains here are linear, with 1 for the bands left alone. The band parameters have
            // consecutive indices, so subtracting the first gives the slot in the array.
            gains[(size_t) (c.band - EQ::lowIndex)] = EQ::gainFor (c.decibels);
            for (double hz : testFrequencies (r))
                EXPECT_NEAR (decibelsAt (response, hz, r), 20.0 * std::log10 (std::abs (EQ::responseAt (hz, r, gains))), 0.05) << hz << " Hz";
        }
}

TEST_F (MultiBandEQTest, AHostResetOfEveryBandIsZeroDecibelsAndSoIsTheEditorsReset)
{
    prepare (48000.0);
    for (int b = EQ::lowIndex; b <= EQ::hiIndex; ++b)
    {
        auto* p = eq.getControlParameter (b);
        SCOPED_TRACE (p->getName (64));
        EXPECT_EQ (p->getLabel(), "dB");
        EXPECT_FLOAT_EQ (p->getValueRange().start, -80.0f);
        EXPECT_FLOAT_EQ (p->getValueRange().end, 6.0f);
        // Moves the band away from 0 dB first; otherwise a reset that did nothing would pass.
        setBand (b, -30.0f);
        p->setValueNotifyingHost (p->getDefaultValue());
        EXPECT_NEAR (p->getCurrentValue(), 0.0f, 0.01f);
        // On a linear scale from -80 to 6 dB, 0 dB would sit at 80 / 86, about 0.93, so this holds
        // the parameter to its skewed mapping.
        EXPECT_NEAR (p->getValue(), 0.5f, 1.0e-4f) << "0 dB at mid-travel";
    }
}

TEST_F (MultiBandEQTest, TheCrossoverParametersChangeNothing)
{
    prepare (44100.0);
    // With one band cut, the frequencies where the bands divide affect the output, so a moved
    // crossover would show.
    setBand (EQ::midIndex, -20.0f);
    const auto before = impulseResponse (4096);
    for (int i : { EQ::freqLoIndex, EQ::freqHiIndex })
        eq.getControlParameter (i)->updateValue (0.9f, false, 0.0);
    // Preparing again gives the changed parameters a chance to act on anything set up there, not
    // just on the processing.
    eq.prepareToPlay (44100.0, 512);
    const auto after = impulseResponse (4096);
    // Exact equality is intended: the same arithmetic on the same input must give identical
    // samples.
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ (before[i], after[i]) << i;
}

TEST_F (MultiBandEQTest, TheEditorsCurveIsTheMeasuredResponse)
{
    prepare (48000.0);
    setBand (EQ::lowIndex, 6.0f);
    setBand (EQ::midHiIndex, -24.0f);
    const auto response = impulseResponse();
    eq.refreshReponseCurve();
    for (int k = 0; k < EQ::curvePoints; ++k)
    {
        const double hz = EQ::curveFrequency (k);
        const double measured = std::pow (10.0, measuredDecibels (response, hz) / 20.0);
        // The curve holds half the linear gain, so unity is stored as 0.5 and 6 dB as about 0.998.
        // Hence the doubling before the comparison.
        EXPECT_NEAR (2.0 * eq.curveAt (k), measured, 0.01) << hz << " Hz";
    }
}

TEST_F (MultiBandEQTest, AMonoBlockIsFilteredOnItsOneChannel)
{
    prepare (44100.0);
    setBand (EQ::hiIndex, -80.0f);
    juce::AudioBuffer<float> mono (1, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        // The sample index runs on across blocks, so the sine has no phase jump at a block
        // boundary that would spread energy into the other bands.
        for (int i = 0; i < 512; ++i)
            mono.setSample (0, i, std::sin (juce::MathConstants<float>::twoPi * 10000.0f * (float) (b * 512 + i) / 44100.0f));
        eq.processBlock_internal (mono, midi);
        // The first 20 blocks, about 0.23 s, are left out so that the start-up has died away.
        if (b >= 20)
            energy += mono.getRMSLevel (0, 0, 512);
    }
    // The sine goes in at an RMS level of about 0.707, so a mean below 0.01 is a drop of at least
    // 37 dB.
    EXPECT_LT (energy / 20.0, 0.01) << "10 kHz is in the Hi band, set to -80 dB";
}
