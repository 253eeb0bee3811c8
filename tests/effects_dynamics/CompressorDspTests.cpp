/*
 * Checks the compressor's signal processing directly, by writing its public fields and reading its
 * internal state, with no parameters or plugin around it. The curve tests ask for the gain target
 * of single levels. The others send generated signals through a fixture that cuts them into
 * blocks, then measure level, delay or envelope. The processor keeps its state from one run to the
 * next, so tests settle it with silence before they measure. Most expected values follow from the
 * threshold, the ratio and the sample rate by simple arithmetic.
 */
#include "effects/dynamics/CompressorDsp.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
// Expected sample counts follow from this rate: one millisecond is 48 samples.
constexpr double rate = 48000.0;

// Amplitude decibels, so 6 dB is about a factor of 2 and 20 dB a factor of 10. The inverse below
// needs a level above zero, as the logarithm of 0 is minus infinity.
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
float gainToDb (float g) { return 20.0f * std::log10 (g); }

// A negative length means up to the end of the buffer. The range must hold at least one sample,
// because the sum is divided by its length. The sum is kept in double so that long runs do not
// lose small squares.
float rms (const juce::AudioBuffer<float>& b, int ch, int start = 0, int len = -1)
{
    if (len < 0)
        len = b.getNumSamples() - start;
    double s = 0;
    for (int i = start; i < start + len; ++i)
        s += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return (float) std::sqrt (s / len);
}

/** A compressor with neutral settings: no compression until a test asks for it. */
struct Fixture
{
    CompressorDsp dsp;
    int blockSize;

    // The fields are set before prepare, so it sees them. A ratio of 0 leaves the level alone
    // whatever the threshold, which makes the fixture transparent until a test raises it. A test
    // that changes the window size or the times for a detector measurement calls prepare again.
    explicit Fixture (int block = 512) : blockSize (block)
    {
        dsp.thresholdDb = 0.0f;
        dsp.ratioValue = 0.0f;
        dsp.attackMs = 1.0f;
        dsp.releaseMs = 10.0f;
        dsp.windowSize = 256.0f;
        dsp.prepare (rate, blockSize);
        // As after the first blocks: the pre-gain and make-up ramps have reached unity.
        dsp.lastPreGain = 1.0f;
        for (auto& m : dsp.makeupGain)
            m.setCurrentAndTargetValue (1.0f);
    }

    /** Runs blocks of the given generator (channel, sample index) -> value. */
    juce::AudioBuffer<float> run (int numSamples, std::function<float (int, int)> gen, int channels = 2)
    {
        // The generator sees the index within this run, starting at 0 each time, while the
        // envelope, ramps and delay line carry on from the run before. A second call therefore
        // continues the processor's state but restarts the signal's phase.
        juce::AudioBuffer<float> out (channels, numSamples);
        juce::AudioBuffer<float> block (channels, blockSize);
        for (int pos = 0; pos < numSamples; pos += blockSize)
        {
            const int n = std::min (blockSize, numSamples - pos);
            // The last block may be short: 48000 samples in blocks of 256 make 187 full blocks and
            // one of 128. The buffer keeps its memory when it shrinks, and every sample is written
            // again below.
            block.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, gen (ch, pos + i));
            dsp.processDsp (block);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, pos, block, ch, 0, n);
        }
        return out;
    }

    /** Lets the pre-gain and make-up ramps settle. */
    void settle()
    {
        // One second is a hundred times the default release, so the detector is at rest too. Tests
        // call this after changing fields such as the post gain, whose ramp would otherwise fall
        // inside the measurement. It sends two channels only.
        run ((int) rate, [] (int, int) { return 0.0f; });
    }
};

std::function<float (int, int)> sine (float amplitude, float hz = 1000.0f)
{
    // The channel is ignored, so left and right are identical: in mid/side terms the signal is all
    // mid and no side.
    return [=] (int, int i) { return amplitude * std::sin (juce::MathConstants<float>::twoPi * hz * (float) i / (float) rate); };
}
} // namespace

//==============================================================================
// Static transfer curve: output level for an input level, threshold -20 dB, ratio 0.5 (2:1).
struct CurveCase
{
    // Shown by the table: 0 lowers levels above the threshold, 1 raises those below it, 2 lowers
    // those below it and 3 raises those above it.
    int mode;
    float knee;
    std::vector<std::pair<float, float>> inOut; // input dB -> output dB
};

TEST (CompressorTransferCurve, TableOfLevelsForEachModeAndKnee)
{
    // With a hard knee the change is half the distance from the threshold: in mode 0, -10 dB is 10
    // over, loses 5 and gives -15. With the soft knee it is 0.5 * d * d / 24 inside, where d is
    // the distance from the knee's far edge: at -20 dB, d = 6 and the loss is 0.75; at -17 dB, d =
    // 9 and the loss is 1.6875.
    const std::vector<CurveCase> cases {
        // Hard knee.
        { 0, 0.0f, { { -40, -40 }, { -20, -20 }, { -17, -18.5f }, { -10, -15 }, { 0, -10 } } },
        { 1, 0.0f, { { -40, -30 }, { -26, -23 }, { -20, -20 }, { -10, -10 }, { 0, 0 } } },
        { 2, 0.0f, { { -40, -50 }, { -26, -29 }, { -20, -20 }, { -10, -10 }, { 0, 0 } } },
        { 3, 0.0f, { { -40, -40 }, { -20, -20 }, { -14, -11 }, { -10, -5 }, { 0, 10 } } },
        // Soft knee 0.25: a half-width of 6 dB around the threshold.
        { 0, 0.25f, { { -40, -40 }, { -26, -26 }, { -23, -23.1875f }, { -20, -20.75f }, { -17, -18.6875f }, { -14, -17 }, { 0, -10 } } },
        { 1, 0.25f, { { -40, -30 }, { -26, -23 }, { -23, -21.3125f }, { -20, -19.25f }, { -17, -16.8125f }, { -14, -14 }, { 0, 0 } } },
        { 2, 0.25f, { { -40, -50 }, { -26, -29 }, { -23, -24.6875f }, { -20, -20.75f }, { -17, -17.1875f }, { -14, -14 }, { 0, 0 } } },
        { 3, 0.25f, { { -40, -40 }, { -26, -26 }, { -23, -22.8125f }, { -20, -19.25f }, { -17, -15.3125f }, { -14, -11 }, { 0, 10 } } },
    };

    CompressorDsp dsp;
    dsp.thresholdDb = -20.0f;
    dsp.ratioValue = 0.5f;
    for (const auto& c : cases)
    {
        dsp.compressorMode = c.mode;
        dsp.kneeAmount = c.knee;
        for (auto [in, expected] : c.inOut)
        {
            // The target is in decibels to take away, so a negative one raises the level. It is
            // asked for without prepare, since the curve depends on the settings and the level
            // passed in.
            const float out = in - dsp.getGainTargetFor (dbToGain (in));
            EXPECT_NEAR (out, expected, 1.0e-3f) << "mode " << c.mode << " knee " << c.knee << " input " << in;
        }
    }
}

TEST (CompressorTransferCurve, EdgeLevelsAndRatios)
{
    CompressorDsp dsp;
    dsp.thresholdDb = -15.0f;
    dsp.ratioValue = 0.5f;
    dsp.compressorMode = 1;
    // Mode 1 lifts what is below the threshold: -200 dB is 185 below -15, and half of that is
    // 92.5, negative because it is a boost. The floor keeps the result finite where the logarithm
    // of 0 would not be.
    EXPECT_FLOAT_EQ (dsp.getGainTargetFor (0.0f), -92.5f);           // silence counts as -200 dB
    EXPECT_FLOAT_EQ (dsp.getGainTargetFor (std::nanf ("")), -92.5f); // so does a NaN

    dsp.compressorMode = 0;
    dsp.ratioValue = 1.0f;
    // A ratio of 1 removes the whole excess, so each level above the threshold comes out at -15
    // dB. A ratio of 0 removes nothing.
    for (float in : { -10.0f, -3.0f, 0.0f, 6.0f })
        EXPECT_NEAR (in - dsp.getGainTargetFor (dbToGain (in)), -15.0f, 1.0e-4f);
    dsp.ratioValue = 0.0f;
    for (float in : { -30.0f, -10.0f, 0.0f })
        EXPECT_FLOAT_EQ (dsp.getGainTargetFor (dbToGain (in)), 0.0f);

    // A knee narrower than 0.1 dB has no inside.
    dsp.ratioValue = 0.5f;
    // The level is 0.05 dB over the threshold, so the hard curve takes away 0.05 * 0.5 = 0.025 dB.
    // The quadratic knee would give about 0.028, outside the tolerance.
    dsp.kneeAmount = 0.004f;
    EXPECT_NEAR (dsp.getGainTargetFor (dbToGain (-14.95f)), 0.025f, 1.0e-3f);
}

TEST (CompressorTransferCurve, CurvePathForGraph)
{
    CompressorDsp dsp;
    dsp.thresholdDb = -15.0f;
    dsp.ratioValue = 0.5f;
    dsp.kneeAmount = 0.5f;
    dsp.rebuildGainCurve();
    EXPECT_FALSE (dsp.curveNeedsRebuild);
    auto bounds = dsp.gainCurve.getBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), 0.0f);
    EXPECT_FLOAT_EQ (bounds.getRight(), 100.0f);
    EXPECT_FLOAT_EQ (bounds.getBottom(), 60.0f);

    // The last point: input 0 dB comes out at -7.5 dB, drawn at (99, 7.5).
    juce::Path::Iterator it (dsp.gainCurve);
    // Only line segments are followed; the last one holds the end of the curve. At 0 dB the input
    // is 15 over the threshold and beyond the 12 dB half-width of the knee, so it loses a plain
    // 7.5.
    float lastX = 0, lastY = 0;
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo)
            lastX = it.x1, lastY = it.y1;
    EXPECT_FLOAT_EQ (lastX, 99.0f);
    EXPECT_NEAR (lastY, 7.5f, 1.0e-3f);

    // Expand-up stops before the first step that reaches 0 dB.
    dsp.compressorMode = 3;
    // Writing the mode field directly does not mark the curve as stale, so the flag is raised by
    // hand.
    dsp.curveNeedsRebuild = true;
    dsp.rebuildGainCurve();
    juce::Path::Iterator it3 (dsp.gainCurve);
    float maxX = 0;
    while (it3.next())
        if (it3.elementType == juce::Path::Iterator::lineTo)
            maxX = std::max (maxX, it3.x1);
    // In this mode the output reaches 0 dB at an input of about -5 dB, so the line ends short of
    // 99, the position of a 0 dB input.
    EXPECT_LT (maxX, 99.0f);
    EXPECT_GT (maxX, 60.0f);
}

//==============================================================================
// Attack and release measured on a level step: the envelope covers 1 - 1/e of a step in the
// attack time and falls to 1/e of it in the release time.
TEST (CompressorDetector, AttackAndReleaseTimesOnALevelStep)
{
    for (auto [attack, release] : { std::pair { 5.0f, 50.0f }, std::pair { 20.0f, 200.0f } })
    {
        Fixture f (1);
        f.dsp.windowSize = 1.0f; // the level is |x|
        f.dsp.attackMs = attack;
        f.dsp.releaseMs = release;
        f.dsp.prepare (rate, 1);

        juce::AudioBuffer<float> one (2, 1);
        // Feeds a constant level one sample at a time and returns how many samples the envelope
        // needed to reach the target, counting from 1. If it is not reached within a second the
        // result is -1, which fails the comparison.
        auto step = [&] (float level, float target, bool rising) {
            for (int i = 1; i < (int) rate; ++i)
            {
                one.setSample (0, 0, level);
                one.setSample (1, 0, level);
                f.dsp.processDsp (one);
                const float e = f.dsp.detectorEnvelope[0];
                if (rising ? e >= target : e <= target)
                    return i;
            }
            return -1;
        };
        const float level = 0.5f;
        const int attackSamples = step (level, level * (1.0f - std::exp (-1.0f)), true);
        // 5 ms should take 240 samples and 20 ms 960; the releases below should take 2400 and
        // 9600.
        EXPECT_NEAR (attackSamples, attack * rate / 1000.0, 2.0) << attack;
        // The first step stopped at 63 percent of the level. The envelope is brought almost all
        // the way up first, since the release target is 1/e of the full level and a lower start
        // would reach it too soon.
        step (level, level * 0.9999f, true);
        const int releaseSamples = step (0.0f, level * std::exp (-1.0f), false);
        EXPECT_NEAR (releaseSamples, release * rate / 1000.0, 2.0) << release;
    }
}

TEST (CompressorDetector, AutomaticReleaseFollowsPeakToRms)
{
    // A square wave has its peak equal to its RMS, so the automatic release is 20 ms whatever the
    // Release parameter says.
    auto releaseTime = [] (bool autoRelease) {
        Fixture f (64);
        f.dsp.windowSize = 100.0f;
        f.dsp.releaseMs = 5000.0f;
        f.dsp.autoRelease = autoRelease;
        f.dsp.prepare (rate, 64);
        auto square = [] (float a) { return [a] (int, int i) { return (i / 24) % 2 ? a : -a; }; };
        f.run ((int) rate / 2, square (0.5f));
        // The signal drops from 0.5 to 0.05, not to silence, so the time constant is reached when
        // 1/e of the 0.45 difference is left, at about 0.216.
        const float target = 0.05f + 0.45f * std::exp (-1.0f);
        int samples = 0;
        juce::AudioBuffer<float> block (2, 1);
        auto quiet = square (0.05f);
        // Single-sample blocks give the crossing to one sample, although the fixture was prepared
        // for 64. The limit of ten seconds ends the loop if the envelope never gets there.
        while (f.dsp.detectorEnvelope[0] > target && samples < (int) rate * 10)
        {
            block.setSample (0, 0, quiet (0, samples));
            block.setSample (1, 0, quiet (1, samples));
            f.dsp.processDsp (block);
            ++samples;
        }
        return samples * 1000.0 / rate;
    };
    EXPECT_GT (releaseTime (false), 4000.0);
    EXPECT_NEAR (releaseTime (true), 20.0 + 1.0, 3.0); // 20 ms plus half the 2 ms window
}

TEST (CompressorDetector, PeakDecaysByTheWindowFactor)
{
    Fixture f (1);
    f.dsp.windowSize = 100.0f;
    f.dsp.usePeak = true;
    f.dsp.prepare (rate, 1);
    juce::AudioBuffer<float> one (2, 1);
    one.setSample (0, 0, 1.0f);
    one.setSample (1, 0, 1.0f);
    f.dsp.processDsp (one);
    EXPECT_FLOAT_EQ (f.dsp.peakLevel[0], 1.0f);
    one.clear();
    one.setSample (0, 0, 0.0f);
    f.dsp.processDsp (one);
    // A window of 100 samples lowers the held peak by one hundredth per sample: 1 becomes 0.99
    // after one silent sample.
    EXPECT_NEAR (f.dsp.peakLevel[0], 0.99f, 1.0e-6f);
}

//==============================================================================
// The reported lookahead equals the measured delay of an impulse, in every routing, for block
// sizes up to longer than the delay line.
TEST (CompressorLookahead, ReportedLatencyEqualsMeasuredImpulseDelay)
{
    struct Case
    {
        float ms;
        int block;
        bool midSide;
        bool sidechain;
    };
    // The cases cover no delay, a 480-sample delay spread over many blocks of 64, and a length
    // that is not whole: 7.3 ms is 350.4 samples and counts as 350.
    for (auto c : { Case { 0.0f, 512, false, false }, Case { 10.0f, 512, false, false },
                    Case { 10.0f, 64, true, false }, Case { 7.3f, 256, true, true },
                    Case { 5.0f, 32768, false, false } })
    {
        Fixture f (c.block);
        f.dsp.lookaheadMs = c.ms;
        f.dsp.useMidSideMode = c.midSide;
        f.dsp.midCompBy = 0;
        f.dsp.sideCompBy = 1;
        f.dsp.sidechainOn = c.sidechain;
        const int channels = c.sidechain ? 4 : 2;
        // Settles with the channel count of the case, which settle() cannot do, so the sidechain
        // routing is already running when the impulse arrives.
        f.run ((int) rate, [] (int, int) { return 0.0f; }, channels);

        const int at = 1000;
        auto out = f.run (
            c.block > 4000 ? c.block * 2 : 8192,
            [&] (int ch, int i) { return ch < 2 && i == at ? (ch == 0 ? 0.5f : 0.25f) : 0.0f; },
            channels);
        const int expected = (int) (c.ms * rate / 1000.0);
        EXPECT_EQ (f.dsp.getLookaheadSamples(), expected);
        for (int ch = 0; ch < 2; ++ch)
        {
            int peakIndex = -1;
            float peak = 0;
            // The strict comparison keeps the first of equal peaks, so the index is the earliest
            // arrival.
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (std::abs (out.getSample (ch, i)) > peak)
                    peak = std::abs (out.getSample (ch, i)), peakIndex = i;
            EXPECT_EQ (peakIndex - at, expected) << "lookahead " << c.ms << " block " << c.block << " ch " << ch;
            EXPECT_NEAR (peak, ch == 0 ? 0.5f : 0.25f, 1.0e-4f);
        }
    }
}

TEST (CompressorLookahead, BypassKeepsTheReportedDelay)
{
    Fixture f (128);
    f.dsp.lookaheadMs = 2.0f;
    f.dsp.enabled = false;
    auto out = f.run (2048, [] (int, int i) { return i == 100 ? 1.0f : 0.0f; });
    // 2 ms is 96 samples. A disabled compressor still delays, so switching it off does not shift
    // the track against the latency reported to the host.
    EXPECT_FLOAT_EQ (out.getSample (0, 100 + 96), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 100 + 96), 1.0f);

    // With no lookahead there is nothing to delay, and the disabled processor returns the input
    // itself.
    Fixture g (128);
    g.dsp.enabled = false;
    auto same = g.run (512, sine (0.3f));
    auto in = sine (0.3f);
    for (int i = 0; i < 512; ++i)
        EXPECT_FLOAT_EQ (same.getSample (0, i), in (0, i));
}

//==============================================================================
TEST (CompressorMidSide, SidechainDrivesTheGainOfTheProgrammeNotItsAudio)
{
    Fixture f (256);
    f.dsp.useMidSideMode = true;
    f.dsp.midCompBy = 0;
    f.dsp.sideCompBy = 1;
    f.dsp.sidechainOn = true;
    f.dsp.thresholdDb = -30.0f;
    f.dsp.ratioValue = 1.0f;
    f.settle();

    // Quiet programme at 1 kHz on 1 and 2; a loud 200 Hz key on 3 and 4.
    auto programme = sine (0.05f, 1000.0f);
    auto key = sine (0.8f, 200.0f);
    auto out = f.run ((int) rate / 2, [&] (int ch, int i) { return ch < 2 ? programme (ch, i) : key (ch, i); }, 4);

    // The output is the programme, pulled down by the key's level, with no key audio in it.
    const int start = (int) rate / 4, len = (int) rate / 4;
    const float level = rms (out, 0, start, len);
    // The programme alone, near -29 dB RMS, is 1 dB over the threshold and would lose about that
    // much. Falling below half its level needs the key, which is around -5 dB.
    EXPECT_LT (level, 0.05f / std::sqrt (2.0f) * 0.5f);
    EXPECT_GT (level, 0.0f);
    // Correlate with the key: a programme-only output has (almost) none of it.
    double dotKey = 0, dotProg = 0;
    // The range holds 250 cycles of the programme and 50 of the key. Over whole cycles the two
    // sines cancel in the product, so a clear sum would mean that key audio had leaked into the
    // output.
    for (int i = start; i < start + len; ++i)
    {
        dotKey += out.getSample (0, i) * key (2, i);
        dotProg += out.getSample (0, i) * programme (0, i);
    }
    EXPECT_LT (std::abs (dotKey), std::abs (dotProg) * 0.05);
}

TEST (CompressorMidSide, SideLeftAloneByDefaultRouting)
{
    Fixture f (256);
    f.dsp.useMidSideMode = true;
    f.dsp.midCompBy = 0;
    // With 2 the side is left without gain reduction, unlike the 1 used in the sidechain test.
    f.dsp.sideCompBy = 2;
    f.dsp.thresholdDb = -40.0f;
    f.dsp.ratioValue = 1.0f;
    f.settle();
    // Pure side signal (L = -R): the mid detector hears nothing, the side passes at unity.
    auto out = f.run (8192, [] (int ch, int i) { float s = 0.5f * std::sin (0.05f * (float) i); return ch == 0 ? -s : s; });
    for (int i = 4000; i < 8192; i += 97)
        EXPECT_NEAR (out.getSample (1, i), 0.5f * std::sin (0.05f * (float) i), 1.0e-4f);
}

TEST (CompressorStereoLink, FullLinkGivesBothChannelsOneGain)
{
    Fixture f (256);
    f.dsp.stereoLink = 1.0f;
    f.dsp.thresholdDb = -30.0f;
    f.dsp.ratioValue = 0.75f;
    f.settle();
    f.run (4096, [] (int ch, int i) { return (ch == 0 ? 0.9f : 0.05f) * std::sin (0.1f * (float) i); });
    // The gains are those of the last block. Only the left channel is loud, so equal values mean
    // that the right one follows it.
    for (int i = 0; i < 256; ++i)
        EXPECT_FLOAT_EQ (f.dsp.gainPerSample[0][i], f.dsp.gainPerSample[1][i]);
    EXPECT_LT (f.dsp.gainPerSample[0][0], 0.9f);
}

//==============================================================================
TEST (CompressorMakeup, PostGainIsAppliedOnce)
{
    Fixture f (512);
    f.dsp.postGainDb = 6.0f;
    f.settle();
    auto out = f.run (4800, sine (0.1f));
    // The compressor is neutral, so the level ratio is the make-up alone; applied twice it would
    // read 12 dB. The run holds 100 whole cycles, which makes the RMS of the input exactly its
    // amplitude over the root of 2.
    EXPECT_NEAR (gainToDb (rms (out, 0) / (0.1f / std::sqrt (2.0f))), 6.0f, 0.05f);
    EXPECT_NEAR (gainToDb (rms (out, 1) / (0.1f / std::sqrt (2.0f))), 6.0f, 0.05f);
}

TEST (CompressorMakeup, AutoMakeupRestoresTheInputLevel)
{
    Fixture f (512);
    f.dsp.thresholdDb = -30.0f;
    f.dsp.ratioValue = 0.5f;
    f.dsp.autoMakeup = true;
    f.settle();
    // The sine is near -9 dB RMS, 21 over the threshold, and loses about 10.5 dB. Two seconds let
    // the automatic gain find that amount before the measured run.
    f.run ((int) rate * 2, sine (0.5f));
    auto out = f.run (4800, sine (0.5f));
    EXPECT_NEAR (rms (out, 0), 0.5f / std::sqrt (2.0f), 0.02f);
    EXPECT_NEAR (rms (out, 1), 0.5f / std::sqrt (2.0f), 0.02f);
}

//==============================================================================
TEST (CompressorShapers, CurvesAndMix)
{
    EXPECT_NEAR (CompressorDsp::softClip (0.5f), 0.6882f, 1.0e-4f);
    EXPECT_FLOAT_EQ (CompressorDsp::softClip (0.7f), 1.0f);
    EXPECT_FLOAT_EQ (CompressorDsp::softClip (-0.7f), -1.0f);
    EXPECT_NEAR (CompressorDsp::saturate (1.0f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (CompressorDsp::tanhSaturate (1.0f), 0.9640f, 1.0e-4f);

    Fixture f (64);
    f.dsp.softClipAmount = 0.5f;
    f.settle();
    auto out = f.run (64, [] (int, int) { return 0.5f; });
    // Half dry and half clipped: 0.25 + 0.3441 = 0.5941. The last sample of the block is read.
    EXPECT_NEAR (out.getSample (0, 63), 0.5f * 0.5f + 0.5f * 0.6882f, 1.0e-3f);
    EXPECT_NEAR (out.getSample (1, 63), 0.5f * 0.5f + 0.5f * 0.6882f, 1.0e-3f);
    EXPECT_GT (std::abs (f.dsp.shaperActivity), 0.0f);
}

//==============================================================================
// Feedback mode: the detector hears the signal after the previous sample's gain.
TEST (CompressorFeedback, WakesFromRestAndStaysBounded)
{
    struct Case
    {
        int mode;
        float preGainDb;
    };
    // Modes 1 and 3 raise levels, and in feedback the raised signal is what the detector hears
    // next, so these cases only ask that the loop stays finite and bounded.
    for (auto c : { Case { 0, 0.0f }, Case { 0, 20.0f }, Case { 3, 20.0f }, Case { 1, 20.0f }, Case { 2, 0.0f } })
    {
        Fixture f (256);
        f.dsp.feedbackOn = 1;
        f.dsp.compressorMode = c.mode;
        f.dsp.thresholdDb = -20.0f;
        f.dsp.ratioValue = 1.0f;
        f.dsp.preGainDb = c.preGainDb;
        // The silence matters here: in mode 2 it closes the gate, and the detector then hears a
        // signal already held down by that gate. The loud sine has to open it again.
        f.settle();
        auto out = f.run ((int) rate, sine (0.9f));
        for (int c2 = 0; c2 < 2; ++c2)
        {
            EXPECT_TRUE (std::isfinite (f.dsp.detectorEnvelope[c2])) << c.mode;
            EXPECT_LT (f.dsp.detectorEnvelope[c2], 1000.0f) << c.mode;
        }
        // Only the second half is measured, after the loop has left its starting transient.
        const float level = rms (out, 0, (int) rate / 2, (int) rate / 2);
        EXPECT_TRUE (std::isfinite (level));
        if (c.mode == 0)
        {
            // Compressing: the output ends well below the input but not silent (no stall).
            EXPECT_LT (level, 0.9f * dbToGain (c.preGainDb) / std::sqrt (2.0f) * 0.5f) << c.preGainDb;
            EXPECT_GT (level, 0.01f);
        }
        if (c.mode == 2)
        {
            EXPECT_GT (level, 0.3f); // loud signal above the threshold passes, the gate reopens
        }
    }
}

//==============================================================================
// NaN or infinity in, silence out, the detector resets and the next normal block is normal.
TEST (CompressorInvalidInput, SilenceThenRecovery)
{
    for (int mode : { 0, 1 })
        for (float bad : { std::nanf (""), std::numeric_limits<float>::infinity() })
        {
            // Built twice with the same settings and the same silence, so the two differ only in
            // the bad block that one of them receives.
            auto make = [&] {
                auto f = std::make_unique<Fixture> (256);
                f->dsp.compressorMode = mode;
                f->dsp.thresholdDb = -20.0f;
                f->dsp.ratioValue = 0.5f;
                f->dsp.lookaheadMs = 1.0f;
                f->settle();
                return f;
            };
            auto f = make();
            auto reference = make();
            auto signal = sine (0.3f);

            juce::AudioBuffer<float> block (2, 256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    block.setSample (ch, i, signal (ch, i));
            // One bad sample in one channel silences the whole block in both, including the good
            // samples before it.
            block.setSample (0, 100, bad);
            f->dsp.processDsp (block);
            EXPECT_TRUE (f->dsp.detectorWasReset);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (block.getSample (ch, i), 0.0f);
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_TRUE (std::isfinite (f->dsp.detectorEnvelope[c]));
                EXPECT_TRUE (std::isfinite (f->dsp.rmsSum[c]));
                EXPECT_TRUE (std::isfinite (f->dsp.peakLevel[c]));
            }

            // From rest, the damaged compressor and a fresh one give the same output.
            reference->dsp.resetDetector();
            auto out = f->run ((int) rate / 2, signal);
            auto expected = reference->run ((int) rate / 2, signal);
            EXPECT_FALSE (f->dsp.detectorWasReset);
            // Indices 0 and 37 lie inside the 48-sample lookahead, where the reference still gives
            // silence. Anything of the damaged block left in the delay line would come out there.
            for (int i = 0; i < out.getNumSamples(); i += 37)
                ASSERT_NEAR (out.getSample (0, i), expected.getSample (0, i), 1.0e-5f) << "mode " << mode << " at " << i;
            EXPECT_GT (rms (out, 0), 0.05f);
            EXPECT_LT (rms (out, 0), 1.0f);
        }
}

//==============================================================================
TEST (CompressorHistory, OneValuePerStepWhilePlaying)
{
    Fixture f (480);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (f.dsp.inputHistory[c].getNumReady(), 500);
    juce::Array<float> sink;
    sink.insertMultiple (0, 0.0f, 1000);
    // The queues start with 500 entries ready. They are emptied first, so the counts below are
    // only what the runs add.
    for (int c = 0; c < 2; ++c)
        for (auto* q : { &f.dsp.inputHistory[c], &f.dsp.outputHistory[c], &f.dsp.gainHistory[c] })
            q->writeToArray (&sink, 0);

    f.run (4800, sine (0.2f));
    EXPECT_EQ (f.dsp.inputHistory[0].getNumReady(), 0); // stopped: nothing
    f.dsp.playing = true;
    f.run (4800, sine (0.2f));
    EXPECT_EQ (f.dsp.inputHistory[0].getNumReady(), 20); // one per 240 samples at 200 per second
    EXPECT_EQ (f.dsp.gainHistory[1].getNumReady(), 20);

    f.dsp.historyRate = 1.0e6f; // faster than the sample rate: one per sample, no division by zero
    f.run (100, sine (0.2f));
    // The 20 entries from the run before are still in the queue, and 100 samples add 100 more.
    EXPECT_EQ (f.dsp.outputHistory[0].getNumReady(), 120);
}

// Listen: channels 1 and 2 carry the detector signal (after the stereo link), without the
// lookahead delay or the shapers.
TEST (CompressorListen, OutputIsTheUndelayedDetectorSignal)
{
    Fixture f (256);
    f.dsp.listenToDetector = true;
    f.dsp.stereoLink = 1.0f;
    f.dsp.lookaheadMs = 2.0f;
    f.dsp.tanhAmount = 1.0f;
    f.settle();
    auto in = [] (int ch, int i) { return (ch == 0 ? 0.4f : 0.1f) * std::sin (0.01f * (float) i); };
    auto out = f.run (1024, in);
    for (int i = 0; i < 1024; i += 11)
    {
        // Full link makes both detector channels the average, here 0.25 times the sine. A delay of
        // 96 samples or the full tanh shaping would each move the output away from it.
        const float mid = (in (0, i) + in (1, i)) * 0.5f;
        EXPECT_NEAR (out.getSample (0, i), mid, 1.0e-6f);
        EXPECT_NEAR (out.getSample (1, i), mid, 1.0e-6f);
    }
}
