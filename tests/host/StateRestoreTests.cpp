// A state restored into the built plug-in as hosts restore one: for each catalogue effect in
// slot 0 with its values away from their defaults, the host reads every parameter right after
// the restore, writes each value back and processes a block. Nothing the host can see may differ
// from the state it handed over, and the state saved afterwards is the same bytes.

#include "HostedRack.h"
#include "RackStates.h"
#include "support/TestPlatform.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct RestoreCase
{
    const char* format;
    const char* path;
    std::string effect;
};

std::ostream& operator<< (std::ostream& os, const RestoreCase& c) { return os << c.format << " " << c.effect; }

std::vector<RestoreCase> restoreCases()
{
    std::vector<RestoreCase> cases;
    for (const auto& effect : rack_states::catalogueEffects())
    {
        cases.push_back ({ "VST3", BRIMVALE_VST3_PATH, effect });
        cases.push_back ({ "LV2", BRIMVALE_LV2_PATH, effect });
    }
    return cases;
}

class StateRestore : public hosted_rack::Test<RestoreCase>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> createRunning()
    {
        auto instance = createPrepared (rate, block);
        if (instance != nullptr)
            process (*instance);
        return instance;
    }

    void process (juce::AudioPluginInstance& plugin, int samples = block)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        rack_states::fillWithSine (buffer, blocksProcessed++);
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name)
                return p;
        return nullptr;
    }

    /** Restores the rack's bytes as the host's own state, reads every rack parameter at once
        and checks it against the view, writes every parameter back, processes, and returns the
        rack's bytes the plug-in saves then. */
    juce::MemoryBlock restoreReadWriteBackAndSave (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& rackBytes,
                                                   const rack_states::HostView& view, const char* when)
    {
        SCOPED_TRACE (when);
        const juce::String format (GetParam().format);
        const auto handed = hosted_rack::withRackBytes (format, stateOf (plugin), rackBytes);
        plugin.setStateInformation (handed.getData(), (int) handed.getSize());

        // A VST3 host reads the values back from the plug-in as the restore returns; an LV2
        // host learns them from what the plug-in reports in its next run (here one without
        // samples, so that nothing the audio moves is read).
        if (! hosted_rack::isVst3 (format))
            process (plugin, 0);
        expectHostViewIs (plugin, view, "right after the restore");

        for (auto* p : plugin.getParameters())
            p->setValue (p->getValue());
        process (plugin);
        process (plugin);
        return hosted_rack::rackBytesIn (format, stateOf (plugin));
    }

    juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        return hostState;
    }

    /** Every rack parameter as the host holds it: a VST3 host the normalised value and the
        plug-in's text for it; an LV2 host the number on the declared range, which it shows
        as a linear position and formats itself. */
    void expectHostViewIs (juce::AudioPluginInstance& plugin, const rack_states::HostView& view, const char* when)
    {
        SCOPED_TRACE (when);
        const bool vst3 = hosted_rack::isVst3 (GetParam().format);
        for (int i = 0; i < view.names.size(); ++i)
        {
            auto* p = parameterNamed (plugin, view.names[i]);
            ASSERT_NE (p, nullptr) << view.names[i];
            EXPECT_NEAR (p->getValue(), vst3 ? view.values[(size_t) i] : view.linearPosition (i), 1.0e-4f) << view.names[i];
            if (vst3)
                EXPECT_EQ (p->getText (p->getValue(), 64), view.texts[i]) << view.names[i];
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int block = 1024;
    int blocksProcessed = 0;
    testing_support::TestPlatform testPlatform;
};

TEST_P (StateRestore, AHostReadingAndWritingBackEveryValueRightAfterARestoreChangesNothing)
{
    const auto made = rack_states::makeState (GetParam().effect, 0.3f);
    ASSERT_GT (made.bytes.getSize(), 0u) << "the rack could not load " << GetParam().effect;

    // A first load of the state, then a reopen of what that instance saved in a fresh one.
    auto first = createRunning();
    ASSERT_NE (first, nullptr);
    const auto savedFirst = restoreReadWriteBackAndSave (*first, made.bytes, made.view, "first load");
    const auto valueDifference = rack_states::valueDifferenceOf (made.bytes, savedFirst);
    EXPECT_TRUE (valueDifference.empty()) << "a value differs after the first load:" << valueDifference;

    auto second = createRunning();
    ASSERT_NE (second, nullptr);
    const auto savedAgain = restoreReadWriteBackAndSave (*second, savedFirst, made.view, "reopen");
    EXPECT_TRUE (savedAgain == savedFirst) << "the state saved after the reopen differs:" << rack_states::differenceOf (savedFirst, savedAgain, {});

    // The latency reaches the host through the format's own notice (VST3) or port (LV2).
    EXPECT_TRUE (testing_support::waitFor ([&] {
        process (*second);
        return second->getLatencySamples() == made.view.latency;
    })) << second->getLatencySamples() << " instead of " << made.view.latency;
}

INSTANTIATE_TEST_SUITE_P (Effects, StateRestore, ::testing::ValuesIn (restoreCases()),
                          [] (const auto& info) {
                              auto name = juce::String (info.param.format) + "_" + juce::String (info.param.effect).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
                              return name.toStdString();
                          });
} // namespace
