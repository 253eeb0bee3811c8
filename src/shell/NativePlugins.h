#pragma once

#include <JuceHeader.h>
#include <vector>

/** The catalogue of internal effects that a chain slot can be given.

    Each entry becomes a juce::PluginDescription of format "custom" and category "Native" whose
    unique id is the effect's INTERNAL_PLUGIN_TYPE; a slot builds a "Native" description with
    the effect factory instead of the plug-in format manager. */
namespace NativePlugins
{
struct Entry
{
    const char* name; // the catalogue name, shown by the chooser
    int type;         // INTERNAL_PLUGIN_TYPE
};

/** The 20 entries in the order they are added. */
const std::vector<Entry>& entries();

/** The description of one catalogue entry. */
juce::PluginDescription describe (const Entry& entry);

/** The format name and category of every internal effect. */
inline constexpr const char* formatName = "custom";
inline constexpr const char* category = "Native";
inline constexpr const char* manufacturer = "Kestrivane Software";
}

/** Adds the 20 catalogue entries to the list in order. An entry already in the list (same
    identifier and unique id) is replaced, so a second call adds nothing new. */
void AddNativePlugs (juce::KnownPluginList* list);
