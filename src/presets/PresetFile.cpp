/*
 * Turns presets into XML text and back, and finds them on disk. When reading, read checks the size
 * and bytes and hands a string to parse, which checks the text, parses it and decodes the
 * hexadecimal state; write goes the other way through createXml and toHex. parse leaves the state
 * as plain bytes, and decodeState makes a tree of them in a separate call. The folder functions
 * rest on isUsableName and answer an unusable name with an empty result.
 */
#include "presets/PresetFile.h"

#include "services/StateBlockCheck.h"
#include "services/globals.h"

namespace PresetFile
{
namespace
{
// Gives 0 to 15, or -1 for any other character, which fromHex takes as the sign to refuse the
// text; 'b' and 'B' both give 11.
int hexDigitValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9') return (int) (c - '0');
    if (c >= 'a' && c <= 'f') return (int) (c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return (int) (c - 'A') + 10;
    return -1;
}

juce::Result refuse (const juce::String& why)
{
    return juce::Result::fail (why);
}
} // namespace

//==============================================================================
juce::String toHex (const juce::MemoryBlock& block)
{
    return juce::String::toHexString (block.getData(), (int) block.getSize(), 1);
}

// Walks the text once, with high holding the first digit of a byte or -1 between bytes. For "0a
// ff" it stores 0 and then 10 as 0x0a, skips the blank, and stores 0xff. The bytes are collected
// apart from out, so a refusal midway leaves out empty.
bool fromHex (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();

    // Two digits make a byte, so half the length is enough even without blanks; the extra byte
    // keeps the buffer from being empty for empty text. "0a ff" has 5 characters and gets 3 bytes,
    // of which 2 are used.
    juce::MemoryBlock bytes ((size_t) text.length() / 2 + 1);
    auto* dest = static_cast<juce::uint8*> (bytes.getData());
    size_t count = 0;
    int high = -1;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool blank = juce::CharacterFunctions::isWhitespace (c);
        if (blank && high < 0)
            continue;

        // A character that is no digit, or a blank between the two digits of a byte.
        const int digit = blank ? -1 : hexDigitValue (c);
        if (digit < 0)
            return false;

        if (high < 0)
        {
            high = digit;
        }
        else
        {
            dest[count++] = (juce::uint8) ((high << 4) | digit);
            high = -1;
        }
    }

    // A first digit left without its second means the text was cut short or has an odd digit.
    if (high >= 0)
        return false;

    bytes.setSize (count);
    out = std::move (bytes);
    return true;
}

//==============================================================================
bool isWellFormedTreeStream (const void* data, size_t size)
{
    return StateBlockCheck::isWellFormedTreeStream (data, size);
}

juce::ValueTree decodeState (const juce::MemoryBlock& state, juce::String& error)
{
    error.clear();

    if (state.isEmpty())
    {
        error = "The preset holds no state.";
        return {};
    }

    juce::String why;
    // The detailed reason goes to the log, while the caller gets a plain sentence to show.
    auto tree = StateBlockCheck::readStateBlock (state.getData(), state.getSize(), why);
    if (! tree.isValid())
    {
        StateBlockCheck::logRefusal ("a preset's state", why);
        error = "The preset's state is damaged.";
    }
    return tree;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> createXml (const juce::ValueTree& meta, const juce::MemoryBlock& state)
{
    auto xml = std::make_unique<juce::XmlElement> (elementTag);

    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto name = meta.getPropertyName (i);
        // The state is written from the block below, so a property of that name must not compete
        // with it. parse drops "dirty" too, so the flag does not travel through a file in either
        // direction.
        if (name.toString().equalsIgnoreCase ("state") || name.toString().equalsIgnoreCase ("dirty"))
            continue;
        xml->setAttribute (name, meta.getProperty (name).toString());
    }

    xml->setAttribute ("state", toHex (state));

    for (const auto& child : meta)
        if (auto childXml = child.createXml())
            xml->addChildElement (childXml.release());

    return xml;
}

// Works on local copies and fills contents in the last step, so a failed parse leaves the caller's
// contents as they were.
juce::Result parse (const juce::String& xmlText, Contents& contents)
{
    if (xmlText.trim().isEmpty())
        return refuse ("The file is empty.");

    // The text is checked (valid UTF-8, bounded, no document type, shallow) before the
    // XML parser sees it.
    if (const auto checked = StateBlockCheck::checkXmlText (xmlText, (size_t) maxFileBytes); checked.failed())
    {
        StateBlockCheck::logRefusal ("a preset file", checked.getErrorMessage());
        return refuse ("The file is not a preset (it is damaged or incomplete).");
    }

    juce::XmlDocument document (xmlText);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return refuse ("The file is not a preset (it is damaged or incomplete).");

    if (! xml->hasTagName (elementTag) || ! xml->hasAttribute ("state"))
        return refuse ("The file is not a preset.");

    juce::MemoryBlock state;
    // Only the hexadecimal form is checked here. An empty attribute passes and gives an empty
    // block, which decodeState later refuses.
    if (! fromHex (xml->getStringAttribute ("state"), state))
        return refuse ("The preset's state is damaged.");

    juce::ValueTree meta ("meta");
    for (int i = 0; i < xml->getNumAttributes(); ++i)
    {
        const auto& name = xml->getAttributeName (i);
        if (name == "state" || name.equalsIgnoreCase ("dirty"))
            continue;
        // Attributes are text, so a number or flag saved from the metadata comes back as a string:
        // 5 returns as "5".
        meta.setProperty (name, xml->getAttributeValue (i), nullptr);
    }

    for (auto* childXml : xml->getChildIterator())
    {
        auto child = juce::ValueTree::fromXml (*childXml);
        // A text element between the children gives an invalid tree and is left out.
        if (child.isValid())
            meta.appendChild (child, nullptr);
    }

    contents.meta = meta;
    contents.state = std::move (state);
    return juce::Result::ok();
}

juce::Result read (const juce::File& file, Contents& contents)
{
    if (! file.existsAsFile())
        return refuse ("The preset file is missing.");

    // Checked before loading, so that an oversized file does not take up memory first.
    if (file.getSize() > maxFileBytes)
        return refuse ("The file is too large to be a preset.");

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return refuse ("The preset file cannot be read.");

    // The bytes are checked before a string is made of them: JUCE's string code decodes
    // invalid UTF-8 by stepping over bytes that are not there.
    const auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && (juce::uint8) text[0] == 0xef && (juce::uint8) text[1] == 0xbb && (juce::uint8) text[2] == 0xbf)
    {
        text += 3; // a UTF-8 byte order mark
        size -= 3;
    }

    if (const auto checked = StateBlockCheck::checkText (text, size, (size_t) maxFileBytes); checked.failed())
    {
        StateBlockCheck::logRefusal ("the preset file " + file.getFullPathName().quoted(), checked.getErrorMessage());
        return refuse ("The file is not a preset (it is damaged or incomplete).");
    }

    // Built from a start and an end pointer, because the loaded bytes have no terminating zero.
    return parse (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size)), contents);
}

juce::Result write (const juce::File& file, const juce::ValueTree& meta, const juce::MemoryBlock& state)
{
    // newFileFor returns an empty File for an unusable name, and its result can be passed straight
    // in.
    if (file == juce::File())
        return refuse ("The preset has no usable name.");

    if (auto made = file.getParentDirectory().createDirectory(); made.failed())
        return refuse ("The preset folder cannot be created: " + made.getErrorMessage());

    auto xml = createXml (meta, state);
    if (! xml->writeTo (file))
        return refuse ("The preset file cannot be written.");

    return juce::Result::ok();
}

// The first key that exists wins, even when its value is empty; later keys are then not tried.
juce::String nameOf (const juce::ValueTree& meta)
{
    for (auto key : { "name", "preset_name", "presetName" })
        if (meta.hasProperty (key))
            return meta.getProperty (key).toString();
    return {};
}

juce::String productNameOf (const juce::String& effectName)
{
    // "KV " is three characters long, so "KV Delay" becomes "Delay". The match is case-sensitive.
    return effectName.startsWith ("KV ") ? effectName.substring (3) : effectName;
}

//==============================================================================
bool isUsableName (const juce::String& name)
{
    // A name is refused rather than corrected: if createLegalFileName would change or shorten it,
    // or trimming would, it is not usable. This keeps the name shown and the file name the same,
    // which find relies on.
    return name.isNotEmpty() && name != "." && name != ".."
        && juce::File::createLegalFileName (name) == name
        && ! name.containsAnyOf ("/\\")
        && name.trim() == name;
}

juce::File effectFolder (const juce::String& effectName)
{
    if (! isUsableName (effectName))
        return {};
    return presetDir.getChildFile (effectName);
}

// Only builds the path and touches no disk. An empty pack is replaced before the check, since
// isUsableName would refuse it.
juce::File newFileFor (const juce::String& effectName, const juce::String& pack, const juce::String& presetName)
{
    const auto packName = pack.isEmpty() ? juce::String (userPack) : pack;
    if (! isUsableName (effectName) || ! isUsableName (packName) || ! isUsableName (presetName))
        return {};
    return effectFolder (effectName).getChildFile (packName).getChildFile (presetName + extension);
}

juce::Array<juce::File> allFiles (const juce::String& effectName)
{
    const auto folder = effectFolder (effectName);
    if (folder == juce::File() || ! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, true, juce::String ("*") + extension);
    // The order in which a folder search finds files depends on the file system; sorting makes the
    // result of find repeatable.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return files;
}

// Compares whole names with case. When two packs hold the same name, the lower path wins:
// "A/Pad.fx" is returned before "B/Pad.fx".
juce::File find (const juce::String& effectName, const juce::String& presetName)
{
    if (! isUsableName (presetName))
        return {};

    for (const auto& file : allFiles (effectName))
        if (file.getFileNameWithoutExtension() == presetName)
            return file;
    return {};
}

juce::StringArray sortedNames (const juce::String& effectName)
{
    juce::StringArray names;
    // Presets of the same name in several packs become one entry, matching find, which can reach
    // just the first of them.
    for (const auto& file : allFiles (effectName))
        names.addIfNotAlreadyThere (file.getFileNameWithoutExtension());
    names.sortNatural();
    return names;
}

juce::String stepName (const juce::StringArray& names, const juce::String& current, int step)
{
    const int n = names.size();
    if (n == 0)
        return {};

    const int index = names.indexOf (current);
    if (index < 0)
        return step < 0 ? names[n - 1] : names[0];

    // The remainder of a negative number is negative in C++, so n is added before the second one.
    // With 3 names, stepping -1 from index 0 gives -1, then 2, the last name.
    return names[((index + step) % n + n) % n];
}
} // namespace PresetFile
