#pragma once

#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "support/MessageLoop.h"
#include "presets/PresetFile.h"
#include "services/globals.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <functional>

namespace presets_test
{
using testing_support::waitFor;


/** A small effect with two parameters and a scene property, named as the test wants. */
class PresetEffect : public InternalPlugin
{
public:
    explicit PresetEffect (const juce::String& effectName = "Preset Test")
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (effectName)
    {
        for (auto id : { "drive", "tone" })
        {
            auto* p = new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f));
            p->setRange (0.0f, 10.0f);
            params.add (p);
        }
        initParams();
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
    void saveScene (juce::ValueTree tree) override { tree.setProperty ("colour", colour, nullptr); }
    void loadScene (juce::ValueTree tree) override
    {
        if (onLoadScene)
            onLoadScene();
        colour = tree.getProperty ("colour", "none");
    }

    float value (int i) { return InternalPlugin::valueOf (*getControlParameter (i)); }
    void setValue (int i, float v) { getControlParameter (i)->valueObject->setValue (v); }

    juce::String name;
    juce::var colour { "blue" };
    std::function<void()> onLoadScene;
};

/** Lets every state load asked of the effect arrive and its load-save thread finish. */
inline bool waitForLoad (InternalPlugin& p) { return testing_support::waitForLoads (p); }

/** Saves the effect's current state as the preset `presetName` in `pack`. */
inline juce::File savePreset (PresetEffect& e, const juce::String& presetName, const juce::String& pack = "Factory")
{
    e.getPresetMetaData().setProperty ("name", presetName, nullptr);
    e.getPresetMetaData().setProperty ("pack_name", pack, nullptr);
    e.saveCurrentPreset();
    return PresetFile::find (e.getName(), presetName);
}

class PresetTest : public ::testing::Test
{
protected:
    testing_support::TestPlatform platform;

    /** The notices that begin with title (a notice reads "<title>: <what happened>"). */
    int messagesTitled (const juce::String& title) const
    {
        int n = 0;
        for (const auto& m : platform.notices())
            n += m.startsWith (title + ": ") ? 1 : 0;
        return n;
    }
};

} // namespace presets_test
