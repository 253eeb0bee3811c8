// A rack whose first slot holds an effect with an LFO on its parameter, its depth and rate away
// from a new LFO's, restored by a host into a fresh instance of the built plug-in: the LFO
// comes back with the same depth and rate and moves the parameter as in the rack that was saved.

#include "HostedRack.h"
#include "RackStates.h"
#include "framework/EffectInstance.h"
#include "params/ParameterAutomator.h"
#include "support/LoadSaveWait.h"
#include "support/TestPlatform.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 1024;
// A quarter of a measure per cycle (0.5 s at 120 bpm in 4/4): about 23 blocks.
constexpr float lfoRate = 0.25f;
constexpr float lfoDepth = 80.0f;
constexpr int blocksCompared = 60;

/** A steady input, so that each block's last sample follows the gain the block ends at. */
void fillSteady (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, buffer.getNumSamples());
}

/** The last sample of each of `blocks` blocks the processor plays from now on. */
std::vector<float> play (juce::AudioProcessor& processor, int blocks)
{
    std::vector<float> ends;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int n = 0; n < blocks; ++n)
    {
        fillSteady (buffer);
        processor.processBlock (buffer, midi);
        midi.clear();
        ends.push_back (buffer.getSample (0, block - 1));
    }
    return ends;
}

/** A rack with the Gain effect in slot 0 whose level an LFO moves; its state, saved before the
    LFO's first step, and what it plays from there. */
struct LfoRack
{
    juce::MemoryBlock bytes;
    std::vector<float> output;
};

LfoRack makeLfoRack()
{
    LfoRack made;
    rack_states::PlayingHead playHead;
    auto rack = rack_states::makePlayingRack (playHead);
    auto& slot = *rack->chain().getSlot (0);
    if (rack_states::loadIntoFirstSlot (*rack, "Gain") == nullptr)
        return made;
    auto effect = [&] { return dynamic_cast<InternalPlugin*> (slot.effect->getPlugin()); };
    // Alone in the chain: what the rack plays is the level the LFO gives.
    for (int s = 1; s < rack->chain().getNumSlots(); ++s)
        rack->chain().getSlot (s)->removePlugin();
    if (! testing_support::waitFor ([&] {
            for (int s = 1; s < rack->chain().getNumSlots(); ++s)
                if (rack->chain().getSlot (s)->effect->getPlugin() != nullptr)
                    return false;
            return true;
        }))
        return made;
    // The chain's changes have reached the rack, and what its slots' loads posted has arrived.
    if (! testing_support::waitForEveryLoadSave())
        return made;
    play (*rack, 8);

    auto& level = *effect()->getControlParameter (0);
    auto lfo = std::make_unique<ParameterAutomator> (&level);
    lfo->rate->setValue (lfoRate);
    lfo->depth->setValue (lfoDepth);
    lfo->setAutomating (true);
    level.automator = std::move (lfo);
    // What the LFO's set-up posted to the message thread has arrived before the state is taken.
    if (! testing_support::waitForEveryLoadSave())
        return made;

    rack->getStateInformation (made.bytes);
    made.output = play (*rack, blocksCompared);
    return made;
}

/** The lines of a rack state that belong to an "Automator" node, one a line. */
std::string automatorLines (const juce::MemoryBlock& bytes)
{
    juce::StringArray lines;
    rack_states::flatten (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()), "rack", lines);
    juce::String kept;
    for (const auto& line : lines)
        if (line.contains ("/Automator."))
            kept << line << "\n";
    return kept.toStdString();
}

struct LfoCase
{
    const char* format;
    const char* path;
};

std::ostream& operator<< (std::ostream& os, const LfoCase& c) { return os << c.format; }

class LfoRestore : public hosted_rack::Test<LfoCase>
{
protected:
    /** A fresh instance as a host makes one: prepared, given its play head, one block played. */
    std::unique_ptr<juce::AudioPluginInstance> createRunning()
    {
        auto instance = createPrepared (rate, block, &playHead);
        if (instance != nullptr)
            play (*instance, 1);
        return instance;
    }

    static juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        return hostState;
    }

    /** Hands the rack's bytes to the plug-in as the host's own stored state. */
    void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& rackBytes)
    {
        const juce::String format (GetParam().format);
        const auto handed = hosted_rack::withRackBytes (format, stateOf (plugin), rackBytes);
        plugin.setStateInformation (handed.getData(), (int) handed.getSize());
    }

    juce::MemoryBlock rackBytesOf (juce::AudioPluginInstance& plugin)
    {
        return hosted_rack::rackBytesIn (GetParam().format, stateOf (plugin));
    }

    testing_support::TestPlatform testPlatform;
    rack_states::PlayingHead playHead;
};

TEST_P (LfoRestore, AnLfoComesBackWithItsDepthAndRateAndMovesItsParameterAsBefore)
{
    const auto made = makeLfoRack();
    ASSERT_GT (made.bytes.getSize(), 0u) << "the rack could not load the Gain effect";
    const auto savedLines = automatorLines (made.bytes);
    for (const auto* key : { ".depth=80.0\n", ".rate=0.25\n" })
        ASSERT_NE (savedLines.find (std::string ("/Gain/Automator") + key), std::string::npos) << savedLines;

    auto plugin = createRunning();
    ASSERT_NE (plugin, nullptr);
    restore (*plugin, made.bytes);
    // Saved right after the restore, then reopened in another fresh instance.
    const auto savedAfter = rackBytesOf (*plugin);
    EXPECT_EQ (automatorLines (savedAfter), savedLines);
    auto reopened = createRunning();
    ASSERT_NE (reopened, nullptr);
    restore (*reopened, savedAfter);
    EXPECT_EQ (automatorLines (rackBytesOf (*reopened)), savedLines);

    // Each moves the level over the swing its depth gives, at its rate, from the start of its
    // cycle as the saved rack did. The first block is left out: a fresh instance's smoothed
    // mixes and levels start from values of their own.
    for (auto* instance : { plugin.get(), reopened.get() })
    {
        SCOPED_TRACE (instance == plugin.get() ? "restored" : "reopened");
        const auto output = play (*instance, blocksCompared);
        ASSERT_EQ (output.size(), made.output.size());
        for (size_t n = 1; n < output.size(); ++n)
            ASSERT_NEAR (output[n], made.output[n], 1.0e-5f) << "block " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, LfoRestore,
                          ::testing::Values (LfoCase { "VST3", BRIMVALE_VST3_PATH }, LfoCase { "LV2", BRIMVALE_LV2_PATH }),
                          [] (const auto& info) { return std::string (info.param.format); });
} // namespace
