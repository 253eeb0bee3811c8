#include "effects/dynamics/Gater.h"

#include "framework/EffectInstance.h"
#include "support/TestPlatform.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class GateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport.position = CustomPlayHead::initialPosition();
        gate.setPlayHead (&transport);
        gate.prepareToPlay (48000.0, 480);
        gate.sequencer.setSeed (99);
    }

    void setAll (float chance)
    {
        for (int i = 0; i < 16; ++i)
            gate.sequencer.setChance (i, chance);
    }

    /** Blocks of 10 ms of a constant 0.5 at a tempo, the position advancing with them. Returns
        the output's last sample of each block. */
    std::vector<float> run (int blocks, double bpm, int numerator = 4)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        transport.position.setBpm (bpm);
        transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        for (int k = 0; k < blocks; ++k)
        {
            ppq = startPpq + (double) k * bpm / 60.0 * 0.01;
            transport.position.setPpqPosition (ppq);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, 480);
            gate.processBlock (b, midi);
            out.push_back (b.getSample (0, 479));
            firedSteps.push_back (gate.sequencer.currentStep.load());
            positions.push_back (ppq);
        }
        return out;
    }

    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    EffectInstance<GaterProcessor> gate;
    double ppq = 0.0, startPpq = 0.0;
    std::vector<int> firedSteps;
    std::vector<double> positions;
};
} // namespace

TEST_F (GateTest, ANewGateHasAttackAndReleaseAndRunsFullyWet)
{
    ASSERT_EQ (gate.getNumParams(), 2);
    EXPECT_EQ (gate.param (0)->getName (20), "Attack");
    EXPECT_EQ (gate.param (1)->getName (20), "Release");
    EXPECT_EQ (gate.getName(), "Chance Gate");
    EXPECT_EQ (gate.getPluginType(), 29);
    EXPECT_FLOAT_EQ (gate.mixParam.getCurrentValue(), 100.0f);
    EXPECT_FALSE (gate.envelope.useDecay.load());
}

TEST_F (GateTest, StepsAgainstThePlayHeadAtFourAndThreeBeats)
{
    // Every step change rolls once; with probability 1 each fires, with 0 none, with a seeded
    // 0.5 about half. Steps count sixteenths of four quarter notes whatever the time signature.
    const struct
    {
        int numerator;
        float chance;
        int minimum, maximum;
    } cases[] = { { 4, 1.0f, 63, 63 }, { 3, 1.0f, 63, 63 }, { 4, 0.0f, 0, 0 }, { 3, 0.5f, 20, 44 }, { 4, 0.5f, 20, 44 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numerator);
        SCOPED_TRACE (c.chance);
        setAll (c.chance);
        gate.sequencer.currentStep = -1;
        gate.lastPosition = 0.0f;
        firedSteps.clear();
        positions.clear();

        // 120 bpm: a sixteenth is 125 ms, 12.5 blocks; 64 steps take 800 blocks (63 changes).
        run (800, 120.0, c.numerator);
        // A step fired wherever the fired step changed (with a seeded 0.5 the same step can
        // fire twice in a row only 16 steps apart, never between two blocks).
        int fires = 0;
        for (size_t k = 1; k < firedSteps.size(); ++k)
            if (firedSteps[k] != firedSteps[k - 1])
                ++fires;
        // With every step firing, the fired step is the position's: 1, 2, .. 15, 0, 1, ..
        if (c.chance == 1.0f)
            for (size_t k = 13; k < firedSteps.size(); ++k)
                ASSERT_EQ (firedSteps[k], ProbabilitySequencer::stepAt (positions[k])) << k;
        EXPECT_GE (fires, c.minimum);
        EXPECT_LE (fires, c.maximum);
    }
}

TEST_F (GateTest, PiecesOfAConstantInputAt120Bpm)
{
    // Alternate steps open and closed: each open step passes the input at unity once its
    // attack is done, each closed one falls to the node's floor within the 50 ms release.
    for (int i = 0; i < 16; ++i)
        gate.sequencer.setChance (i, i % 2 == 1 ? 1.0f : 0.0f);
    const auto out = run (400, 120.0);
    for (int step = 1; step < 32; ++step)
    {
        // The block in the middle of the step (12.5 blocks per step).
        const size_t middle = (size_t) std::lround (step * 12.5 + 6.0);
        const float expected = step % 2 == 1 ? 0.5f : 0.0f;
        EXPECT_NEAR (out[middle], expected, step % 2 == 1 ? 1e-3f : 1e-4f) << step;
    }
    // Before the first step change nothing was decided: the gate stays closed.
    EXPECT_NEAR (out[5], 0.0f, 1e-4f);
}

TEST_F (GateTest, WithoutAPositionTheGateHoldsItsState)
{
    setAll (1.0f);
    juce::AudioBuffer<float> b (2, 480);
    juce::MidiBuffer midi;
    transport.position = juce::AudioPlayHead::PositionInfo();
    transport.position.setBpm (0.0);
    for (int k = 0; k < 20; ++k)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, 480);
        gate.processBlock (b, midi);
        EXPECT_TRUE (std::isfinite (b.getSample (0, 100)));
    }
    EXPECT_EQ (gate.sequencer.currentStep.load(), -1);
    EXPECT_EQ (gate.envelope.state.load(), ADSR_Generator::idle);
}

TEST_F (GateTest, SceneHoldsTheProbabilities)
{
    gate.sequencer.setChance (3, 0.75f);
    juce::ValueTree scene ("scene");
    gate.saveScene (scene);
    EXPECT_DOUBLE_EQ ((double) scene["prob3"], 0.75);
    gate.loadScene (juce::ValueTree ("empty"));
    EXPECT_EQ (gate.sequencer.getChance (3), 0.0f);
}

TEST_F (GateTest, EditorLayout)
{
    StyleSheet::installIfMissing();
    std::unique_ptr<juce::Component> ui (gate.createNativeUI());
    auto* editor = dynamic_cast<GaterMachineUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->sequenceView.getBounds(), juce::Rectangle<int> (0, 0, 250, 100));
    ASSERT_EQ (editor->knobs.size(), 2);
    // The knobs end at the editor's bottom, not 5 pixels past it.
    EXPECT_EQ (editor->knobs[0]->getBounds(), juce::Rectangle<int> (0, 105, 95, 95));
    EXPECT_EQ (editor->knobs[1]->getBounds(), juce::Rectangle<int> (100, 105, 95, 95));

    for (int i = 0; i < 16; ++i)
        gate.sequencer.setChance (i, (float) ((i * 7) % 16) / 15.0f);
    gate.sequencer.currentStep = 5;
    juce::Image image (juce::Image::ARGB, 250, 200, true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
    auto file = testing_support::testOutputFolder ("effects_dynamics").getChildFile ("chance-gate-editor.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    EXPECT_EQ (image.getPixelAt (125, 50).getAlpha(), 255);
}
