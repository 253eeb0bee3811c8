#include "shell/NativePlugins.h"

#include "services/SharedDataHooks.h"

namespace
{
// Installed as soon as this code is part of the program, before any shared data exists.
const bool sharedDataHookInstalled = [] {
    auto& hook = SharedDataHooks::addInternalEffects();
    if (! hook)
        hook = [] (juce::KnownPluginList& list) { AddNativePlugs (&list); };
    return true;
}();
} // namespace

const std::vector<NativePlugins::Entry>& NativePlugins::entries()
{
    static const std::vector<Entry> list {
        { "AutoFilter", 2 },
        // Spelt as the effect names itself, so that a saved scene, which names a slot's effect
        // by the identifier of the effect's own description, finds this entry again.
        { "MultiBand EQ", 5 },
        { "Compressor", 37 },
        { "Reverb", 10 },
        { "Flanger", 8 },
        { "Tremolo", 34 },
        { "Vibrato", 35 },
        { "VaveVidod", 36 },
        { "BitCrusher", 17 },
        { "Chorus", 15 },
        { "Limiter", 16 },
        { "Delay", 4 },
        { "DezEri", 20 },
        { "Glitch Machine", 11 },
        { "RingMod", 32 },
        { "Overdrive 5", 18 },
        { "Gain", 40 },
        { "Graphic Equalizer", 39 },
        { "Zozorid", 38 },
        { "Stutter", 49 },
    };
    return list;
}

juce::PluginDescription NativePlugins::describe (const Entry& entry)
{
    juce::PluginDescription d;
    d.name = entry.name;
    d.descriptiveName = entry.name;
    d.fileOrIdentifier = entry.name;
    d.pluginFormatName = formatName;
    d.category = category;
    d.manufacturerName = manufacturer;
    d.version = {};
    d.uniqueId = entry.type;
    d.deprecatedUid = 0;
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.lastFileModTime = juce::Time (0);
    d.lastInfoUpdateTime = juce::Time (0);
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
    return d;
}

void AddNativePlugs (juce::KnownPluginList* list)
{
    if (list == nullptr)
        return;

    for (const auto& entry : NativePlugins::entries())
        list->addType (NativePlugins::describe (entry));
}
