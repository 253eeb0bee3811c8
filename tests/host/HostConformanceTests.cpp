// The built plug-in as a DAW sees it: loaded from its VST3 and LV2 bundles through JUCE's own
// hosting, prepared and run at the rates and block sizes hosts use, with parameter changes
// between sub-blocks, and its state and parameter texts round-tripped.

#include "framework/EffectInstance.h"
#include "support/realtime/AllocationCounter.h"
#include "ExpectedParameters.h"
#include "HostedRack.h"
#include "support/MessageLoop.h"
#include "support/TestPlatform.h"
#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"
#include "shell/XYPad.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct FormatCase
{
    const char* formatName;
    const char* path;
    /** Allocations and releases the format's own client wrapper makes per block, outside the
        plug-in's code: JUCE 7.0.5's VST3 client copies its input channel map (one small
        vector, allocated and freed) in every process call. Anything above this is the
        plug-in's. */
    int wrapperAllocationsPerBlock;
    /** Whether the format lets a host send a block longer than the size it prepared with.
        VST3 (maxSamplesPerBlock) and LV2 (maxBlockLength) both forbid it. */
    bool allowsLongerBlocks;
    /** Whether the format carries the plug-in's parameter order to the host. LV2 describes
        parameters as unordered properties, which JUCE's LV2 host lists sorted by their URIs
        (with its own "Bypass" switch); there every expected name must still be found once. */
    bool keepsParameterOrder;
};

std::ostream& operator<< (std::ostream& os, const FormatCase& c) { return os << c.formatName; }

class HostConformance : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        auto file = juce::File (GetParam().path);
        ASSERT_TRUE (file.exists()) << file.getFullPathName();
        formats.addDefaultFormats();
        description = hosted_rack::find (formats, GetParam().formatName, file, BRIMVALE_LV2_URI);
        ASSERT_TRUE (description.name.isNotEmpty()) << "the format found no plug-in in " << file.getFullPathName();
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 44100.0, int block = 512)
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static int countBad (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        int bad = 0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                auto v = buffer.getSample (ch, i);
                if (! std::isfinite (v) || std::fpclassify (v) == FP_SUBNORMAL)
                    ++bad;
            }
        return bad;
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    testing_support::TestPlatform testPlatform;
};

TEST_P (HostConformance, ParametersAndBusesAreWhatHostsExpect)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());

    auto& params = plugin->getParameters();
    ASSERT_GE ((size_t) params.size(), expected_parameters::leading.size());
    if (GetParam().keepsParameterOrder)
    {
        for (size_t i = 0; i < expected_parameters::leading.size(); ++i)
            EXPECT_EQ (params[(int) i]->getName (64), juce::String (expected_parameters::leading[i])) << "parameter " << i;
    }
    else
    {
        for (const char* expected : expected_parameters::leading)
        {
            int found = 0;
            for (auto* p : params)
                if (p->getName (64) == juce::String (expected))
                    ++found;
            EXPECT_EQ (found, 1) << expected;
        }
    }
}

TEST_P (HostConformance, ProcessesEveryRateAndBlockSizeCleanlyWithoutAllocating)
{
    juce::Random random (1234);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto plugin = create (rate, 4096);
        ASSERT_NE (plugin, nullptr);
        auto& params = plugin->getParameters();

        for (int block : { 1, 17, 64, 128, 256, 512, 1024, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            plugin->releaseResources();
            plugin->setRateAndBufferSizeDetails (rate, block);
            plugin->prepareToPlay (rate, block);

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            auto fill = [&] {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            };

            // The first block may set things up; later ones must not allocate.
            fill();
            plugin->processBlock (buffer, midi);

            const int blocks = juce::jmax (4, (int) (rate * 0.1) / block);
            std::size_t allocations = 0;
            int bad = 0;
            for (int n = 0; n < blocks; ++n)
            {
                fill();
                allocation_counter::Scope scope;
                plugin->processBlock (buffer, midi);
                allocations += scope.finish();
                bad += countBad (buffer, block);
            }
            EXPECT_EQ (bad, 0);
            EXPECT_LE (allocations, (std::size_t) (blocks * GetParam().wrapperAllocationsPerBlock));

            // A host splitting one block into 32-sample sub-blocks, moving parameters between them.
            if (block >= 64)
            {
                for (int start = 0; start < block; start += 32)
                {
                    if (! params.isEmpty())
                    {
                        auto* p = params[random.nextInt (params.size())];
                        p->setValueNotifyingHost (random.nextFloat());
                    }
                    fill();
                    juce::AudioBuffer<float> sub (buffer.getArrayOfWritePointers(), 2, start, juce::jmin (32, block - start));
                    plugin->processBlock (sub, midi);
                    EXPECT_EQ (countBad (sub, sub.getNumSamples()), 0);
                }
            }
            ASSERT_TRUE (testing_support::deliverPosted());
        }

        // A block longer than prepared, as some hosts send after a buffer-size change.
        if (! GetParam().allowsLongerBlocks)
            continue;
        plugin->releaseResources();
        plugin->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> longer (2, 1024);
        longer.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (longer, midi);
        EXPECT_EQ (countBad (longer, 1024), 0);
        plugin->releaseResources();
    }
}

TEST_P (HostConformance, StateSavedRestoredAndSavedAgainIsIdentical)
{
    auto first = create();
    ASSERT_NE (first, nullptr);
    juce::Random random (99);
    for (auto* p : first->getParameters())
        if (p->isAutomatable())
            p->setValueNotifyingHost (random.nextFloat());
    ASSERT_TRUE (testing_support::deliverPosted());

    juce::MemoryBlock saved;
    first->getStateInformation (saved);

    auto second = create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    // The rack is restored whole, its slots' effects with their own states, when the call
    // returns.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (saved.getSize(), again.getSize());
    EXPECT_TRUE (saved == again);
}

TEST_P (HostConformance, EveryParameterTextSurvivesTextToValueToText)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    for (auto* p : plugin->getParameters())
    {
        // The wrappers' own stand-ins (VST3 "MIDI CC" controllers, the bypass switch) are
        // the host's business, not the plug-in's.
        auto name = p->getName (64);
        if (name.startsWith ("MIDI CC ") || name == "Bypass")
            continue;
        for (float v : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
        {
            auto text = p->getText (v, 64);
            auto back = p->getValueForText (text);
            EXPECT_EQ (p->getText (back, 64), text) << p->getName (64) << " at " << v;
        }
    }
}

TEST_P (HostConformance, ControlsReachTheHostOnTheScaleTheyDeclare)
{
    // A rack links its controls to its starting slots' parameters (Hz, dB, ...) before its
    // constructor returns: hosts read every parameter as soon as they have made it, and are
    // told only of later changes of value. The host must read each control on the 0..100 % it
    // was told: as the same proportion of its travel as the rack holds, never a slot
    // parameter's own number clipped to the declared range, nor the unlinked control's 0.
    EffectInstance<BrimvaleProcessor> reference;
    for (int c = 0; c < BrimvaleProcessor::numControlPoints; ++c)
    {
        const auto& point = *reference.controlPoints[c];
        auto* slot = reference.chain().getSlot (point.plugIndex);
        auto* target = slot != nullptr ? slot->effect->getControlParameter (point.paramIndex) : nullptr;
        if (target != nullptr)
            EXPECT_EQ (reference.getControlParameter (BrimvaleProcessor::firstControlIndex + c)->valueObject, target->valueObject)
                << "control " << c + 1 << " is not linked when the rack is made";
    }

    auto expectHostReadsTheReference = [&] (juce::AudioPluginInstance& plugin, const char* when) {
        SCOPED_TRACE (when);
        int checked = 0;
        for (int c = 0; c < BrimvaleProcessor::numControlPoints; ++c)
        {
            auto* control = reference.getControlParameter (BrimvaleProcessor::firstControlIndex + c);
            const auto name = control->getName (64);
            for (auto* p : plugin.getParameters())
                if (p->getName (64) == name)
                {
                    EXPECT_NEAR (p->getValue(), control->getValue(), 2.0e-3f) << name << " (" << control->getLabel() << ")";
                    ++checked;
                }
        }
        EXPECT_EQ (checked, BrimvaleProcessor::numControlPoints);
    };

    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // A VST3 host holds what it read as it made the plug-in; an LV2 host learns the values
    // from the plug-in's first run (here one without samples).
    if (! hosted_rack::isVst3 (GetParam().formatName))
    {
        juce::AudioBuffer<float> none (2, 0);
        plugin->processBlock (none, midi);
    }
    expectHostReadsTheReference (*plugin, "as soon as the plug-in is made");

    for (int n = 0; n < 20; ++n)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }
    ASSERT_TRUE (testing_support::deliverPosted());
    expectHostReadsTheReference (*plugin, "after it has run");
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostConformance,
                          ::testing::Values (FormatCase { "VST3", BRIMVALE_VST3_PATH, 2, false, true },
                                             FormatCase { "LV2", BRIMVALE_LV2_PATH, 0, false, false }),
                          [] (const auto& info) { return std::string (info.param.formatName); });

} // namespace
