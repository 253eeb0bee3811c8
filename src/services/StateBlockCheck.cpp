#include "services/StateBlockCheck.h"

#include <cstring>

namespace StateBlockCheck
{
namespace
{
/** Walks a binary ValueTree stream the way JUCE's reader does, checking every count against
    the bytes that are left. */
class StreamWalker
{
public:
    StreamWalker (const void* d, size_t n) noexcept : data (static_cast<const juce::uint8*> (d)), size (n) {}

    bool tree (int depth) noexcept
    {
        if (depth > maxDepth)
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
    bool string (size_t& length) noexcept
    {
        const auto* start = data + pos;
        const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));
        if (end == nullptr)
            return false;

        length = (size_t) (end - start);
        if (! isValidUtf8 (start, length))
            return false;

        pos += length + 1;
        return true;
    }

    bool compressedInt (int& result) noexcept
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = data[pos++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        juce::uint32 v = 0;
        for (int i = 0; i < numBytes; ++i)
            v |= (juce::uint32) data[pos++] << (8 * i);

        if (v > (juce::uint32) std::numeric_limits<int>::max())
            return false;

        result = (sizeByte & 0x80) != 0 ? -(int) v : (int) v;
        return true;
    }

    /** A count of things that each take at least one byte: never more than the bytes left. */
    bool count (int& result) noexcept
    {
        return compressedInt (result) && result >= 0 && (size_t) result <= remaining();
    }

    /** One var, which must end at or before limit. */
    bool value (size_t limit, int depth) noexcept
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
            case 1:
                if (body != 4) return false;
                break; // int
            case 2:
            case 3:
            case 9:
                if (body != 0) return false;
                break; // true, false, undefined
            case 4:
            case 6:
                if (body != 8) return false;
                break;     // double, int64
            case 8: break; // binary
            case 5:        // string, read up to its zero
            {
                const auto* text = data + pos;
                const auto* zero = static_cast<const juce::uint8*> (std::memchr (text, 0, body));
                const auto length = zero != nullptr ? (size_t) (zero - text) : body;
                if (! isValidUtf8 (text, length))
                    return false;
                break;
            }
            case 7: // array
            {
                if (depth + 1 > maxDepth)
                    return false;

                int numElements = 0;
                if (! compressedInt (numElements) || numElements < 0 || (size_t) numElements > end - pos)
                    return false;

                for (int i = 0; i < numElements; ++i)
                    if (! value (end, depth + 1))
                        return false;

                return pos == end;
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

bool hasDocumentTypeDeclarations (const juce::String& text)
{
    // Our files never carry a document type; one only serves to make the parser expand
    // entities or read other files.
    return text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY");
}

/** Whether elements nest no deeper than maxDepth, every "<" opens a well-formed name, a comment,
    a closing tag or (only at the start) the declaration, and no tag or attribute value holds
    another "<". Comments are skipped; the count errs on the deep side, never the shallow. */
bool xmlNestingWithin (const char* text, size_t size)
{
    int depth = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] != '<')
            continue;

        const char next = i + 1 < size ? text[i + 1] : 0;
        if (next == '/')
        {
            --depth;
            continue;
        }
        if (next == '?')
        {
            // Only the declaration at the very start: JUCE's parser can run on for minutes
            // over a processing instruction further in.
            for (size_t k = 0; k < i; ++k)
                if (! juce::CharacterFunctions::isWhitespace (text[k]))
                    return false;
            continue;
        }
        if (next == '!')
            continue;

        // An element's name starts with a letter, "_", ":" or a character beyond ASCII;
        // JUCE's parser can loop for minutes over a "<" followed by anything else.
        const auto n = (juce::uint8) next;
        if (! ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || n == '_' || n == ':' || n >= 0x80))
            return false;

        if (++depth > maxDepth)
            return false;

        // To the end of the tag; a self-closing tag opens nothing.
        char quote = 0;
        for (++i; i < size; ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
                else if (c == '<')
                    return false; // never in a well-formed value (it is written "&lt;")
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '<')
                return false; // a tag never holds another
            else if (c == '>')
            {
                if (text[i - 1] == '/')
                    --depth;
                break;
            }
        }
    }
    return true;
}
} // namespace

//==============================================================================
bool isValidUtf8 (const void* d, size_t size) noexcept
{
    const auto* s = static_cast<const juce::uint8*> (d);
    if (s == nullptr)
        return size == 0;

    size_t i = 0;
    while (i < size)
    {
        const auto c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint8 low = 0x80, high = 0xbf; // range of the first continuation byte
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c == 0xe0)
        {
            extra = 2;
            low = 0xa0;
        }
        else if (c >= 0xe1 && c <= 0xef)
            extra = 2;
        else if (c == 0xf0)
        {
            extra = 3;
            low = 0x90;
        }
        else if (c >= 0xf1 && c <= 0xf3)
            extra = 3;
        else if (c == 0xf4)
        {
            extra = 3;
            high = 0x8f;
        }
        else
            return false; // a continuation byte, C0, C1 or F5..FF

        if (size - i <= (size_t) extra)
            return false;

        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (int k = 2; k <= extra; ++k)
            if ((s[i + (size_t) k] & 0xc0) != 0x80)
                return false;

        i += (size_t) extra + 1;
    }
    return true;
}

juce::Result checkText (const void* data, size_t size, size_t maxBytes)
{
    if (size > maxBytes)
        return juce::Result::fail ("the text is too long (" + juce::String ((juce::int64) size) + " bytes)");
    if (! isValidUtf8 (data, size))
        return juce::Result::fail ("the text is not valid UTF-8");
    return juce::Result::ok();
}

juce::Result checkText (const juce::String& text, size_t maxBytes)
{
    // The string's own bytes up to its terminator, whatever they decode to.
    const char* raw = text.toRawUTF8();
    return checkText (raw, std::strlen (raw), maxBytes);
}

juce::Result checkXmlText (const juce::String& text, size_t maxBytes)
{
    const auto checked = checkText (text, maxBytes);
    if (checked.failed())
        return checked;

    if (hasDocumentTypeDeclarations (text))
        return juce::Result::fail ("the text declares a document type");

    const char* raw = text.toRawUTF8();
    if (! xmlNestingWithin (raw, std::strlen (raw)))
        return juce::Result::fail ("the elements nest too deeply");

    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String& error)
{
    error.clear();
    const auto checked = checkXmlText (text);
    if (checked.failed())
    {
        error = checked.getErrorMessage();
        return {};
    }

    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
    {
        error = "the XML does not parse";
        return {};
    }
    return xml;
}

//==============================================================================
bool isWellFormedTreeStream (const void* data, size_t size) noexcept
{
    if (data == nullptr || size == 0 || size > maxBlockBytes)
        return false;

    StreamWalker walker (data, size);
    return walker.tree (0);
}

bool isBinaryXml (const void* data, size_t size) noexcept
{
    return data != nullptr && size >= 9
        && juce::ByteOrder::littleEndianInt (data) == 0x21324356
        && juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4) >= 1;
}

juce::ValueTree readStateBlock (const void* data, size_t size, juce::String& error)
{
    error.clear();

    if (data == nullptr || size == 0)
    {
        error = "the block is empty";
        return {};
    }

    if (size > maxBlockBytes)
    {
        error = "the block is too large (" + juce::String ((juce::int64) size) + " bytes)";
        return {};
    }

    if (isBinaryXml (data, size))
    {
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        const auto* text = static_cast<const char*> (data) + 8;
        auto textLength = juce::jmin (length, size - 8);
        // The text may stop at a terminator within its length.
        if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, textLength)))
            textLength = (size_t) (zero - text);

        if (checkText (text, textLength).wasOk())
        {
            juce::String ignored;
            if (auto xml = parseXml (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + textLength)), ignored))
                if (auto tree = juce::ValueTree::fromXml (*xml); tree.isValid())
                    return tree;
        }
        // Text that does not parse is read as a tree stream, as it always was.
    }

    if (! isWellFormedTreeStream (data, size))
    {
        error = "the block is damaged (its counts or lengths do not fit its " + juce::String ((juce::int64) size) + " bytes)";
        return {};
    }

    auto tree = juce::ValueTree::readFromData (data, size);
    if (! tree.isValid())
        error = "the block holds no tree";
    return tree;
}

void logRefusal (const juce::String& what, const juce::String& why)
{
    // The logger may be null (nothing is logged then); the message thread is not needed.
    juce::Logger::writeToLog ("Refused " + what + ": " + why);
}
} // namespace StateBlockCheck
