#pragma once

#include <JuceHeader.h>

/** What a preset shared to the market carries: the file that was saved for it and the fields
    of its metadata that describe it, never anything that names a place on this machine. Used
    by the save panel and by the administrator's content scanner. */
namespace PresetSharing
{
/** A copy of the preset's metadata for the upload: every property but the state, the changed
    mark, the ownership and the local file, and none whose value is a path on this machine;
    the "asset" child only with its "id". */
juce::ValueTree shareableMetadata (const juce::ValueTree& meta);
/** Whether a metadata value names a place on this machine (an absolute path, a home-relative
    path or a file address). */
bool looksLikeLocalPath (const juce::String& value);
/** The saved file of the effect's preset: a regular ".fx" file inside the effect's preset
    folder, or a non-existent File when there is none. */
juce::File fileToShare (const juce::String& effectName, const juce::String& presetName);
} // namespace PresetSharing
