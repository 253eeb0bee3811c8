/*
 * Renders each case twice through freshly built processors, once with plainPaths off and once with
 * it on, and compares the results. The render function drives the processor from a simulated
 * transport, block by block, and returns the joined output with the final meter readings. Seeds,
 * step chances, input and parameter moves are the same in both renders, so a difference can be put
 * down to the choice of path.
 */
#include "effects/distortion/Glitch.h"

#include "StutterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// The glitch machine's fused and vector paths against its plain paths (plainPaths), which take
// every pass one after the other and every sample one at a time: the output must be the same
// to the bit, for settings x signals x sample rates x block sizes, including settings whose
// gains glide (where the fused pass steps aside) and mono blocks. The meters, which sum the
// squares in another order, stay within 1e-5 of each other (relative).
namespace
{
using stutter_test::set;
using stutter_test::Signal;
using stutter_test::signalSample;

struct Case
{
    const char* name;
    Signal signal;
    double rate;
    // The block is what each processBlock call receives, while prepared is the length announced
    // beforehand; the case with 1500 against 512 sends more than was announced.
    int block, prepared, channels;
    std::vector<std::pair<int, float>> settings; // parameter index, value in its units
    /** Moves a parameter during the run (at the given block), or null. */
    std::function<void (GlitchProcessor&, int block)> during;
};

struct Run
{
    juce::AudioBuffer<float> out;
    float levels[4] {};
};

Run render (const Case& c, bool plain)
{
    // Declared before the processor so that it is destroyed after it.
    testing_support::TestPlatform platform;
    EffectInstance<GlitchProcessor> fx;
    fx.plainPaths = plain;
    // Reverse and pitch are drawn at random, so without fixed seeds the two renders could play
    // different repeats.
    fx.sequencer.setSeed (99);
    fx.random.setSeed (1234);
    // Steps 3, 8 and 13 get a chance of 0, the others 1.
    for (int q = 0; q < 16; ++q)
        fx.sequencer.setChance (q, q % 5 == 3 ? 0.0f : 1.0f); // some steps let the repeats ring out
    for (const auto& [index, value] : c.settings)
        set (*fx.param (index), value);

    constexpr double bpm = 480.0;
    CustomPlayHead transport;
    transport.position.setBpm (bpm);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    transport.position.setPpqPosition (0.0);
    transport.position.setIsPlaying (true);
    fx.sharedData->setProcessingSpec (c.rate, c.prepared);
    fx.setPlayHead (&transport);
    fx.prepareToPlay (c.rate, c.prepared);

    // Three measures of four beats: at 480 bpm a measure lasts half a second, so 48 kHz gives 3 x
    // 24000 = 72000 samples.
    const int total = (int) std::round (4 * 60.0 / bpm * c.rate) * 3;
    Run run;
    run.out.setSize (c.channels, total);
    juce::AudioBuffer<float> b (c.channels, c.block);
    juce::MidiBuffer midi;
    for (int done = 0, index = 0; done < total; done += c.block, ++index)
    {
        // Runs before the block is processed and depends only on the block's index, so both
        // renders move the parameter at the same sample.
        if (c.during)
            c.during (fx, index);
        // The last block may be shorter: 72000 samples in blocks of 512 leave 320 for the end.
        const int n = juce::jmin (c.block, total - done);
        // The view shares b's memory and is processed in place, so the input has to be written
        // again for every block.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), c.channels, n);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
                view.setSample (ch, i, signalSample (c.signal, ch, done + i, c.rate));
        // Worked out from the sample count instead of summed up, so rounding does not build up;
        // sample 24000 at 48 kHz is quarter note 4, the start of the second measure.
        transport.position.setPpqPosition ((double) done / c.rate * bpm / 60.0);
        fx.processBlock (view, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            run.out.copyFrom (ch, done, view, ch, 0, n);
    }
    run.levels[0] = fx.dryLevels[0];
    run.levels[1] = fx.dryLevels[1];
    run.levels[2] = fx.wetLevels[0];
    run.levels[3] = fx.wetLevels[1];
    return run;
}
} // namespace

TEST (GlitchFastPaths, OutputMatchesThePlainPathsBitForBit)
{
    using G = GlitchProcessor;
    // At blocks 20, 60, 100 and 140 of this case's 141 the level goes to -12, -3, -12 and -3 dB,
    // so the gains have time between moves to settle.
    auto moveDry = [] (GlitchProcessor& fx, int block) {
        if (block % 40 == 20)
            set (*fx.param (G::dryIndex), block % 80 == 20 ? -12.0f : -3.0f);
    };
    // The pan alternates between -40 and 25 every 30 blocks, starting at block 10.
    auto movePan = [] (GlitchProcessor& fx, int block) {
        if (block % 30 == 10)
            set (*fx.param (G::panIndex), block % 60 == 10 ? -40.0f : 25.0f);
    };
    const std::vector<std::pair<int, float>> halfReversedFourthUp { { G::reverseIndex, 50.0f }, { G::pitchChanceIndex, 50.0f }, { G::pitchShiftIndex, 5.0f } };
    const Case cases[] = {
        { "defaults", Signal::noise, 48000.0, 512, 512, 2, {}, nullptr },
        { "half reversed, half a fourth up", Signal::noise, 48000.0, 512, 512, 2, halfReversedFourthUp, nullptr },
        { "half reversed, half a fourth up, 44.1 kHz in blocks of 64", Signal::tones, 44100.0, 64, 64, 2, halfReversedFourthUp, nullptr },
        { "octave down, full ramp, short slices", Signal::tones, 44100.0, 256, 256, 2, { { G::pitchChanceIndex, 100.0f }, { G::pitchShiftIndex, -12.0f }, { G::pitchRampIndex, 100.0f }, { G::lengthIndex, 0.015625f }, { G::repeatsIndex, 16.0f }, { G::decayIndex, 1.0f } }, nullptr },
        { "reversed octave up, no ramp, 96 kHz", Signal::noise, 96000.0, 4096, 4096, 2, { { G::reverseIndex, 100.0f }, { G::pitchChanceIndex, 100.0f }, { G::pitchShiftIndex, 12.0f }, { G::pitchRampIndex, 0.0f }, { G::lengthIndex, 0.25f } }, nullptr },
        { "quiet dry, wet -6 dB, panned, filter half mixed", Signal::tones, 48000.0, 480, 480, 2, { { G::dryIndex, -20.0f }, { G::wetIndex, -6.0f }, { G::panIndex, -60.0f }, { G::filterMixIndex, 50.0f }, { G::reverseIndex, 30.0f } }, nullptr },
        { "dry level moving (gliding gains)", Signal::noise, 48000.0, 512, 512, 2, halfReversedFourthUp, moveDry },
        { "pan moving (gliding pan)", Signal::tones, 48000.0, 512, 512, 2, halfReversedFourthUp, movePan },
        { "blocks in pieces", Signal::tones, 48000.0, 1500, 512, 2, { { G::lengthIndex, 1.0f }, { G::repeatsIndex, 2.0f }, { G::pitchChanceIndex, 50.0f }, { G::pitchShiftIndex, -5.0f }, { G::reverseIndex, 50.0f } }, nullptr },
        { "mono", Signal::noise, 48000.0, 512, 512, 1, halfReversedFourthUp, nullptr },
        { "single samples", Signal::noise, 22050.0, 1, 1, 2, halfReversedFourthUp, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fast = render (c, false), plain = render (c, true);
        // The loop below reads both outputs at the same index, so unequal lengths must stop the
        // test.
        ASSERT_EQ (fast.out.getNumSamples(), plain.out.getNumSamples());

        float peak = 0.0f;
        int differing = 0, first = -1;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < fast.out.getNumSamples(); ++i)
            {
                const float a = fast.out.getSample (ch, i), b = plain.out.getSample (ch, i);
                peak = juce::jmax (peak, std::abs (b));
                // An exact comparison on purpose; a NaN counts as differing too, even when both
                // outputs hold one.
                if (a != b)
                {
                    ++differing;
                    // Channel 0 is scanned in full first, so this is the earliest difference in
                    // the first channel that has one.
                    if (first < 0)
                        first = i;
                }
            }
        // Two silent outputs would also match, so the plain render has to be audible.
        EXPECT_GT (peak, 0.1f);
        EXPECT_EQ (differing, 0) << "first at sample " << first;
        // The tolerance is relative down to a level of 0.001 and fixed below it: 5e-6 for a level
        // of 0.5, 1e-8 for silence.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR (fast.levels[k], plain.levels[k], 1.0e-5f * juce::jmax (1.0e-3f, plain.levels[k])) << "meter " << k;
    }
}
