#pragma once

#include <JuceHeader.h>

namespace testing_support
{
/** The installed LV2 plug-in with this URI, or an empty description when it is not installed.
    Looks on the format's default path first, then in the system's bundle folder. */
inline juce::PluginDescription findLv2 (const juce::String& uri)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != "LV2")
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, uri);
        if (found.isEmpty())
        {
            format->searchPathsForPlugins (juce::FileSearchPath ("/usr/lib/lv2"), false, false);
            format->findAllTypesForFile (found, uri);
        }
        if (! found.isEmpty())
            return *found.getFirst();
    }
    return {};
}
}
