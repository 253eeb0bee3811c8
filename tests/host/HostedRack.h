#pragma once

// The built rack as a host holds it: found in its VST3 or LV2 bundle through JUCE's hosting, and
// the rack's own state block inside the state the host keeps around it.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <memory>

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

/** The built rack in one format: found in its bundle once, then instances of it made as a host
    readies one to play. */
class BuiltRack
{
public:
    /** False when the format finds no rack in the bundle. */
    bool find (const juce::String& formatName, const juce::File& bundle, const juce::String& lv2Uri)
    {
        if (formats.getNumFormats() == 0)
            formats.addDefaultFormats();
        description = hosted_rack::find (formats, formatName, bundle, lv2Uri);
        return description.name.isNotEmpty();
    }

    /** A fresh instance given its play head (when there is one), told its rate and block size
        and prepared; null, with the format's error, when none can be made. */
    std::unique_ptr<juce::AudioPluginInstance> createPrepared (double rate, int block, juce::String& error,
                                                               juce::AudioPlayHead* playHead = nullptr)
    {
        auto instance = formats.createPluginInstance (description, rate, block, error);
        if (instance != nullptr)
        {
            if (playHead != nullptr)
                instance->setPlayHead (playHead);
            instance->setRateAndBufferSizeDetails (rate, block);
            instance->prepareToPlay (rate, block);
        }
        return instance;
    }

private:
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

/** A test over the built rack in the format and bundle its case names (`format`, `path`). */
template <typename Case>
class Test : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        const auto& c = this->GetParam();
        ASSERT_TRUE (built.find (c.format, juce::File (c.path), BRIMVALE_LV2_URI)) << "no plug-in found in " << c.path;
    }

    /** A fresh prepared instance; a failure of the test when none can be made. */
    std::unique_ptr<juce::AudioPluginInstance> createPrepared (double rate, int block, juce::AudioPlayHead* playHead = nullptr)
    {
        juce::String error;
        auto instance = built.createPrepared (rate, block, error, playHead);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    BuiltRack built;
};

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
