// The per-block work of the processing wrapper over the parameters, and its checks of blocks
// wider than the meters' room.
#include "FrameworkFixtures.h"

#include <cmath>
#include <limits>

using namespace framework_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** Counts the blocks it is run for. */
struct CountingAutomator : public AutomatorLink
{
    void runAutomationBlock (int numSamples) override
    {
        ++blocks;
        samples += numSamples;
    }
    int blocks = 0, samples = 0;
};

struct BlockStep : public PreparedEffects
{
    std::unique_ptr<TestEffect> makePrepared (bool master) { return PreparedEffects::makePrepared (master, rate, block); }

    static CountingAutomator& attach (MidiParam& p, bool enabled, MidiParam* drives)
    {
        auto automator = std::make_unique<CountingAutomator>();
        auto& counted = *automator;
        automator->param = drives;
        automator->enabled = enabled;
        p.automator = std::move (automator);
        return counted;
    }

    static void runBlocks (InternalPlugin& e, int count, int n = block)
    {
        for (int k = 0; k < count; ++k)
        {
            juce::AudioBuffer<float> b (2, n);
            fill (b, 0.25f);
            juce::MidiBuffer midi;
            e.processBlock (b, midi);
        }
    }
};
} // namespace

// Each block runs the automator of every registered parameter that it drives while enabled, once
// with the block's length; an automator switched off or attached to another parameter is not
// run, nor is one of a parameter added to the array after registration.
TEST_F (BlockStep, RunsTheAutomatorsOfTheRegisteredParametersOnly)
{
    auto e = makePrepared (false);
    auto* unregistered = e->params.add (new MidiParam ("late", juce::NormalisableRange<float> (0.0f, 1.0f)));
    ASSERT_EQ (e->getNumRegisteredParams(), 3);

    auto& running = attach (e->param (0), true, &e->param (0));
    auto& off = attach (e->param (1), false, &e->param (1));
    auto& elsewhere = attach (e->param (2), true, &e->param (0));
    auto& late = attach (*unregistered, true, unregistered);

    runBlocks (*e, 3);
    runBlocks (*e, 1, 37);
    EXPECT_EQ (running.blocks, 4);
    EXPECT_EQ (running.samples, 3 * block + 37);
    EXPECT_EQ (off.blocks, 0);
    EXPECT_EQ (elsewhere.blocks, 0);
    EXPECT_EQ (late.blocks, 0);

    // An effect that runs the step itself (an embedder) gets the same.
    juce::MidiBuffer none;
    e->processMidiAndAutomation (64, none);
    EXPECT_EQ (running.blocks, 5);
    EXPECT_EQ (running.samples, 3 * block + 37 + 64);
}

// The modulation ramp of a registered parameter moves by each block's length (a ramp of 50 ms
// is 2400 samples at 48 kHz) and, once ending, lets the base go when it arrives; a parameter
// never modulated keeps its value; an unregistered one's ramp stays where it is.
TEST_F (BlockStep, StepsTheModulationRampsOfTheRegisteredParameters)
{
    auto e = makePrepared (false);
    auto* unregistered = e->params.add (new MidiParam ("late", juce::NormalisableRange<float> (0.0f, 10.0f)));
    unregistered->setProcessingContext (rate, nullptr);

    auto& modulated = e->param (0); // 0 .. 10
    auto& still = e->param (1);
    modulated.updateValue (0.4f, false, 0.0);
    still.updateValue (0.3f, false, 0.0);
    unregistered->updateValue (0.4f, false, 0.0);

    for (auto* p : { &modulated, unregistered })
    {
        p->setMod (0.4f); // offset 0.2: the value jumps to 6
        p->setMod (1.0f); // a ramp to offset 0.5 (value 9) over 2400 samples
        ASSERT_FLOAT_EQ (p->getCurrentValue(), 6.0f);
    }

    runBlocks (*e, 1, 1200);
    EXPECT_NEAR (modulated.getCurrentValue(), 7.5f, 1e-4);
    EXPECT_FLOAT_EQ (unregistered->getCurrentValue(), 6.0f);
    EXPECT_FLOAT_EQ (still.getCurrentValue(), 3.0f);

    runBlocks (*e, 2, 1200);
    EXPECT_NEAR (modulated.getCurrentValue(), 9.0f, 1e-4);

    modulated.endMod (true); // back to the base over the ramp
    EXPECT_TRUE (modulated.isModulating());
    runBlocks (*e, 1, 1200);
    EXPECT_NEAR (modulated.getCurrentValue(), 6.5f, 1e-4);
    EXPECT_TRUE (modulated.isModulating());
    runBlocks (*e, 1, 1200);
    EXPECT_FALSE (modulated.isModulating());
    EXPECT_FLOAT_EQ (modulated.getCurrentValue(), 4.0f);
    EXPECT_FLOAT_EQ (still.getCurrentValue(), 3.0f);

    unregistered->endMod (false);
}

// Channels past the meters' room (16) are checked by a pass of their own: a slot effect runs on
// silence for a NaN on any channel, and the master silences a runaway channel, whether the
// meters measured it or not.
TEST_F (BlockStep, BlocksWiderThanTheMetersAreCheckedOnEveryChannel)
{
    constexpr int channels = 18;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        bool master;
        int channel;
        float bad;
    };
    const Case cases[] = {
        { "slot, NaN on a metered channel", false, 3, nan },
        { "slot, NaN past the meters", false, 17, nan },
        { "slot, infinity past the meters", false, 16, -std::numeric_limits<float>::infinity() },
        { "slot, a clean block", false, -1, 0.0f },
        { "master, 25 on a metered channel", true, 3, 25.0f },
        { "master, 25 past the meters", true, 17, 25.0f },
        { "master, NaN past the meters", true, 16, nan },
        { "master, a clean block", true, -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto e = makePrepared (c.master);
        e->factor = 1.0f;
        juce::AudioBuffer<float> b (channels, 64);
        fill (b, 0.25f);
        if (c.channel >= 0)
            b.setSample (c.channel, 9, c.bad);
        juce::MidiBuffer midi;
        e->processBlock (b, midi);

        for (int ch = 2; ch < channels; ++ch)
        {
            // The master's dry/wet mix of equal signals leaves them where they were (within
            // its rounding); its output stage touches channels 0 and 1 only.
            float expected = 0.25f;
            if (c.channel >= 0 && (! c.master || ch == c.channel))
                expected = 0.0f;
            EXPECT_NEAR (b.getSample (ch, 40), expected, 1e-6f) << "channel " << ch;
        }
    }
}
