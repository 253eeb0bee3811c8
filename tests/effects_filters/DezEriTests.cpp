/*
 * Feeds noise at chosen levels to the DezEri effect, in which an envelope follower moves the
 * settings of an inner auto filter and the mix. Noise below the threshold leaves the settings at
 * their base and louder noise moves them by the amounts set. The result is judged from the
 * spectrum of the last output samples, from the parameters' current values or from the running
 * filter. Other tests cover the defaults, the two envelope modes, MIDI control and how a scene is
 * saved and loaded.
 */
#include "effects/filters/DezEri.h"

#include "support/LoadSaveWait.h"
#include "support/MessageLoop.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testing_support::pumpMessages;

class DezEriTest : public ::testing::Test
{
protected:
    using P = DezEriProcessor;

    // Some tests call this again inside their loop to give each case a fresh effect. It replaces
    // fx alone: the kept output, the noise generator and the write position carry on.
    void SetUp() override
    {
        fx = std::make_unique<EffectInstance<DezEriProcessor>>();
        fx->sharedData->setProcessingSpec (48000.0, 512);
        fx->sharedData->playHead.position = CustomPlayHead::initialPosition();
        fx->setPlayHead (&fx->sharedData->playHead);
        fx->prepareToPlay (48000.0, 512);
        pumpMessages();
    }

    void TearDown() override
    {
        pumpMessages();
        fx.reset();
    }

    MidiParam& param (int i) { return *fx->param (i); }
    // Takes a value in the parameter's own units and converts it, because updateValue works in
    // 0..1.
    void setUnits (int i, float v) { param (i).updateValue (param (i).convertTo0to1 (v), false, 0); }

    /** Blocks of noise at an RMS level in dB; the output of the last 4096 samples is kept. */
    void noise (float db, int blocks)
    {
        // Uniform noise between -A and A has an RMS of A / sqrt (3), so the peak is the wanted RMS
        // times sqrt (3). At -12 dB that is 0.251 * 1.732 = 0.435.
        const float amplitude = juce::Decibels::decibelsToGain (db) * std::sqrt (3.0f);
        juce::AudioBuffer<float> b (2, 512);
        for (int k = 0; k < blocks; ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
            fx->processBlock (b, midi);
            // The left channel goes into a ring. After a write, tailPos modulo the size points at
            // the oldest sample. Eight blocks fill the ring, so shorter runs leave older output in
            // it.
            for (int i = 0; i < 512; ++i)
                tail[(size_t) (tailPos++ % tail.size())] = b.getSample (0, i);
        }
    }

    /** The share of the last 4096 output samples' energy above 5 kHz (from their spectrum). */
    double highShare()
    {
        juce::dsp::FFT fft (12);
        // Order 12 means 4096 points, and the frequency-only transform needs an array of twice
        // that size to work in.
        std::vector<float> data (8192, 0.0f);
        for (size_t i = 0; i < 4096; ++i)
        {
            // A Hann window fades both ends to zero, so the cut edges of the stretch do not spread
            // energy across the spectrum and blur the share. Reading begins at the oldest sample,
            // which keeps the signal in order.
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / 4096.0);
            data[i] = (float) (tail[(tailPos + i) % tail.size()] * window);
        }
        fft.performFrequencyOnlyForwardTransform (data.data());
        double all = 0.0, high = 0.0;
        // Bin 0, the constant part, is left out. Bins are 11.72 Hz apart, so those from 427
        // upwards count as high.
        for (int bin = 1; bin < 2048; ++bin)
        {
            const double e = (double) data[(size_t) bin] * data[(size_t) bin];
            all += e;
            if (bin * 48000.0 / 4096.0 > 5000.0)
                high += e;
        }
        // Complete silence gives 0 instead of a division by zero.
        return all > 0.0 ? high / all : 0.0;
    }

    testing_support::TestPlatform platform;
    std::unique_ptr<DezEriProcessor> fx;
    juce::MidiBuffer midi;
    juce::Random random { 77 };
    std::vector<float> tail = std::vector<float> (4096, 0.0f);
    // Counts all samples written and is never reset; readers reduce it modulo the ring's size.
    size_t tailPos = 0;
};
} // namespace

TEST_F (DezEriTest, ANewEffectHasItsParametersAndDefaults)
{
    const char* names[] = { "Mix", "Track Mode", "Threshold", "A", "D", "S", "R", "Attack Slope", "Release Slope",
                            "Mix Mod", "Freq Mod", "Res Mod", "LFO F Mod", "LFO Amp Mod", "Freq", "Res", "LFO Freq",
                            "LFO %", "Warp", "Phase" };
    const char* ids[] = { "Mix", "Mode", "Threshold", "Attack", "Decay", "Sustain", "Release", "Attack Slope", "Release Slope",
                          "Mix Mod", "Freq Mod", "Res Mod", "LFO F Mod", "LFO Amp Mod", "Base", "Res", "Freq", "Amp", "Skew", "Phase" };
    ASSERT_EQ (fx->getNumParams(), (int) P::numParameters);
    for (int i = 0; i < P::numParameters; ++i)
    {
        EXPECT_EQ (param (i).getParameterID(), ids[i]) << i;
        // For entries 3 to 6 just the ID is checked, not the displayed name.
        if (i < 3 || i > 6)
            EXPECT_EQ (param (i).getName (30), names[i]) << i;
    }
    EXPECT_EQ (fx->getName(), "DezEri");
    EXPECT_EQ (fx->getPluginType(), 20);
    // The effect starts switched off while its inner filter is switched on, so the effect's own
    // switch is the one that decides.
    EXPECT_EQ (fx->enabledParam.getCurrentValue(), 0.0f);
    EXPECT_EQ (fx->autoFilter.enabledParam.getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (param (P::mixIndex).getCurrentValue(), 100.0f);
    EXPECT_FLOAT_EQ (param (P::mixModIndex).getCurrentValue(), 50.0f);
    EXPECT_FLOAT_EQ (param (P::freqModIndex).getCurrentValue(), 50.0f);
    for (int i : { (int) P::resModIndex, (int) P::lfoFreqModIndex, (int) P::lfoAmpModIndex })
        EXPECT_FLOAT_EQ (param (i).getCurrentValue(), 0.0f) << i;
    // The amounts run from -100 to 100 %, so position 0.5 is 0 %. That is the host's default even
    // for Mix Mod and Freq Mod, which start at 50 %.
    for (int i = P::mixModIndex; i <= P::lfoAmpModIndex; ++i)
        EXPECT_FLOAT_EQ (param (i).getDefaultValue(), 0.5f) << "host default at 0 %";
    // A new effect is in Track Mode, where the envelope has no decay stage, so Decay and Sustain
    // are disabled.
    EXPECT_FALSE (param (P::decayIndex).isEnabled());
    EXPECT_FALSE (param (P::sustainIndex).isEnabled());
    EXPECT_FALSE (fx->follower.envelope.useDecay.load());
}

TEST_F (DezEriTest, ModeSwitchesTheEnvelopeAndNamesItself)
{
    const struct
    {
        float value;
        const char* name;
        // Switching on, off and on again shows that the mode can be entered a second time as well
        // as left.
        bool decay;
    } cases[] = { { 1.0f, "Trigger Mode", true }, { 0.0f, "Track Mode", false }, { 1.0f, "Trigger Mode", true } };
    for (const auto& c : cases)
    {
        param (P::modeIndex).updateValue (c.value, true, 0);
        pumpMessages();
        EXPECT_EQ (param (P::modeIndex).getName (30), c.name);
        EXPECT_EQ (param (P::decayIndex).isEnabled(), c.decay);
        EXPECT_EQ (param (P::sustainIndex).isEnabled(), c.decay);
        EXPECT_EQ (fx->follower.envelope.useDecay.load(), c.decay);
    }
}

TEST_F (DezEriTest, TheCutoffFollowsABurst)
{
    // The LFO still, the cutoff at a base; a burst of noise above the threshold between two
    // quiet stretches below it. The share of the output's spectrum above 5 kHz shows where the
    // cutoff sits.
    const struct
    {
        float freqMod, baseHz;
        bool highWhileQuiet, highInBurst;
    } cases[] = {
        { 100.0f, 300.0f, false, true },
        { 50.0f, 1000.0f, false, true },
        { -100.0f, 15000.0f, true, false },
        { 0.0f, 300.0f, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.freqMod);
        // Begins each case with a new effect, so no envelope or filter state from the case before
        // remains.
        SetUp();
        setUnits (P::lfoAmpIndex, 0.0f);
        setUnits (P::baseIndex, c.baseHz);
        setUnits (P::freqModIndex, c.freqMod);
        setUnits (P::thresholdIndex, -40.0f);
        pumpMessages();

        // The two limits lie far apart, so a share between them fails either way instead of
        // passing by chance. Noise that came through unfiltered would have about 0.79 of its
        // energy above 5 kHz.
        const auto isHigh = [] (double share) { return share > 0.2; };
        const auto isLow = [] (double share) { return share < 0.02; };

        // 50 blocks are 25600 samples, far more than the 4096 kept, so each reading comes wholly
        // from the end of its own stretch. -70 dB is below the -40 dB threshold and -12 dB is
        // above it.
        noise (-70.0f, 50);
        const double before = highShare();
        noise (-12.0f, 50);
        const double during = highShare();
        const float cutoffDuring = fx->autoFilter.getAppliedCutoff();
        noise (-70.0f, 50);
        const double after = highShare();

        EXPECT_TRUE (c.highWhileQuiet ? isHigh (before) : isLow (before)) << before;
        EXPECT_TRUE (c.highInBurst ? isHigh (during) : isLow (during)) << during;
        EXPECT_TRUE (c.highWhileQuiet ? isHigh (after) : isLow (after)) << after;
        EXPECT_NEAR (fx->getEnvelopeLevel(), 0.0f, 1e-6);
        // With a positive amount the burst has to lift the cutoff well clear of its base, for
        // example from 300 Hz to over 1200 Hz.
        if (c.freqMod > 0.0f)
            EXPECT_GT (cutoffDuring, 4.0f * c.baseHz);
    }
}

TEST_F (DezEriTest, TheEnvelopeMovesEachTargetFromItsBase)
{
    // Each target and its amount: a full envelope moves the normalised value by the amount,
    // limited to 0..1, and silence brings it back; hosts keep seeing the base.
    const struct
    {
        int target, amount;
        float amountPercent;
    } cases[] = {
        { P::resIndex, P::resModIndex, 30.0f },
        { P::resIndex, P::resModIndex, -100.0f },
        { P::lfoFreqIndex, P::lfoFreqModIndex, 25.0f },
        { P::lfoAmpIndex, P::lfoAmpModIndex, -40.0f },
        { P::mixIndex, P::mixModIndex, -50.0f },
        { P::mixIndex, P::mixModIndex, 50.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        SCOPED_TRACE (c.amountPercent);
        SetUp();
        setUnits (c.amount, c.amountPercent);
        noise (-70.0f, 4);
        // The base is read after a quiet stretch, when the envelope adds nothing.
        const float base = param (c.target).getValue();

        noise (-12.0f, 10); // the 50 ms ramp has run
        // Mix shows the limit at work: from its base of 1.0 an amount of 50 % would give 1.5 and
        // is held at 1.0, while -50 % gives 0.5.
        const float expected = juce::jlimit (0.0f, 1.0f, base + c.amountPercent / 100.0f);
        // getCurrentValue() includes the modulation, while getValue() on the next line is the base
        // that a host sees. The two must stay apart, or automation would record the envelope's
        // movement.
        EXPECT_NEAR (param (c.target).convertTo0to1 (param (c.target).getCurrentValue()), expected, 2e-3);
        EXPECT_NEAR (param (c.target).getValue(), base, 1e-6);

        noise (-70.0f, 20);
        EXPECT_NEAR (param (c.target).convertTo0to1 (param (c.target).getCurrentValue()), base, 2e-3);
    }
}

TEST_F (DezEriTest, ResonanceAndLfoRateModulationReachTheFilter)
{
    setUnits (P::resModIndex, 100.0f);
    setUnits (P::lfoFreqModIndex, 100.0f);
    noise (-70.0f, 4);
    ASSERT_NE (fx->autoFilter.getRunningFilter(), nullptr);
    // Slot 2 of the running filter is its Q. The quiet value is kept and checked to lie between
    // 0.5 and 2, so that reaching 16 is a real change.
    const double qQuiet = fx->autoFilter.getRunningFilter()->getParam (2);
    // The phase step of the oscillator grows with its rate, which makes it a direct measure of the
    // LFO speed in use.
    const float rateQuiet = fx->autoFilter.lfo.waveGenerator.angleDelta;

    noise (-12.0f, 10);
    EXPECT_NEAR (fx->autoFilter.getRunningFilter()->getParam (2), 16.0, 1e-3); // Res at the top: 2^(8 - 4)
    EXPECT_GT (qQuiet, 0.5);
    EXPECT_LT (qQuiet, 2.0);
    EXPECT_GT (fx->autoFilter.lfo.waveGenerator.angleDelta, rateQuiet * 5.0f); // LFO Freq at the top (10 Hz)
}

TEST_F (DezEriTest, ALearntMidiToggleFlipsOncePerMessage)
{
    MidiMessageParsed m;
    m.message = juce::MidiMessage::controllerEvent (1, 20, 0);
    // The mode parameter is bound to controller 20 on channel 1, the one sent below.
    param (P::modeIndex).mapMidiCommand (m);

    juce::AudioBuffer<float> b (2, 512);
    for (int k = 0; k < 4; ++k)
    {
        b.clear();
        juce::MidiBuffer events;
        // The same value, 127, is sent each time with no 0 in between, so the switch has to flip
        // on each message and not follow the value: 1 after the first, 0 after the second. The
        // buffer is new in each round, so a block carries exactly one message.
        events.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 10);
        fx->processBlock (b, events);
        EXPECT_EQ (param (P::modeIndex).getCurrentValue(), k % 2 == 0 ? 1.0f : 0.0f) << "message " << k;
    }
}

TEST_F (DezEriTest, SceneHoldsTheFilterAndTheFollower)
{
    juce::ValueTree scene ("scene");
    fx->autoFilter.filterType = 4;
    fx->saveScene (scene);
    // Saved twice into the same tree on purpose: the second save must replace the two child nodes,
    // not add two more.
    fx->saveScene (scene);
    EXPECT_EQ (scene.getNumChildren(), 2);
    EXPECT_TRUE (scene.getChildWithName (fx->autoFilter.getPlugID()).isValid());
    EXPECT_TRUE (scene.getChildWithName (fx->follower.getPlugID()).isValid());
    EXPECT_EQ (fx->getLatencySamples(), 0);
}

// A state's own parameters are restored before its scene: where the scene holds the follower's
// threshold, which the follower applies later on its own load-save thread, the threshold keeps
// the restored value throughout; only a scene without it starts the threshold at -40 dB.
TEST_F (DezEriTest, ASceneLoadStartsTheThresholdAtMinus40OnlyWithoutTheFollowersOwn)
{
    setUnits (P::thresholdIndex, -20.0f);
    juce::ValueTree saved ("scene");
    fx->saveScene (saved);
    // A deep copy, so that taking the follower's node out leaves the first scene complete.
    juce::ValueTree withoutFollower = saved.createCopy();
    withoutFollower.removeChild (withoutFollower.getChildWithName (fx->follower.getPlugID()), nullptr);

    const struct
    {
        const char* scene;
        juce::ValueTree tree;
        float threshold;
    } cases[] = {
        { "with the follower's state", saved, -20.0f },
        { "without the follower's state", withoutFollower, -40.0f },
    };
    for (const auto& c : cases)
    {
        // Puts the threshold back to the value that a restored state would have left, since the
        // case before may have changed it.
        setUnits (P::thresholdIndex, -20.0f);
        fx->loadScene (c.tree);
        EXPECT_FLOAT_EQ (param (P::thresholdIndex).getCurrentValue(), c.threshold) << c.scene << ", right after the load";
        // The second check means something only once the follower's own load has finished, so the
        // test stops here if the wait fails.
        ASSERT_TRUE (testing_support::waitForEveryLoadSave());
        EXPECT_FLOAT_EQ (param (P::thresholdIndex).getCurrentValue(), c.threshold) << c.scene << ", once the follower's load has ended";
    }
}
