#pragma once

// The built rack as a host holds it: found in its VST3 or LV2 bundle through JUCE's hosting, and
// the rack's own state block inside the state the host keeps around it.

#include <JuceHeader.h>

namespace hosted_rack
{
inline bool isVst3 (const juce::String& formatName) { return formatName == "VST3"; }

/** The rack's description in that format (LV2 hosts scan folders of bundles and name plug-ins
    by URI); an empty name when the format finds none. */
inline juce::PluginDescription find (juce::AudioPluginFormatManager& formats, const juce::String& formatName,
                                     const juce::File& bundle, const juce::String& lv2Uri)
{
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;
        if (! isVst3 (formatName))
            format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, isVst3 (formatName) ? bundle.getFullPathName() : lv2Uri);
        if (! found.isEmpty())
            return *found.getFirst();
    }
    return {};
}

inline const juce::String& lv2Marker()
{
    static const juce::String marker (":StateString> \"");
    return marker;
}

/** The base64 text of the rack's block in a host state: JUCE's VST3 host keeps it in XML, its
    LV2 host in Turtle. */
inline juce::String stateTextOf (const juce::String& formatName, const juce::MemoryBlock& hostState)
{
    if (isVst3 (formatName))
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        return component != nullptr ? component->getAllSubText().trim() : juce::String();
    }
    const auto text = hostState.toString();
    const auto start = text.indexOf (lv2Marker());
    return start < 0 ? juce::String() : text.substring (start + lv2Marker().length()).upToFirstOccurrenceOf ("\"", false, false);
}

/** The rack's own state block inside a host state, without the format's private data after it. */
inline juce::MemoryBlock rackBytesIn (const juce::String& formatName, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock encoded;
    encoded.fromBase64Encoding (stateTextOf (formatName, hostState));
    auto tree = juce::ValueTree::readFromData (encoded.getData(), encoded.getSize());
    juce::MemoryBlock bytes;
    if (tree.isValid())
    {
        juce::MemoryOutputStream out (bytes, false);
        tree.writeToStream (out);
    }
    return bytes;
}

/** The host state with the rack's bytes replaced, as a host hands a stored state back. */
inline juce::MemoryBlock withRackBytes (const juce::String& formatName, const juce::MemoryBlock& hostState,
                                        const juce::MemoryBlock& rackBytes)
{
    const auto encoded = rackBytes.toBase64Encoding();
    juce::MemoryBlock result;
    if (isVst3 (formatName))
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr)
            return result;
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            component->deleteAllChildElements();
            component->addTextElement (encoded);
        }
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
    const auto text = hostState.toString();
    const auto start = text.indexOf (lv2Marker()) + lv2Marker().length();
    const auto end = text.indexOf (start, "\"");
    const auto replaced = text.replaceSection (start, end - start, encoded);
    result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}
} // namespace hosted_rack
