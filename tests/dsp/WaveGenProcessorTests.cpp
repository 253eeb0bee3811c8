#include "dsp/WaveGenProcessor.h"

#include "framework/EffectInstance.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double twoPi = 6.283185307179586;

class LfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lfo = std::make_unique<EffectInstance<WaveGenProcessor>>();
        shared().setProcessingSpec (48000.0, 512);
        position() = CustomPlayHead::initialPosition();
        position().setIsPlaying (false);
        lfo->setPlayHead (&shared().playHead);
        lfo->prepareToPlay (48000.0, 512);
    }

    MySharedData& shared() { return *lfo->sharedData; }
    juce::AudioPlayHead::PositionInfo& position() { return shared().playHead.position; }
    ParameterValueObject& rate() { return *lfo->getControlParameter (0)->getValueObject(); }

    double rateInHz()
    {
        lfo->calculateAngleDelta();
        return lfo->waveGenerator.angleDelta * 48000.0 / twoPi;
    }

    testing_support::TestPlatform platform;
    std::unique_ptr<WaveGenProcessor> lfo;
};
} // namespace

TEST_F (LfoTest, ParametersInIndexOrder)
{
    const char* names[] = { "Freq", "Amp", "Skew", "Phase", "Tone", "Tone Depth", "Pitch Offset" };
    ASSERT_EQ (lfo->getNumParams(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (lfo->getControlParameter (i)->getName (20), names[i]);
    EXPECT_EQ (lfo->getControlParameter (0)->getLabel(), "Hz");
    EXPECT_FLOAT_EQ (lfo->getControlParameter (0)->getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (lfo->getControlParameter (1)->getCurrentValue(), 100.0f);
    EXPECT_FLOAT_EQ (lfo->getControlParameter (5)->getCurrentValue(), 4.0f);
    EXPECT_EQ (lfo->getName(), "LFO");
}

TEST_F (LfoTest, RateInEachUnit)
{
    struct Case
    {
        const char* units;
        float value;
        int numerator; // 0: the position carries no time signature
        double expectedHz;
    };
    const Case cases[] = {
        { "Hz", 1.0f, 4, 1.0 },
        { "Hz", 7.5f, 4, 7.5 },
        { "meas", 0.5f, 4, 1.0 }, // 120 bpm, 4/4: half a measure per cycle
        { "meas", 0.5f, 0, 1.0 }, // no signature counts as four beats
        { "meas", 0.5f, 3, 4.0 / 3.0 },
        { "meas", 0.25f, 4, 2.0 },
        { "meas", 0.0f, 4, 1.0 / 256.0 },
        { "sec", 2.0f, 4, 0.5 },
        { "ms", 250.0f, 4, 4.0 },
        { "semis", 0.0f, 4, 261.6255653 },
        { "semis", 12.0f, 4, 523.2511306 },
    };
    for (const auto& c : cases)
    {
        position().setBpm (120.0);
        if (c.numerator == 0)
            position().setTimeSignature ({});
        else
            position().setTimeSignature (juce::AudioPlayHead::TimeSignature { c.numerator, 4 });

        const juce::String units (c.units);
        if (units == "meas")
            rate().setBeatQuant (BeatQuantizations::magnitude);
        else if (units == "semis")
            rate().setPitchQuant (MusicalScales::semis);
        else
        {
            rate().setBeatQuant (BeatQuantizations::none);
            rate().setPitchQuant (MusicalScales::none);
            rate().setUnits (units);
        }
        rate().setValue (c.value);
        ASSERT_EQ (lfo->getControlParameter (0)->getLabel(), units);
        EXPECT_NEAR (rateInHz(), c.expectedHz, c.expectedHz * 1e-4) << c.units << " " << c.value << " " << c.numerator;
    }
}

// The rate lookup runs on the audio thread: units it cannot read count as half a measure and
// are left as they are (no String or state write there).
TEST_F (LfoTest, UnreadableUnitsCountAsHalfAMeasureWithoutBeingRewritten)
{
    position().setBpm (120.0);
    position().setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    rate().setBeatQuant (BeatQuantizations::none);
    rate().setPitchQuant (MusicalScales::none);
    rate().setUnits ("furlongs");
    const auto before = lfo->getControlParameter (0)->paramState.createCopy();

    EXPECT_NEAR (rateInHz(), 1.0, 1.0e-4);
    EXPECT_EQ (lfo->getControlParameter (0)->getLabel(), "furlongs");
    EXPECT_TRUE (lfo->getControlParameter (0)->paramState.isEquivalentTo (before));
}

TEST_F (LfoTest, MeasuresFollowTheTempo)
{
    rate().setBeatQuant (BeatQuantizations::magnitude);
    rate().setValue (1.0f); // one cycle per measure
    position().setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    for (double bpm : { 60.0, 90.0, 120.0, 174.0 })
    {
        position().setBpm (bpm);
        EXPECT_NEAR (rateInHz(), bpm / 240.0, 1e-5) << bpm;
    }
    position().setBpm (0.0); // a tempo of 0 counts as 120
    EXPECT_NEAR (rateInHz(), 0.5, 1e-5);
}

TEST_F (LfoTest, OneHertzSineHasAPeriodOf48000Samples)
{
    // Freq 1 Hz, sine, 48 kHz: both channels carry the sine at -3 dB times Amp.
    std::vector<float> left;
    for (int block = 0; block < 300; ++block)
    {
        lfo->processInternal (512);
        for (int i = 0; i < 512; ++i)
            left.push_back (lfo->outputBuffer.getSample (0, i));
        ASSERT_EQ (lfo->outputBuffer.getSample (1, 100), lfo->outputBuffer.getSample (0, 100));
    }
    std::vector<double> upward;
    for (size_t i = 1; i < left.size(); ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            upward.push_back ((double) i);
    ASSERT_GE (upward.size(), 3u);
    for (size_t i = 1; i < upward.size(); ++i)
        EXPECT_NEAR (upward[i] - upward[i - 1], 48000.0, 48.0); // the phase runs in float

    float peak = 0.0f;
    for (size_t i = 48000; i < left.size(); ++i)
        peak = std::max (peak, std::abs (left[i]));
    EXPECT_NEAR (peak, std::pow (10.0f, -3.0f / 20.0f), 2e-3f);
}

TEST_F (LfoTest, AmpChangeFadesAcrossTheBlock)
{
    lfo->processInternal (512);
    lfo->getControlParameter (1)->getValueObject()->setValue (0.0f);
    lfo->processInternal (512);
    const auto& b = lfo->outputBuffer;
    // The gain goes linearly from 1 to 0 across this block.
    const float first = std::abs (b.getSample (0, 0)), last = std::abs (b.getSample (0, 511));
    EXPECT_LT (last, 0.01f);
    EXPECT_GT (first + 1e-6f, last);
    lfo->processInternal (512);
    EXPECT_EQ (lfo->outputBuffer.getMagnitude (0, 512), 0.0f);
}

TEST_F (LfoTest, ReSyncsToTheHostBarWhenPlayStarts)
{
    // A quarter measure at 120 bpm in 4/4 is 2 Hz; transport starting at ppq 2.5 puts the
    // phase 12000 samples into the bar's cycles: half a cycle, pi.
    rate().setBeatQuant (BeatQuantizations::magnitude);
    rate().setValue (0.25f);
    position().setBpm (120.0);
    position().setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    lfo->calculateAngleDelta();
    ASSERT_NEAR (lfo->waveGenerator.angleDelta * 48000.0 / twoPi, 2.0, 1e-4);

    lfo->waveGenerator.angle = 0.0f;
    position().setPpqPosition (2.5);
    position().setIsPlaying (true);
    lfo->syncToPlayCurrentPosition (position());
    EXPECT_NEAR (lfo->waveGenerator.angle, juce::MathConstants<float>::pi, 1e-3);

    // Stopped transport, or a rate in Hz, does not move the phase.
    const float before = lfo->waveGenerator.angle;
    position().setIsPlaying (false);
    lfo->syncToPlayCurrentPosition (position());
    EXPECT_EQ (lfo->waveGenerator.angle, before);

    // A target more than 15000 samples ahead is approached by 15000 samples only.
    lfo->waveGenerator.angle = 0.0f;
    position().setIsPlaying (true);
    position().setPpqPosition (3.9); // 0.9 of a cycle ahead: 21600 samples
    lfo->syncToPlayCurrentPosition (position());
    EXPECT_NEAR (lfo->waveGenerator.angle, std::fmod (15000.0 * 2.0 * twoPi / 48000.0, twoPi), 1e-2);

    // The processing loop re-syncs on the block in which play starts.
    position().setIsPlaying (false);
    lfo->processInternal (512);
    position().setPpqPosition (2.5);
    position().setIsPlaying (true);
    lfo->waveGenerator.angle = 0.0f;
    lfo->processInternal (1);
    EXPECT_NEAR (lfo->waveGenerator.angle, juce::MathConstants<float>::pi, 2e-3);

    // A tempo of 0 leaves the phase finite.
    position().setBpm (0.0);
    lfo->syncToPlayCurrentPosition (position());
    EXPECT_TRUE (std::isfinite (lfo->waveGenerator.angle));
}

TEST_F (LfoTest, NoPlayHeadStaysSilent)
{
    EffectInstance<WaveGenProcessor> lone;
    lone.prepareToPlay (48000.0, 512);
    lone.processInternal (512);
    EXPECT_EQ (lone.outputBuffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (lone.waveGenerator.angleDelta, 0.0f);
}

// What a save writes is what the generator has once the audio thread has taken what waits: a
// setting moved follows its parameter, a loaded scene stands until a parameter moves away from
// the value it was loaded with, and comes back when the parameter does.
TEST_F (LfoTest, TheSavedSceneIsTheOneTheGeneratorTakes)
{
    const auto set = [this] (int index, float value) {
        auto* p = lfo->getControlParameter (index);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    const auto load = [this] (std::initializer_list<std::pair<const char*, double>> properties) {
        juce::ValueTree state ("state");
        auto node = state.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
        for (const auto& [name, value] : properties)
            node.setProperty (name, value, nullptr);
        lfo->loadScene (state);
    };

    const struct
    {
        const char* step;
        std::function<void()> act;
        float skew, depth, pitch, toneOffset;
    } steps[] = {
        { "Warp moved (the generator starts with a depth of 128)", [&] { set (2, 40.0f); }, 0.4f, 128.0f, 1.0f, 0.0f },
        { "a scene loaded", [&] { load ({ { "skew", 0.7 }, { "blepOvertoneDepth", 8.0 }, { "toneOffset", 5.0 } }); }, 0.7f, 8.0f, 1.0f, 5.0f },
        { "Tone Depth moved", [&] { set (5, 20.0f); }, 0.7f, 20.0f, 1.0f, 5.0f },
        { "Tone Depth back where the scene was loaded", [&] { set (5, 4.0f); }, 0.7f, 8.0f, 1.0f, 5.0f },
        { "Pitch Offset moved: the tone keeps its interval", [&] { set (6, 12.0f); }, 0.7f, 8.0f, 2.0f, 5.0f },
        { "Tone moved", [&] { set (4, 7.0f); }, 0.7f, 8.0f, 2.0f, 7.0f },
        { "a scene without a skew keeps the skew", [&] { load ({ { "blepOvertoneDepth", 16.0 } }); }, 0.7f, 16.0f, 1.0f, 0.0f },
    };
    for (const auto& s : steps)
    {
        s.act();
        // Saved before the audio thread has taken anything.
        juce::ValueTree state ("state");
        lfo->saveScene (state);
        const auto saved = WaveGenerator::Scene::read (state.getChildWithName ("WaveGenProcessor"), {});
        EXPECT_NEAR (saved.skew, s.skew, 1e-6f) << s.step;
        EXPECT_NEAR (saved.blepOvertoneDepth, s.depth, 1e-6f) << s.step;
        EXPECT_NEAR (saved.masterPitchOffset, s.pitch, 1e-5f) << s.step;
        EXPECT_NEAR (12.0f * std::log2 (saved.toneMultiplier / saved.masterPitchOffset), s.toneOffset, 1e-3f) << s.step;

        // One block later the generator has what was saved.
        lfo->processInternal (512);
        const auto running = lfo->waveGenerator.getScene();
        EXPECT_EQ (running.skew, saved.skew) << s.step;
        EXPECT_EQ (running.blepOvertoneDepth, saved.blepOvertoneDepth) << s.step;
        EXPECT_EQ (running.masterPitchOffset, saved.masterPitchOffset) << s.step;
        EXPECT_NEAR (running.toneMultiplier, saved.toneMultiplier, 1e-5f) << s.step;
        EXPECT_EQ (running.phaseTarget, saved.phaseTarget) << s.step;
    }
}
