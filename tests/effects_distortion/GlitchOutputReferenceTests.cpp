#include "effects/distortion/Glitch.h"

#include "StutterTestSupport.h"
#include "support/ReferenceOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The glitch machine's whole output (capture, repeats read forwards, backwards and at gliding
// speeds, pass decay, the embedded filter and its mix, pan, dry and wet levels) held against
// recordings, for settings x signals x sample rates x block sizes. The recordings keep every
// 16th sample over two and a half measures at a fast tempo, so that repeats of every step are
// heard. Bound: the difference's level below -80 dB of the recording's and no recorded sample
// off by more than 1e-4 of the recording's peak (a pitch off by a cent, a filter's Q off by
// one percent or a pass one sample late all break it).
namespace
{
using stutter_test::set;
using stutter_test::Signal;
using stutter_test::signalSample;
using testing_support::ReferenceOutput;

struct Case
{
    const char* name;
    Signal signal;
    double rate;
    int block;    // the blocks the host sends
    int prepared; // the block length the effect is prepared for
    double bpm;
    int numerator;
    float chance;                                // of every step; below 0: the table of chances below
    std::vector<std::pair<int, float>> settings; // parameter index, value in its units
};

const float chanceTable[16] = { 1.0f, 0.0f, 0.5f, 0.3f, 0.9f, 0.0f, 1.0f, 0.2f, 0.5f, 0.5f, 0.7f, 0.1f, 0.0f, 1.0f, 0.4f, 0.6f };

juce::AudioBuffer<float> render (const Case& c)
{
    testing_support::TestPlatform platform;
    EffectInstance<GlitchProcessor> fx;
    fx.sequencer.setSeed (4321);
    fx.random.setSeed (8765);
    for (int q = 0; q < 16; ++q)
        fx.sequencer.setChance (q, c.chance < 0.0f ? chanceTable[q] : c.chance);
    for (const auto& [index, value] : c.settings)
        set (*fx.param (index), value);

    CustomPlayHead transport;
    transport.position.setBpm (c.bpm);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });
    transport.position.setPpqPosition (0.0);
    transport.position.setIsPlaying (true);
    fx.sharedData->setProcessingSpec (c.rate, c.prepared);
    fx.setPlayHead (&transport);
    fx.prepareToPlay (c.rate, c.prepared);

    const int measure = (int) std::round (c.numerator * 60.0 / c.bpm * c.rate);
    const int total = measure * 5 / 2;
    juce::AudioBuffer<float> out (2, total), b (2, c.block);
    juce::MidiBuffer midi;
    for (int done = 0; done < total; done += c.block)
    {
        const int n = juce::jmin (c.block, total - done);
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                view.setSample (ch, i, signalSample (c.signal, ch, done + i, c.rate));
        transport.position.setPpqPosition ((double) done / c.rate * c.bpm / 60.0);
        fx.processBlock (view, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, done, view, ch, 0, n);
    }
    return out;
}
} // namespace

TEST (GlitchOutputReference, RepeatsFilterAndMixMatchTheRecordings)
{
    using G = GlitchProcessor;
    const Case cases[] = {
        { "glitch_forward_every_step", Signal::noise, 48000.0, 512, 512, 480.0, 4, 1.0f, {} },
        { "glitch_half_reversed_half_fourth_up", Signal::noise, 48000.0, 512, 512, 480.0, 4, 1.0f, { { G::reverseIndex, 50.0f }, { G::pitchChanceIndex, 50.0f }, { G::pitchShiftIndex, 5.0f } } },
        { "glitch_octave_down_full_ramp_short_slices", Signal::tones, 44100.0, 64, 64, 400.0, 4, 1.0f, { { G::pitchChanceIndex, 100.0f }, { G::pitchShiftIndex, -12.0f }, { G::pitchRampIndex, 100.0f }, { G::lengthIndex, 0.015625f }, { G::repeatsIndex, 16.0f }, { G::decayIndex, 1.0f }, { G::filterFreqIndex, 600.0f } } },
        { "glitch_reversed_octave_up_no_ramp", Signal::noise, 96000.0, 4096, 4096, 480.0, 3, 1.0f, { { G::reverseIndex, 100.0f }, { G::pitchChanceIndex, 100.0f }, { G::pitchShiftIndex, 12.0f }, { G::pitchRampIndex, 0.0f }, { G::lengthIndex, 0.25f } } },
        { "glitch_filter_off_panned_quiet", Signal::tones, 48000.0, 480, 480, 360.0, 4, -1.0f, { { G::filterEnabledIndex, 0.0f }, { G::dryIndex, -80.0f }, { G::wetIndex, -6.0f }, { G::panIndex, -60.0f }, { G::reverseIndex, 30.0f } } },
        { "glitch_resonant_filter_half_mix_chance_table", Signal::noise, 44100.0, 256, 256, 480.0, 4, -1.0f, { { G::filterMixIndex, 50.0f }, { G::filterFreqIndex, 1200.0f }, { G::filterResIndex, 1.8f }, { G::pitchChanceIndex, 60.0f }, { G::pitchShiftIndex, 7.0f } } },
        { "glitch_whole_measure_slices_blocks_in_pieces", Signal::tones, 48000.0, 1500, 512, 480.0, 4, 1.0f, { { G::lengthIndex, 1.0f }, { G::repeatsIndex, 2.0f }, { G::filterFreqIndex, 1500.0f }, { G::filterLfoAmountIndex, 100.0f }, { G::pitchChanceIndex, 50.0f }, { G::pitchShiftIndex, -5.0f }, { G::reverseIndex, 50.0f } } },
        { "glitch_single_sample_blocks", Signal::noise, 22050.0, 1, 1, 480.0, 4, 1.0f, { { G::reverseIndex, 50.0f }, { G::pitchChanceIndex, 50.0f }, { G::pitchShiftIndex, 3.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = render (c);
        const auto actual = ReferenceOutput::decimate (out);

        // The recording holds repeats: the output is far from the dry input alone.
        juce::AudioBuffer<float> dry (2, out.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < dry.getNumSamples(); ++i)
                dry.setSample (ch, i, signalSample (c.signal, ch, i, c.rate));
        const double wetDb = ReferenceOutput::differenceDb (ReferenceOutput::decimate (dry), actual);
        std::cout << "[ reference ] " << c.name << ": repeats at " << wetDb << " dB of the input" << std::endl;
        EXPECT_GT (wetDb, -20.0);

        const auto file = ReferenceOutput::fileFor ("effects_distortion", c.name);
        if (ReferenceOutput::writing())
        {
            ReferenceOutput::write (file, actual);
            continue;
        }
        const auto reference = ReferenceOutput::read (file);
        ASSERT_EQ (reference.size(), actual.size());

        float peak = 0.0f, worst = 0.0f;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            peak = juce::jmax (peak, std::abs (reference[i]));
            worst = juce::jmax (worst, std::abs (actual[i] - reference[i]));
        }
        const double db = ReferenceOutput::differenceDb (reference, actual);
        EXPECT_GT (peak, 0.1f);
        EXPECT_LT (db, -80.0);
        EXPECT_LE (worst, 1.0e-4f * peak);
        std::cout << "[ reference ] " << c.name << ": difference " << db << " dB, largest " << worst / peak << " of the peak" << std::endl;
    }
}
