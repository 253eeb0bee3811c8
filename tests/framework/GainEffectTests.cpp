/*
 * Tests the gain effect, kind 40, by passing constant blocks straight to processBlock_internal and
 * reading the gain from the output. The effect remembers its last target in previousGain and ramps
 * from there to the current target over the next block. Tests of a steady level therefore run one
 * block to absorb the ramp and measure the one after it. This state carries over between calls
 * within a test, but each test starts with a new effect at silence.
 */
#include "FrameworkFixtures.h"

#include "framework/GainProcessor.h"
#include "ui/AP_Layout.h"

using namespace framework_test;

namespace
{
struct GainEffect : public ::testing::Test
{
    // Declared before the effect, so it is constructed first and destroyed last.
    testing_support::TestPlatform platform;
    std::unique_ptr<GainProcessor> gain { static_cast<GainProcessor*> (InternalPlugin::CreatePluginInstance (40)) };

    MidiParam& knob() { return *gain->getControlParameter (0); }
    // Takes decibels, not the 0 to 1 value a host uses.
    void setDb (float db) { knob().valueObject->setValue (db); }

    // With the default input of 1, each output sample equals the gain applied to it.
    juce::AudioBuffer<float> run (int channels = 2, int n = 100, float input = 1.0f)
    {
        juce::AudioBuffer<float> b (channels, n);
        fill (b, input);
        juce::MidiBuffer m;
        gain->processBlock_internal (b, m);
        return b;
    }
};
} // namespace

TEST_F (GainEffect, HasOneRegisteredGainParameterCentredOnZeroDecibels)
{
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "Gain");
    EXPECT_EQ (gain->getPluginType(), 40);
    ASSERT_EQ (gain->getParameters().size(), 1);
    EXPECT_EQ (gain->getNumParams(), 1);
    EXPECT_EQ (knob().getName (10), "Gain");
    EXPECT_EQ (knob().getLabel(), "dB");
    EXPECT_EQ (valueOf (knob()), 0.0f);

    const auto& range = knob().getNormalisableRange();
    EXPECT_EQ (range.start, -100.0f);
    EXPECT_EQ (range.end, 24.0f);
    // The skew puts 0 dB at mid-travel: 0 dB lies 100/124 = 0.80645 along the range, and 0.80645
    // to the power 3.22227 is 0.5.
    EXPECT_NEAR (range.skew, 3.22227f, 1e-4);
    EXPECT_NEAR (range.convertTo0to1 (0.0f), 0.5f, 1e-6);

    // A host's reset to default lands on 0 dB, the neutral level.
    EXPECT_NEAR (range.convertFrom0to1 (knob().getDefaultValue()), 0.0f, 1e-3);
}

TEST_F (GainEffect, FirstBlockFadesInFromSilenceThenPasses)
{
    auto b = run (2, 100);
    // The ramp rises by 1/100 per sample, so the last sample is 0.99 and full level first appears
    // in the next block.
    for (int k : { 0, 1, 50, 99 })
    {
        EXPECT_NEAR (b.getSample (0, k), k / 100.0f, 1e-5);
        EXPECT_NEAR (b.getSample (1, k), k / 100.0f, 1e-5);
    }
    auto steady = run();
    EXPECT_EQ (steady.getSample (0, 0), 1.0f);
    EXPECT_EQ (steady.getSample (1, 99), 1.0f);
}

TEST_F (GainEffect, SteadyGainsByLevel)
{
    struct Case
    {
        float db;
        float expected;
    };
    // The bottom of the range means true silence, whereas the formula would give 0.00001 at -100
    // dB. Just above it, -99.9 dB must still follow the formula.
    const Case cases[] = {
        { -100.0f, 0.0f },
        { -99.9f, std::pow (10.0f, -99.9f / 20.0f) },
        { -6.0f, 0.501187f },
        { 24.0f, 15.8489f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        setDb (c.db);
        run();
        auto b = run();
        // The tolerance scales with the level, since a fixed one would swamp the tiny gain at
        // -99.9 dB.
        EXPECT_NEAR (b.getSample (0, 10), c.expected, c.expected * 1e-4f + 1e-12f);
        if (c.db == -99.9f)
        {
            EXPECT_GT (b.getSample (0, 10), 0.0f);
        }
    }
}

TEST_F (GainEffect, ALevelThatIsNotANumberGivesSilence)
{
    // NaN fails every ordered comparison, so it needs its own expectation beside the lower limit.
    EXPECT_EQ (GainProcessor::targetGainFor (std::numeric_limits<float>::quiet_NaN()), 0.0);
    EXPECT_EQ (GainProcessor::targetGainFor (-100.0f), 0.0);
    EXPECT_EQ (GainProcessor::targetGainFor (0.0f), 1.0);
}

TEST_F (GainEffect, ALevelChangeRampsOverTheNextBlockOnly)
{
    run();
    setDb (-6.0f);
    auto ramp = run (2, 100);
    EXPECT_NEAR (ramp.getSample (0, 0), 1.0f, 1e-6);
    // Halfway through the ramp the gain is 1 - 0.5 * 0.498813, about 0.7506.
    EXPECT_NEAR (ramp.getSample (0, 50), 1.0f + 0.5f * (0.501187f - 1.0f), 1e-4);
    auto constant = run (2, 100);
    EXPECT_NEAR (constant.getSample (0, 0), 0.501187f, 1e-5);
    EXPECT_NEAR (constant.getSample (1, 99), 0.501187f, 1e-5);
}

TEST_F (GainEffect, EmptyBlocksMonoBuffersAndPreparationKeepTheRamp)
{
    run (2, 0); // no audio, but the target is taken
    EXPECT_EQ (gain->previousGain, 1.0);

    setDb (-6.0f);
    // Samples but no channels: the new target must still be taken, and the MIDI event must stay in
    // its buffer.
    juce::AudioBuffer<float> none (0, 64);
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0);
    gain->processBlock_internal (none, m);
    EXPECT_NEAR (gain->previousGain, 0.501187, 1e-5);
    EXPECT_EQ (m.getNumEvents(), 1);

    gain->prepareToPlay (48000.0, 256); // no new fade-in from silence
    // Starting at 0.501187 rather than 0 shows that preparing kept previousGain.
    auto mono = run (1, 64);
    EXPECT_NEAR (mono.getSample (0, 0), 0.501187f, 1e-5);
}

TEST_F (GainEffect, EditorIsOneKnobInASquarePanel)
{
    std::unique_ptr<juce::Component> ui (gain->createNativeUI());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 150);
    EXPECT_EQ (ui->getHeight(), 150);
    ASSERT_EQ (ui->getNumChildComponents(), 1);
    // The 60 pixel knob is centred: (150 - 60) / 2 = 45.
    EXPECT_EQ (ui->getChildComponent (0)->getBounds(), juce::Rectangle<int> (45, 45, 60, 60));

    std::unique_ptr<juce::AudioProcessorEditor> editor (gain->createEditor());
    ASSERT_NE (editor, nullptr);
    // In the common frame: the panel and its margins, widened to the narrowest layout whose
    // bar holds all its buttons, the panel in its middle.
    EXPECT_EQ (editor->getWidth(), juce::jmax (158, AP_Layout::minimumWidthFor (true)));
}
