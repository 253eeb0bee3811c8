#include "presets/PresetSharing.h"

#include "presets/PresetFile.h"

namespace PresetSharing
{
bool looksLikeLocalPath (const juce::String& value)
{
    const auto text = value.trim();
    if (text.isEmpty())
        return false;
    return juce::File::isAbsolutePath (text) || text.startsWith ("~/") || text.startsWithIgnoreCase ("file:")
        || (text.length() > 2 && juce::CharacterFunctions::isLetter (text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/'))
        || text.startsWith ("\\\\");
}

juce::ValueTree shareableMetadata (const juce::ValueTree& meta)
{
    juce::ValueTree copy ("meta");
    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto key = meta.getPropertyName (i);
        const auto name = key.toString();
        const auto value = meta.getProperty (key);
        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("dirty") || name.equalsIgnoreCase ("owned")
            || name.equalsIgnoreCase ("file") || name.equalsIgnoreCase ("local"))
            continue;
        if (looksLikeLocalPath (value.toString()))
            continue;
        copy.setProperty (key, value, nullptr);
    }

    const auto asset = meta.getChildWithName ("asset");
    if (asset.isValid() && asset.hasProperty ("id"))
    {
        juce::ValueTree assetCopy ("asset");
        assetCopy.setProperty ("id", asset.getProperty ("id"), nullptr);
        copy.appendChild (assetCopy, nullptr);
    }
    return copy;
}

juce::File fileToShare (const juce::String& effectName, const juce::String& presetName)
{
    if (! PresetFile::isUsableName (effectName) || ! PresetFile::isUsableName (presetName))
        return {};

    const auto folder = PresetFile::effectFolder (effectName);
    const auto file = PresetFile::find (effectName, presetName);
    if (! file.existsAsFile() || file.isSymbolicLink() || ! file.isAChildOf (folder)
        || ! file.hasFileExtension (PresetFile::extension) || file.getFileNameWithoutExtension() != presetName)
        return {};
    return file;
}
} // namespace PresetSharing
