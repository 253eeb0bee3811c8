#include "params/MidiParam.h"
#include "params/ParameterAutomator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// The shared transport as the framework's master processor would feed it.
struct Transport
{
    Transport (double sampleRate, double bpm, int beatsPerBar)
    {
        shared->setSampleRate (sampleRate);
        shared->setTempo (bpm);
        shared->setBeatsPerBar (beatsPerBar);
    }
    ~Transport()
    {
        shared->setSampleRate (44100.0);
        shared->setTempo (120.0);
        shared->setBeatsPerBar (4);
    }
    juce::SharedResourcePointer<AutomationTransport> shared;
};

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

ParameterAutomator& attachAutomator (MidiParam& p)
{
    p.automator = std::make_unique<ParameterAutomator> (&p);
    return static_cast<ParameterAutomator&> (*p.automator);
}

// Blocks from one upward crossing of the middle of the swing to the next.
int measureCycleInBlocks (MidiParam& p, ParameterAutomator& a, int blockSize, float middle)
{
    int crossings = 0, firstAt = -1;
    float previous = p.getCurrentValue();
    for (int block = 0; block < 100000; ++block)
    {
        a.runAutomationBlock (blockSize);
        const float now = p.getCurrentValue();
        if (previous < middle && now >= middle)
        {
            if (crossings++ == 0)
                firstAt = block;
            else
                return block - firstAt;
        }
        previous = now;
    }
    return -1;
}
} // namespace

TEST (ParameterAutomator, StartsWithItsControls)
{
    Transport transport (44100.0, 120.0, 4);
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    p.valueObject->setValue (25.0f);
    auto& a = attachAutomator (p);

    EXPECT_FLOAT_EQ (a.baseValue.load(), 0.25f);
    EXPECT_FALSE (a.enabled.load());
    EXPECT_FALSE (p.isAutomating());
    EXPECT_EQ (a.generator.waveType, WaveGenerator::sine);

    EXPECT_FLOAT_EQ (a.depth->getValue(), 50.0f);
    EXPECT_EQ (a.depth->units, "%");
    EXPECT_FLOAT_EQ (a.depth->getFullRange().end, 100.0f);

    EXPECT_FLOAT_EQ (a.rate->getValue(), 1.0f);
    EXPECT_EQ (a.rate->units, "meas");
    EXPECT_EQ (a.rate->beatQuant, BeatQuantizations::common);
    EXPECT_NEAR (a.rate->beatProps.fullRange.convertFrom0to1 (0.5f), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (a.rate->unQProps.fullRange.start, 0.1f);

    EXPECT_FLOAT_EQ (a.skew->getFullRange().start, -100.0f);
    EXPECT_FLOAT_EQ (a.phase->getFullRange().end, 180.0f);
    EXPECT_EQ (a.phase->units, juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
}

// One measure per cycle at 44.1 kHz, counted in blocks of 441 samples (10 ms).
TEST (ParameterAutomator, CycleFollowsTempoAndBars)
{
    struct Case
    {
        double bpm;
        int beatsPerBar;
        double measures;
        int expectedBlocks;
    };
    const Case cases[] = {
        { 120.0, 4, 1.0, 200 },    // 2 s
        { 120.0, 3, 1.0, 150 },    // 1.5 s
        { 0.0, 0, 1.0, 200 },      // no tempo, no time signature: 120 bpm in 4/4
        { 90.0, 4, 0.5, 133 },     // half a measure at 90 bpm: 1.333 s
        { 120.0, 4, 0.001, 25600 } // below 1/256 measure: 256 s
    };

    for (const auto& c : cases)
    {
        Transport transport (44100.0, c.bpm, c.beatsPerBar);
        MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
        p.valueObject->setValue (0.5f);
        auto& a = attachAutomator (p);
        a.depth->setValue (100.0f);
        a.rate->setValue ((float) c.measures);
        a.setAutomating (true);

        const int blocks = measureCycleInBlocks (p, a, 441, 0.5f);
        // One block of slack, or 0.1 % over long cycles where the phase sums tiny increments.
        EXPECT_NEAR (blocks, c.expectedBlocks, juce::jmax (1.0, 0.001 * c.expectedBlocks)) << c.bpm << " bpm, " << c.beatsPerBar << " beats, " << c.measures;
    }
}

TEST (ParameterAutomator, TempoAndRateChangesReachTheRate)
{
    Transport transport (44100.0, 120.0, 4);
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto& a = attachAutomator (p);
    a.setAutomating (true);
    const float atStart = a.generator.angleDelta;
    EXPECT_NEAR (atStart, 2 * pi * 0.5f / 44100.0f, 1.0e-9f);

    // A rate change reaches a running automator at its next block (the audio thread is the
    // generator's only writer meanwhile).
    a.rate->setValue (2.0f);
    EXPECT_NEAR (a.generator.angleDelta, atStart, 1.0e-9f);
    a.runAutomationBlock (64);
    EXPECT_NEAR (a.generator.angleDelta, atStart / 2, 1.0e-9f);

    // A tempo change applies at the next block, also when the play head's own tempo is given.
    transport.shared->setTempo (60.0);
    a.runAutomationBlock (64);
    EXPECT_NEAR (a.generator.angleDelta, atStart / 4, 1.0e-9f);
    EXPECT_EQ (a.lastBpm.load(), 60.0);

    transport.shared->setTempo (240.0);
    a.runAutomationBlock (64, 240.0);
    EXPECT_NEAR (a.generator.angleDelta, atStart, 1.0e-9f);
}

TEST (ParameterAutomator, DepthAndBaseShapeTheMotion)
{
    Transport transport (44100.0, 120.0, 4);

    // Depth 0: the base value mapped into the current range.
    {
        MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
        p.valueObject->unQProps.currentRange = juce::NormalisableRange<float> (20.0f, 80.0f);
        auto& a = attachAutomator (p);
        a.baseValue = 0.3f;
        a.depth->setValue (0.0f);
        a.setAutomating (true);
        for (int i = 0; i < 50; ++i)
        {
            a.runAutomationBlock (441);
            ASSERT_FLOAT_EQ (p.getCurrentValue(), 38.0f);
        }
    }

    // Base 0.9, depth 100: the top of the range for the upper part of the cycle.
    {
        MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
        auto& a = attachAutomator (p);
        a.baseValue = 0.9f;
        a.depth->setValue (100.0f);
        a.setAutomating (true);
        int atTop = 0;
        float lowest = 100.0f;
        for (int i = 0; i < 200; ++i)
        {
            a.runAutomationBlock (441);
            ASSERT_LE (p.getCurrentValue(), 100.0f);
            atTop += p.getCurrentValue() == 100.0f ? 1 : 0;
            lowest = juce::jmin (lowest, p.getCurrentValue());
        }
        // sin > 0.2 for about 44 % of the cycle.
        EXPECT_NEAR (atTop, 87, 4);
        EXPECT_NEAR (lowest, 40.0f, 0.5f);
    }
}

TEST (ParameterAutomator, SwitchingOnAndOff)
{
    Transport transport (44100.0, 120.0, 4);
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 100.0f));
    auto& a = attachAutomator (p);
    ChangeCounter counter;
    a.addChangeListener (&counter);

    a.setAutomating (true);
    a.dispatchPendingMessages();
    a.setAutomating (true);
    a.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_TRUE (p.isAutomating());

    for (int i = 0; i < 30; ++i)
        a.runAutomationBlock (441);
    const float last = p.getCurrentValue();
    EXPECT_NE (last, 0.0f);

    a.setAutomating (false);
    a.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 2);
    EXPECT_FALSE (p.isAutomating());
    EXPECT_FLOAT_EQ (p.getCurrentValue(), last);

    // While automating the host's changes move only the base.
    a.setAutomating (true);
    p.updateValue (0.8f, false, 0.0);
    EXPECT_FLOAT_EQ (a.baseValue.load(), 0.8f);
    EXPECT_FLOAT_EQ (p.getCurrentValue(), last);
    a.removeChangeListener (&counter);
}

TEST (ParameterAutomator, PhaseChangeRampsOverFiftyMilliseconds)
{
    Transport transport (44100.0, 120.0, 4);
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto& a = attachAutomator (p);
    a.setAutomating (true);
    a.runAutomationBlock (441);

    const float delta = a.generator.angleDelta;
    const float before = a.generator.angle;
    a.phase->setValue (90.0f);
    EXPECT_EQ (a.generator.sampleRate, 44100.0f);

    a.runAutomationBlock (1102); // half of the 2205-sample ramp
    EXPECT_NEAR (a.generator.angle - before, 1102 * delta + (pi / 2) * 1102.0f / 2205.0f, 1.0e-3f);
    a.runAutomationBlock (1103);
    EXPECT_NEAR (a.generator.angle - before, 2205 * delta + pi / 2, 1.0e-3f);
}

TEST (ParameterAutomator, SkewControlWarpsTheGenerator)
{
    Transport transport (44100.0, 120.0, 4);
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto& a = attachAutomator (p);
    a.skew->setValue (-40.0f);
    EXPECT_FLOAT_EQ (a.generator.skew, -0.4f);
}

// A length in measures quantised by the "common" rule steps through straight, dotted and
// triplet lengths instead of moving smoothly.
TEST (ParameterAutomator, BeatQuantisedParameterSteps)
{
    Transport transport (44100.0, 120.0, 4);
    MidiParam p ("Delay", juce::NormalisableRange<float> (0.0f, 1.0f));
    p.setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f, 0.0f, 0.32893f), 1);
    p.valueObject->setBeatQuant (BeatQuantizations::common);
    auto& a = attachAutomator (p);
    a.baseValue = 0.5f;
    a.depth->setValue (100.0f);
    a.setAutomating (true);

    std::set<float> seen;
    for (int i = 0; i < 200; ++i)
    {
        a.runAutomationBlock (441);
        seen.insert (p.getCurrentValue());
    }

    EXPECT_GE (seen.size(), 4u);
    EXPECT_LT (seen.size(), 30u);
    for (float v : seen)
    {
        const double l = std::log2 ((double) v);
        const bool straight = std::abs (l - std::round (l)) < 1.0e-4;
        const bool dotted = std::abs (std::log2 (v / 1.5) - std::round (std::log2 (v / 1.5))) < 1.0e-4;
        const bool triplet = std::abs (std::log2 (v * 1.5) - std::round (std::log2 (v * 1.5))) < 1.0e-4;
        EXPECT_TRUE (straight || dotted || triplet) << v;
    }
}

// The framework feeds the shared transport from the host's position; what the host leaves out
// counts as 120 bpm in 4/4.
TEST (ParameterAutomator, TransportFedFromAHostPosition)
{
    Transport transport (48000.0, 120.0, 4);
    MidiParam p ("Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto& a = attachAutomator (p);
    a.setAutomating (true);
    const float at120In4 = a.generator.angleDelta;

    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (90.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    transport.shared->setFromPosition (position);
    EXPECT_EQ (transport.shared->getTempo(), 90.0);
    EXPECT_EQ (transport.shared->getBeatsPerBar(), 6);
    a.updateRate();
    EXPECT_NEAR (a.generator.angleDelta, at120In4 * (90.0f / 120.0f) * (4.0f / 6.0f), 1.0e-9f);

    transport.shared->setFromPosition (juce::AudioPlayHead::PositionInfo());
    EXPECT_EQ (transport.shared->getTempo(), 0.0);
    EXPECT_EQ (transport.shared->getBeatsPerBar(), 0);
    a.updateRate();
    EXPECT_NEAR (a.generator.angleDelta, at120In4, 1.0e-9f);

    // Without a known sample rate the rate is left alone.
    transport.shared->setSampleRate (0.0);
    a.rate->setValue (4.0f);
    EXPECT_NEAR (a.generator.angleDelta, at120In4, 1.0e-9f);
}
