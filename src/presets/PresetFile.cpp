#include "presets/PresetFile.h"

#include "services/globals.h"

namespace PresetFile
{
namespace
{
int hexDigitValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9') return (int) (c - '0');
    if (c >= 'a' && c <= 'f') return (int) (c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return (int) (c - 'A') + 10;
    return -1;
}

/** Walks a binary ValueTree stream the way JUCE's reader does, checking every count against
    the bytes that are left. */
class StreamChecker
{
public:
    StreamChecker (const void* d, size_t n) : data (static_cast<const juce::uint8*> (d)), size (n) {}

    bool tree (int depth)
    {
        if (depth > maxTreeDepth)
            return false;

        size_t typeLength = 0;
        if (! string (typeLength) || typeLength == 0)
            return false;

        int numProperties = 0;
        if (! count (numProperties))
            return false;

        for (int i = 0; i < numProperties; ++i)
        {
            size_t nameLength = 0;
            if (! string (nameLength) || nameLength == 0 || ! value (size, depth))
                return false;
        }

        int numChildren = 0;
        if (! count (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

private:
    size_t remaining() const noexcept { return size - pos; }

    /** A zero-terminated UTF-8 string; its length without the terminator. */
    bool string (size_t& length)
    {
        for (size_t i = pos; i < size; ++i)
        {
            if (data[i] == 0)
            {
                length = i - pos;
                pos = i + 1;
                return true;
            }
        }
        return false;
    }

    bool compressedInt (int& result)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = data[pos++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        juce::uint32 value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= (juce::uint32) data[pos++] << (8 * i);

        if (value > (juce::uint32) std::numeric_limits<int>::max())
            return false;

        result = (sizeByte & 0x80) != 0 ? -(int) value : (int) value;
        return true;
    }

    /** A count of things that each take at least one byte: never more than the bytes left. */
    bool count (int& result)
    {
        return compressedInt (result) && result >= 0 && (size_t) result <= remaining();
    }

    /** One var, which must end at or before limit. */
    bool value (size_t limit, int depth)
    {
        int numBytes = 0;
        if (! compressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > limit - pos)
            return false;

        if (numBytes == 0)
            return true; // a void value

        const auto end = pos + (size_t) numBytes;
        const auto marker = data[pos++];
        const auto body = (size_t) numBytes - 1;

        switch (marker)
        {
            case 1: if (body != 4) return false; break;               // int
            case 2: case 3: case 9: if (body != 0) return false; break; // true, false, undefined
            case 4: case 6: if (body != 8) return false; break;       // double, int64
            case 5: case 8: break;                                      // string, binary
            case 7:                                                     // array
            {
                if (depth + 1 > maxTreeDepth)
                    return false;

                int numElements = 0;
                if (! compressedInt (numElements) || numElements < 0 || (size_t) numElements > end - pos)
                    return false;

                for (int i = 0; i < numElements; ++i)
                    if (! value (end, depth + 1))
                        return false;

                if (pos != end)
                    return false;
                return true;
            }
            default:
                return false;
        }

        pos = end;
        return true;
    }

    const juce::uint8* data;
    size_t size;
    size_t pos = 0;
};

/** The older binary XML block: "VC2!", a 32-bit little-endian text length, UTF-8 XML. */
bool isBinaryXml (const juce::MemoryBlock& block)
{
    return block.getSize() >= 9
        && juce::ByteOrder::littleEndianInt (block.getData()) == 0x21324356
        && juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4) >= 1;
}

bool containsDocumentTypeDeclarations (const juce::String& text)
{
    // Our files never carry a document type; one in a file only serves to make the parser
    // expand entities or read other files.
    return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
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

bool fromHex (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();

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

    if (high >= 0)
        return false;

    bytes.setSize (count);
    out = std::move (bytes);
    return true;
}

//==============================================================================
bool isWellFormedTreeStream (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    StreamChecker checker (data, size);
    return checker.tree (0);
}

juce::ValueTree decodeState (const juce::MemoryBlock& state, juce::String& error)
{
    error.clear();

    if (state.isEmpty())
    {
        error = "The preset holds no state.";
        return {};
    }

    if (isBinaryXml (state))
    {
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (state.getData()) + 4);
        const auto textLength = juce::jmin (length, state.getSize() - 8);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) textLength);

        if (! containsDocumentTypeDeclarations (text))
            if (auto xml = juce::parseXML (text))
                if (auto tree = juce::ValueTree::fromXml (*xml); tree.isValid())
                    return tree;
        // Text that does not parse is read as a tree stream, as the framework does.
    }

    if (! isWellFormedTreeStream (state.getData(), state.getSize()))
    {
        error = "The preset's state is damaged.";
        return {};
    }

    auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    if (! tree.isValid())
        error = "The preset's state is damaged.";
    return tree;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> createXml (const juce::ValueTree& meta, const juce::MemoryBlock& state)
{
    auto xml = std::make_unique<juce::XmlElement> (elementTag);

    for (int i = 0; i < meta.getNumProperties(); ++i)
    {
        const auto name = meta.getPropertyName (i);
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

juce::Result parse (const juce::String& xmlText, Contents& contents)
{
    if (xmlText.trim().isEmpty())
        return refuse ("The file is empty.");

    if (containsDocumentTypeDeclarations (xmlText))
        return refuse ("The file is not a preset.");

    juce::XmlDocument document (xmlText);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return refuse ("The file is not a preset (it is damaged or incomplete).");

    if (! xml->hasTagName (elementTag) || ! xml->hasAttribute ("state"))
        return refuse ("The file is not a preset.");

    juce::MemoryBlock state;
    if (! fromHex (xml->getStringAttribute ("state"), state))
        return refuse ("The preset's state is damaged.");

    juce::ValueTree meta ("meta");
    for (int i = 0; i < xml->getNumAttributes(); ++i)
    {
        const auto& name = xml->getAttributeName (i);
        if (name == "state" || name.equalsIgnoreCase ("dirty"))
            continue;
        meta.setProperty (name, xml->getAttributeValue (i), nullptr);
    }

    for (auto* childXml : xml->getChildIterator())
    {
        auto child = juce::ValueTree::fromXml (*childXml);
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

    if (file.getSize() > maxFileBytes)
        return refuse ("The file is too large to be a preset.");

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return refuse ("The preset file cannot be read.");

    return parse (in.readEntireStreamAsString(), contents);
}

juce::Result write (const juce::File& file, const juce::ValueTree& meta, const juce::MemoryBlock& state)
{
    if (file == juce::File())
        return refuse ("The preset has no usable name.");

    if (auto made = file.getParentDirectory().createDirectory(); made.failed())
        return refuse ("The preset folder cannot be created: " + made.getErrorMessage());

    auto xml = createXml (meta, state);
    if (! xml->writeTo (file))
        return refuse ("The preset file cannot be written.");

    return juce::Result::ok();
}

juce::String nameOf (const juce::ValueTree& meta)
{
    for (auto key : { "name", "preset_name", "presetName" })
        if (meta.hasProperty (key))
            return meta.getProperty (key).toString();
    return {};
}

juce::String productNameOf (const juce::String& effectName)
{
    return effectName.startsWith ("KV ") ? effectName.substring (3) : effectName;
}

//==============================================================================
bool isUsableName (const juce::String& name)
{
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
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return files;
}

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

    return names[((index + step) % n + n) % n];
}
} // namespace PresetFile
