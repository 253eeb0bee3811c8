// The graphic equaliser measured on its output: flat at 0 dB at every rate and Q, the bands'
// levels against the exact design at +-12 dB, the host's resets, Q moving while it runs, and the
// band grid's names.
#include "effects/eq/GraphicEQ.h"

#include "EqMeasure.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

namespace
{
using eq_test::decibelsAt;
using eq_test::impulseResponseOf;
using EQ = EffectInstance<GraphicEQProcessor>;

void setBand (EQ& eq, int band, float decibels)
{
    auto* p = eq.bandParameter (band);
    p->updateValue (p->convertTo0to1 (decibels), false, 0.0);
}

void setQ (EQ& eq, float q)
{
    auto* p = eq.getControlParameter (EQ::qIndex);
    p->updateValue (p->convertTo0to1 (q), false, 0.0);
}

/** 20 Hz to 20 kHz (or 0.45 of the rate) in steps of a sixth of an octave, and every grid point. */
std::vector<double> testFrequencies (double rate)
{
    std::vector<double> f;
    const double top = juce::jmin (20000.0, 0.45 * rate);
    for (double hz = 20.0; hz <= top; hz *= 1.122462)
        f.push_back (hz);
    for (int i = 1; i <= EQ::numBands; ++i)
        if (EQ::gridFrequency (i) <= top)
            f.push_back (EQ::gridFrequency (i));
    return f;
}

/** The middle of a band on the mel axis (between its grid point and the next). */
double centreOf (int band)
{
    const double melLow = 2595.0 * std::log10 (1.0 + EQ::gridFrequency (band) / 700.0);
    const double melHigh = 2595.0 * std::log10 (1.0 + EQ::gridFrequency (band + 1) / 700.0);
    return 700.0 * (std::pow (10.0, 0.5 * (melLow + melHigh) / 2595.0) - 1.0);
}
} // namespace

TEST (GraphicEQ, EveryGainAtZeroDecibelsPassesTheInputFlatAtEveryRateAndQ)
{
    testing_support::TestPlatform platform;
    for (float q : { EQ::defaultQ, 0.1f, 3.0f, 20.0f })
        for (double rate : { 44100.0, 48000.0, 22050.0, 32000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, Q " + juce::String (q));
            EQ eq;
            setQ (eq, q);
            eq.prepareToPlay (rate, 512);
            const auto response = impulseResponseOf (eq);
            for (double hz : testFrequencies (rate))
                ASSERT_NEAR (decibelsAt (response, hz, rate), 0.0, 0.1) << hz << " Hz";
        }
}

TEST (GraphicEQ, BandSettingsOfPlusAndMinusTwelveDecibelsGiveTheDesignsCurve)
{
    testing_support::TestPlatform platform;
    struct Case
    {
        const char* what;
        std::vector<int> bands;
        float decibels;
    };
    const Case cases[] = {
        { "lowest band cut", { 0 }, -12.0f },
        { "band 8 boost", { 8 }, 12.0f },
        { "band 15 cut", { 15 }, -12.0f },
        { "band 23 boost", { 23 }, 12.0f },
        { "top band boost", { 30 }, 12.0f },
        { "bands 10 to 16 boost", { 10, 11, 12, 13, 14, 15, 16 }, 12.0f },
        { "bands 2 to 8 cut", { 2, 3, 4, 5, 6, 7, 8 }, -12.0f },
    };

    for (double rate : { 44100.0, 48000.0, 22050.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (rate));
            EQ eq;
            eq.prepareToPlay (rate, 512);
            std::array<float, EQ::numBands> gains;
            gains.fill (1.0f);
            for (int b : c.bands)
            {
                setBand (eq, b, c.decibels);
                gains[(size_t) b] = EQ::gainFor (c.decibels);
            }
            const auto response = impulseResponseOf (eq);

            // What runs is the design the response function evaluates, at every frequency.
            for (double hz : testFrequencies (rate))
                ASSERT_NEAR (decibelsAt (response, hz, rate), 20.0 * std::log10 (std::abs (EQ::responseAt (hz, rate, EQ::defaultQ, gains))), 0.05)
                    << hz << " Hz";

            // And that design does what the bars say. The level moves in the bands' direction,
            // never by more than their setting, and most inside them: a run of bands (or an
            // outer band, a shelf) reaches most of the setting; a single inner band is narrow
            // against its crossovers' slopes, moves its own span by 15 % of the setting or
            // more and the spans two bands away by less. Far from the bands the level stays at unity.
            const int top = EQ::activeCrossovers (rate);
            const int lowest = c.bands.front(), highest = c.bands.back();
            if (lowest > top)
                continue; // the band lies above what this rate carries
            const bool edge = lowest == 0 || highest >= top;
            const double middle = highest == 30 || highest >= top ? 0.44 * rate : centreOf ((lowest + highest) / 2);
            const double moved = decibelsAt (response, juce::jmin (middle, 0.44 * rate), rate);
            EXPECT_GT (moved * c.decibels, 0.0) << moved;
            EXPECT_LE (std::abs (moved), std::abs (c.decibels) + 0.05);
            if (c.bands.size() > 1)
                EXPECT_GE (std::abs (moved), 0.9 * std::abs (c.decibels)) << moved;
            else if (edge)
                EXPECT_GE (std::abs (moved), 0.75 * std::abs (c.decibels)) << moved;
            else
            {
                EXPECT_GE (std::abs (moved), 0.15 * std::abs (c.decibels)) << moved;
                for (int neighbour : { lowest - 2, lowest + 2 })
                    if (neighbour >= 0 && neighbour < top)
                        EXPECT_LT (std::abs (decibelsAt (response, centreOf (neighbour), rate)), std::abs (moved)) << "band " << neighbour;
            }
            const double far = lowest > 15 ? 60.0 : juce::jmin (15000.0, 0.44 * rate);
            EXPECT_NEAR (decibelsAt (response, far, rate), 0.0, 0.5) << far << " Hz";
        }
}

TEST (GraphicEQ, BandsAboveWhatALowRateCarriesStaySilentAndTheOutputStaysBounded)
{
    testing_support::TestPlatform platform;
    for (double rate : { 22050.0, 32000.0 })
    {
        SCOPED_TRACE (rate);
        EQ eq;
        for (int b = 0; b < EQ::numBands; ++b)
            setBand (eq, b, b % 2 == 0 ? 20.0f : -100.0f);
        setQ (eq, 20.0f);
        eq.prepareToPlay (rate, 256);

        // Noise through alternate bands at +20 and -100 dB with the crossovers at their
        // most resonant: the output settles (its last second peaks no higher than its first)
        // and stays finite.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const int blocksPerSecond = (int) rate / 256;
        float firstSecond = 0.0f, lastSecond = 0.0f;
        for (int block = 0; block < 5 * blocksPerSecond; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, noise (random));
            eq.processBlock_internal (buffer, midi);
            const float peak = buffer.getMagnitude (0, 256);
            ASSERT_TRUE (std::isfinite (peak)) << block;
            if (block < blocksPerSecond)
                firstSecond = juce::jmax (firstSecond, peak);
            if (block >= 4 * blocksPerSecond)
                lastSecond = juce::jmax (lastSecond, peak);
        }
        EXPECT_LE (lastSecond, 1.5f * firstSecond);

        // A band wholly above 0.45 of the rate changes nothing.
        EQ quiet;
        quiet.prepareToPlay (rate, 512);
        const auto flat = impulseResponseOf (quiet, 512, 4096);
        setBand (quiet, 30, -100.0f);
        const auto without = impulseResponseOf (quiet, 512, 4096);
        EXPECT_EQ (flat, without);
    }
}

TEST (GraphicEQ, AHostResetOfEveryBandIsZeroDecibelsAndOfQItsDefault)
{
    testing_support::TestPlatform platform;
    EQ eq;
    for (int b = 0; b < EQ::numBands; ++b)
    {
        auto* p = eq.bandParameter (b);
        SCOPED_TRACE (p->getName (64));
        setBand (eq, b, -30.0f);
        p->setValueNotifyingHost (p->getDefaultValue());
        EXPECT_NEAR (p->getCurrentValue(), 0.0f, 0.01f);
        EXPECT_NEAR (p->getValue(), 0.5f, 1.0e-4f) << "0 dB at mid-travel";
    }
    auto* q = eq.getControlParameter (EQ::qIndex);
    setQ (eq, 12.0f);
    q->setValueNotifyingHost (q->getDefaultValue());
    EXPECT_NEAR (q->getCurrentValue(), EQ::defaultQ, 1.0e-3f);
    setQ (eq, 12.0f);
    EXPECT_NEAR (q->getValueRange().convertFrom0to1 (0.5f), 5.0f, 1.0e-3f) << "5 at mid-travel";
}

TEST (GraphicEQ, AQChangeWhileRunningReshapesTheBandsAndKeepsTheSumFlat)
{
    testing_support::TestPlatform platform;
    EQ eq;
    eq.prepareToPlay (48000.0, 512);
    setBand (eq, 12, 12.0f);
    const auto before = impulseResponseOf (eq);
    setQ (eq, 8.0f); // no new preparation: the running effect takes it up
    const auto after = impulseResponseOf (eq);

    std::array<float, EQ::numBands> gains;
    gains.fill (1.0f);
    gains[12] = EQ::gainFor (12.0f);
    for (double hz : testFrequencies (48000.0))
        ASSERT_NEAR (decibelsAt (after, hz, 48000.0), 20.0 * std::log10 (std::abs (EQ::responseAt (hz, 48000.0, 8.0f, gains))), 0.05) << hz;
    EXPECT_GT (std::abs (decibelsAt (after, EQ::gridFrequency (13), 48000.0) - decibelsAt (before, EQ::gridFrequency (13), 48000.0)), 1.0);

    setBand (eq, 12, 0.0f);
    const auto flat = impulseResponseOf (eq);
    for (double hz : testFrequencies (48000.0))
        ASSERT_NEAR (decibelsAt (flat, hz, 48000.0), 0.0, 0.1) << hz;
}

TEST (GraphicEQ, AMonoBlockIsEqualisedOnItsOneChannel)
{
    testing_support::TestPlatform platform;
    EQ stereo, mono;
    for (auto* eq : { &stereo, &mono })
    {
        setBand (*eq, 20, -24.0f);
        eq->prepareToPlay (44100.0, 256);
    }
    juce::AudioBuffer<float> two (2, 256), one (1, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            const float x = std::sin (0.37f * (float) (block * 256 + i));
            two.setSample (0, i, x);
            two.setSample (1, i, 0.0f);
            one.setSample (0, i, x);
        }
        stereo.processBlock_internal (two, midi);
        mono.processBlock_internal (one, midi);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (one.getSample (0, i), two.getSample (0, i));
    }
}

TEST (GraphicEQ, TheBandsAreNamedByTheirGridPointsAndKeepTheirIds)
{
    testing_support::TestPlatform platform;
    EQ eq (7); // the band count given is not used
    ASSERT_EQ (eq.getNumParams(), 2 + EQ::numBands);
    EXPECT_EQ (eq.getName(), "Graphic Equalizer");
    const std::pair<int, const char*> names[] = { { 0, "Freq 20" }, { 1, "Freq 102" }, { 15, "Freq 2956" }, { 23, "Freq 8000" }, { 30, "Freq 17874" } };
    for (const auto& [band, name] : names)
    {
        auto* p = eq.bandParameter (band);
        EXPECT_EQ (p->getName (64), name);
        EXPECT_EQ (p->id.toString(), "test" + juce::String (band)) << "the id of its scene node and MIDI map";
        EXPECT_EQ (p->getParameterID(), juce::String (band) + "Band " + juce::String (name).fromFirstOccurrenceOf (" ", false, false)) << "the host's id";
        EXPECT_EQ (p->getLabel(), "dB");
    }
}
