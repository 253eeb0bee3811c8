/*
 * Drives a CompressorProcessor the way a host does: a test sets parameters, prepares the
 * processor, sends generated audio through processBlock and measures what comes out.
 * ProcessorFixture builds a fresh processor for each test but leaves preparation to the test,
 * since a setting such as the lookahead may have to come first. Parameter changes go through the
 * message loop and reach the DSP at the next block, so a test runs a block before it looks at
 * their effect. Other tests check names, defaults, saved scenes, bus layouts and what the
 * detector's displays receive.
 */
#include "effects/dynamics/Compressor.h"
#include "effects/EffectFactory.h"
#include "dsp/FFTGraphView.h"
#include "ui/WaveGeneratorUI.h"
#include "services/CustomPlayHead.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;

void pumpMessages() { testing_support::pumpMessages (30); }

// Takes the value in the parameter's own units, such as -30 for a threshold in dB, and converts it
// because updateValue() works on the 0..1 range. The message loop is pumped so that callbacks
// waiting on it have run before the test goes on.
void setParam (CompressorProcessor& c, int index, float valueInUnits)
{
    auto* p = c.param (index);
    p->updateValue (p->convertTo0to1 (valueInUnits), true, 0.0);
    pumpMessages();
}

// Members are destroyed in reverse order, so the processor goes before the play head it points to,
// and the platform goes last. Keep comp declared after both.
struct ProcessorFixture : public ::testing::Test
{
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<CompressorProcessor> comp;
    juce::MidiBuffer midi;

    void SetUp() override
    {
        // The processor is made through the EffectInstance wrapper, but held by its base type so
        // that tests can reach the compressor's own members.
        comp = std::make_unique<EffectInstance<CompressorProcessor>>();
        comp->setPlayHead (&playHead);
        pumpMessages();
    }

    void prepare (int block = 512)
    {
        comp->prepareToPlay (rate, block);
    }

    /** Runs numSamples of a generator through the full processing wrapper. */
    juce::AudioBuffer<float> run (int numSamples, std::function<float (int, int)> gen, int block = 512, int channels = 2)
    {
        // The generator's index starts at 0 in each call while the processor keeps its state, so
        // two calls with the same generator give the same input to a processor that has already
        // settled.
        juce::AudioBuffer<float> out (channels, numSamples), buffer (channels, block);
        for (int pos = 0; pos < numSamples; pos += block)
        {
            // The last block may be short: 48000 samples in blocks of 512 make 93 full blocks and
            // one of 384.
            const int n = std::min (block, numSamples - pos);
            buffer.setSize (channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, gen (ch, pos + i));
            // Processing is in place, so the buffer holds input before this call and output after
            // it; that is why it is refilled on each pass.
            comp->processBlock (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, pos, buffer, ch, 0, n);
        }
        return out;
    }
};

// The channel number is ignored, so both channels carry the same signal. An amplitude of 0 gives
// silence, which tests use to run a block just for its side effects.
std::function<float (int, int)> sine (float a)
{
    return [a] (int, int i) { return a * std::sin (0.05f * (float) i); };
}
} // namespace

TEST_F (ProcessorFixture, ConstructionGivesTheDocumentedParametersAndState)
{
    EXPECT_EQ (comp->getName(), "Compressor");
    EXPECT_EQ (comp->getPluginType(), 37);
    ASSERT_EQ (comp->getNumParams(), 23);
    EXPECT_EQ (comp->getNumRegisteredParams(), 23);

    const char* ids[] { "PreGain", "Threshold", "Ratio", "Attack", "Release", "Knee", "Lookahead", "Window",
                        "PostGain", "AutoMakeup", "Sidechain", "Mid Side Mode", "Stereo Link", "AutoRelease",
                        "Feedback Mode", "Use Peak", "Soft Clip", "Saturation", "TanH Saturation" };
    const char* names[] { "Pre", "Threshold", "Ratio", "Attack", "Release", "Knee", "Lookahead", "Window",
                          "Post", "Auto", "Sidechain", "Mid Side Mode", "Stereo Link", "Auto",
                          "Feedback", "Peak", "Soft Clip", "Saturation", "TanH Saturation" };
    // The loop compares indices 0 to 18; 20 to 22 are checked by name below.
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ (comp->param (i)->getParameterID(), juce::String (ids[i])) << i;
        EXPECT_EQ (comp->param (i)->getName (100), juce::String (names[i])) << i;
    }
    EXPECT_EQ (comp->param (20)->getName (100), "Freq");
    EXPECT_EQ (comp->param (21)->getName (100), "Res");
    EXPECT_EQ (comp->param (22)->getName (100), comp->mixParam.getName (100));

    struct Expect
    {
        int index;
        float value;
    };
    for (auto e : { Expect { 1, -15.0f }, Expect { 2, 0.5f }, Expect { 3, 1.0f }, Expect { 4, 10.0f },
                    Expect { 5, 0.5f }, Expect { 7, 256.0f }, Expect { 6, 0.0f } })
        EXPECT_NEAR (comp->valueOf (e.index), e.value, 1.0e-3f) << e.index;
    EXPECT_NEAR (comp->normalisedOf (22), 1.0f, 1.0e-6f);
    EXPECT_EQ (comp->sideCompBy, 2);
    EXPECT_EQ (comp->midCompBy, 0);
    EXPECT_FLOAT_EQ (comp->historyRate, 200.0f);
    // 500 values at 200 per second are 2.5 seconds of history, already in the queue before any
    // audio has run.
    EXPECT_EQ (comp->inputHistory[0].getNumReady(), 500);
    EXPECT_FALSE (comp->param (16)->isEnabled());
    EXPECT_FALSE (comp->param (18)->isEnabled());
    EXPECT_EQ (comp->param (7)->getLabel(), "Samp");
}

TEST_F (ProcessorFixture, FactoryBuildsTheCompressorByTypeNumber)
{
    // The factory hands over ownership, so the result goes straight into a unique_ptr; c below is
    // a borrowed view of the same object.
    std::unique_ptr<juce::AudioPluginInstance> made (InternalPlugin::CreatePluginInstance (37));
    ASSERT_NE (made, nullptr);
    auto* c = dynamic_cast<CompressorProcessor*> (made.get());
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getNumRegisteredParams(), 23);
    EXPECT_TRUE (EffectFactory::isAvailable (37));
}

// The knee is part of the sound, whether or not an editor or curve graph is showing.
TEST_F (ProcessorFixture, KneeTakesEffectWithoutAnyGraph)
{
    prepare();
    // Threshold -15, ratio 0.5, knee 0.5 (a 12 dB half-width): 1 dB above the threshold lies in
    // the knee, so the reduction is not the hard knee's 0.5 dB.
    const float level = std::pow (10.0f, -14.0f / 20.0f);
    // getGainTargetFor() takes a linear level and returns the reduction in dB. With a hard knee, 1
    // dB over at ratio 0.5 gives 0.5 dB.
    EXPECT_GT (std::abs (comp->getGainTargetFor (level) - 0.5f), 0.1f);
    const float soft = comp->getGainTargetFor (level);

    // The DSP takes its settings from the parameters at the start of each block.
    setParam (*comp, CompressorProcessor::kneeIndex, 0.0f);
    // A silent block is enough to carry the new knee into the DSP; without it the next line would
    // still read the soft knee's value.
    run (512, sine (0.0f));
    EXPECT_NEAR (comp->getGainTargetFor (level), 0.5f, 1.0e-3f);
    setParam (*comp, CompressorProcessor::kneeIndex, 0.5f);
    run (512, sine (0.0f));
    EXPECT_NEAR (comp->getGainTargetFor (level), soft, 1.0e-5f);
}

TEST_F (ProcessorFixture, ReportedLatencyEqualsTheMeasuredDelayOfAnImpulse)
{
    for (bool midSide : { false, true })
    {
        // The lookahead is set before prepare(), so the latency read afterwards includes it: 10 ms
        // at 48 kHz is 480 samples.
        setParam (*comp, CompressorProcessor::lookaheadIndex, 10.0f);
        comp->useMidSideMode = midSide;
        comp->sideCompBy = 1;
        prepare();
        EXPECT_EQ (comp->getLatencySamples(), 480);
        // One second of silence flushes the delay line and lets the gain settle, so that nothing
        // from the previous pass of the loop can be taken for the impulse.
        run ((int) rate, [] (int, int) { return 0.0f; });
        // The impulse should come out at 300 + 480 = 780, in the second block of 512, so the delay
        // is also tested across a block boundary.
        const int at = 300;
        auto out = run (4096, [&] (int, int i) { return i == at ? 0.5f : 0.0f; });
        // If the output is silent this stays at -1, the measured delay becomes -301, and the
        // comparison fails.
        int peakIndex = -1;
        float peak = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > peak)
                peak = std::abs (out.getSample (0, i)), peakIndex = i;
        EXPECT_EQ (peakIndex - at, comp->getLatencySamples()) << (midSide ? "mid/side" : "left/right");
    }
}

TEST_F (ProcessorFixture, InvalidInputGivesSilenceThenTheNextBlockIsNormal)
{
    prepare (256);
    setParam (*comp, CompressorProcessor::thresholdIndex, -30.0f);
    // One second lets the gain settle at the new threshold, so the capture that follows is a
    // steady level to compare with.
    run ((int) rate, sine (0.3f), 256);
    const auto before = run (4096, sine (0.3f), 256);

    // A single NaN in channel 1 is enough: the loop below expects channel 0, whose input was a
    // valid 0.3 throughout, to be exactly zero for the whole block.
    auto bad = run (
        256, [] (int ch, int i) { return ch == 1 && i == 17 ? std::numeric_limits<float>::quiet_NaN() : 0.3f; }, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (bad.getSample (0, i), 0.0f);

    // Half a second lets the detector and gain recover before the second capture.
    run ((int) rate / 2, sine (0.3f), 256);
    const auto after = run (4096, sine (0.3f), 256);
    float rmsBefore = 0, rmsAfter = 0;
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_TRUE (std::isfinite (after.getSample (0, i)));
        rmsBefore += before.getSample (0, i) * before.getSample (0, i);
        rmsAfter += after.getSample (0, i) * after.getSample (0, i);
    }
    // Both captures start at generator index 0 and have the same phase, so their RMS values can be
    // compared directly.
    EXPECT_NEAR (std::sqrt (rmsAfter / 4096), std::sqrt (rmsBefore / 4096), 0.01f);
    // Two silent captures would also agree, so this makes sure that sound has come back.
    EXPECT_GT (rmsAfter, 0.0f);
}

TEST_F (ProcessorFixture, BypassPassesTheBlockWithTheReportedDelay)
{
    prepare (128);
    comp->enabledParam.updateValue (0.0f, true, 0.0);
    auto out = run (1024, sine (0.4f), 128);
    auto in = sine (0.4f);
    // The lookahead is at its default of 0, so the expected delay is none and input and output are
    // compared index for index. A step of 7 does not divide the block of 128, so the samples
    // checked fall at varying places in the blocks.
    for (int i = 0; i < 1024; i += 7)
        ASSERT_FLOAT_EQ (out.getSample (0, i), in (0, i));
}

TEST_F (ProcessorFixture, AttackInMeasuresFollowsTheTempo)
{
    auto* attack = comp->param (CompressorProcessor::attackIndex);
    // The unit is changed before the value, so that 0.25 is read as a part of a bar and not as
    // milliseconds.
    attack->valueObject->units = "meas"; // as under a beat quantisation
    attack->valueObject->setValue (0.25f);
    attack->updateValue (attack->getValue(), true, 0.0);
    // The callback is called directly instead of waiting for the message loop.
    comp->parameterValueChanged (CompressorProcessor::attackIndex, attack->getValue());
    prepare();
    EXPECT_NEAR (comp->attackMs, 500.0f, 1.0e-3f); // a quarter of a 4/4 bar at 120 bpm
    // Each block takes the settings from the parameters again, so this shows that the tempo
    // conversion is repeated there and the raw 0.25 does not replace it.
    run (512, sine (0.0f));
    EXPECT_NEAR (comp->attackMs, 500.0f, 1.0e-3f); // and so does every block
    EXPECT_NEAR (comp->attackMs, 500.0f, 1.0e-3f);
}

TEST_F (ProcessorFixture, SceneRoundTripAndDefaults)
{
    comp->compressorMode = 3;
    comp->midCompBy = 1;
    comp->sideCompBy = 0;
    comp->useMidSideMode = true;
    juce::ValueTree state ("Compressor");
    comp->saveScene (state);

    EffectInstance<CompressorProcessor> other;
    // Cleared first, so that the flag found set afterwards must come from loadScene().
    other.curveNeedsRebuild = false;
    other.loadScene (state);
    EXPECT_EQ (other.compressorMode, 3);
    EXPECT_EQ (other.midCompBy, 1);
    EXPECT_EQ (other.sideCompBy, 0);
    EXPECT_TRUE (other.useMidSideMode);
    EXPECT_TRUE (other.curveNeedsRebuild);

    // A tree with no saved properties must reset what the first load left: the mode goes from 3
    // back to 0 and mid/side from on to off. Note that sideCompBy is 0 here, not the 2 of a newly
    // built processor.
    other.loadScene (juce::ValueTree ("Compressor"));
    EXPECT_EQ (other.compressorMode, 0);
    EXPECT_EQ (other.sideCompBy, 0);
    EXPECT_FALSE (other.useMidSideMode);
}

TEST_F (ProcessorFixture, BusLayouts)
{
    // The sidechain is the last argument but the second input bus, after the main input.
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out, juce::AudioChannelSet side) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.inputBuses.add (side);
        l.outputBuses.add (out);
        return l;
    };
    const auto stereo = juce::AudioChannelSet::stereo(), mono = juce::AudioChannelSet::mono();
    EXPECT_TRUE (comp->isBusesLayoutSupported (layout (stereo, stereo, mono)));
    EXPECT_FALSE (comp->isBusesLayoutSupported (layout (mono, stereo, stereo)));
    EXPECT_TRUE (comp->isBusesLayoutSupported (layout (juce::AudioChannelSet::discreteChannels (4),
                                                       juce::AudioChannelSet::discreteChannels (4), stereo)));
    EXPECT_FALSE (comp->isBusesLayoutSupported ({}));
}

// The detector equaliser shapes what the detector hears, not the audio: a low-pass at 200 Hz
// keeps a loud 10 kHz tone from pulling the gain down; switched off, the tone is compressed.
TEST_F (ProcessorFixture, DetectorEqualiserFiltersTheDetectorOnly)
{
    EXPECT_FLOAT_EQ (comp->detectorFilter.getControlParameter (5)->getValue(), 0.0f); // LFO held still
    EXPECT_FALSE (comp->detectorFilter.getLoadDefaultPreset());
    EXPECT_FLOAT_EQ (comp->normalisedOf (CompressorProcessor::detectorEnabledIndex), 1.0f);

    prepare (256);
    setParam (*comp, CompressorProcessor::thresholdIndex, -30.0f);
    // A ratio of 1 takes away the whole excess over the threshold, so a compressed tone is held at
    // -30 dB.
    setParam (*comp, CompressorProcessor::ratioIndex, 1.0f);
    setParam (*comp, CompressorProcessor::detectorFreqIndex, 200.0f);
    auto tone = [] (int, int i) { return 0.5f * std::sin (juce::MathConstants<float>::twoPi * 10000.0f * (float) i / 48000.0f); };
    // The first second is thrown away while the gain settles. The 4800 samples measured hold
    // exactly 1000 cycles of the 10 kHz tone, so no partial cycle disturbs the RMS.
    auto level = [&] {
        run ((int) rate, tone, 256);
        auto out = run (4800, tone, 256);
        double s = 0;
        for (int i = 0; i < 4800; ++i)
            s += out.getSample (0, i) * out.getSample (0, i);
        return std::sqrt (s / 4800);
    };
    const double filtered = level();
    comp->param (CompressorProcessor::detectorEnabledIndex)->updateValue (0.0f, true, 0.0);
    pumpMessages();
    const double plain = level();
    EXPECT_GT (filtered, 0.2);         // close to the input's 0.35 RMS
    EXPECT_LT (plain, filtered * 0.5); // about 0.03 RMS (held at -30 dB)
}

TEST_F (ProcessorFixture, PreparationKeepsTheSidechainBus)
{
    ASSERT_EQ (comp->getBusCount (true), 2);
    EXPECT_TRUE (comp->getBus (true, 1)->isEnabled());
    prepare();
    EXPECT_TRUE (comp->getBus (true, 1)->isEnabled());
    // Two channels of main input and two of sidechain.
    EXPECT_EQ (comp->getTotalNumInputChannels(), 4);
    EXPECT_EQ (comp->getBus (true, 1)->getName(), "Sidechain");
}

// Moving one of the compressor's controls marks its preset changed, as it does for every effect.
TEST_F (ProcessorFixture, AControlChangeMarksThePresetChanged)
{
    prepare();
    // Cleared after preparation, so that the parameter change below is what sets the mark.
    comp->setDirty (false);
    ASSERT_FALSE (comp->isDirty());
    auto* threshold = comp->getParameters()[CompressorProcessor::thresholdIndex];
    threshold->setValueNotifyingHost (0.25f);
    pumpMessages();
    EXPECT_TRUE (comp->isDirty());
}

TEST_F (ProcessorFixture, DetectorDisplaysAreFedOnlyWhileAnEditorShowsThemAndNeverChangeTheSound)
{
    prepare (512);
    // These references point into the current processor and dangle once comp is replaced below;
    // from there on the code goes through comp again.
    auto& analyser = comp->detectorFilter.analyser;
    auto& wave = comp->detectorFilter.lfo.waveGenerator;
    // A fixed function of channel and index, so both processors get identical input and their
    // outputs can be compared for exact equality.
    auto noise = [] (int ch, int i) { return 0.3f * std::sin (0.37f * (float) i + (float) ch) * std::sin (0.011f * (float) i); };

    // Nothing shows them: the spectrum and the wave get no values.
    const int waveBefore = wave.graphQueue.getNumReady();
    const auto hidden = run (48000, noise);
    EXPECT_EQ (analyser.sampleQueue.getNumReady(), 0);
    EXPECT_EQ (wave.graphQueue.getNumReady(), waveBefore);

    // A fresh compressor with both views open: they are fed, and the output is the same.
    comp = std::make_unique<EffectInstance<CompressorProcessor>>();
    comp->setPlayHead (&playHead);
    pumpMessages();
    prepare (512);
    {
        FFTGraphView spectrum (&comp->detectorFilter.analyser);
        WaveGeneratorGraph graph (&comp->detectorFilter.lfo.waveGenerator);
        // Read once both views exist, so the comparison below counts what run() adds and nothing
        // queued while they were being built.
        const int ready = comp->detectorFilter.lfo.waveGenerator.graphQueue.getNumReady();
        const auto shown = run (48000, noise);
        EXPECT_GT (comp->detectorFilter.analyser.sampleQueue.getNumReady(), 0);
        EXPECT_GT (comp->detectorFilter.lfo.waveGenerator.graphQueue.getNumReady(), ready);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 48000; ++i)
                ASSERT_EQ (shown.getSample (ch, i), hidden.getSample (ch, i)) << ch << " " << i;
    }
    // The views have gone out of scope, and each must have taken itself off its count; a count
    // left above zero would keep the queue being fed with nobody reading it.
    EXPECT_EQ (comp->detectorFilter.analyser.openViews.load(), 0);
    EXPECT_EQ (comp->detectorFilter.lfo.waveGenerator.openGraphs.load(), 0);
}
