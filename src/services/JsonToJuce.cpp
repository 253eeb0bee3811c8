#include "services/JsonToJuce.h"

#include "services/StateBlockCheck.h"

#include <cstring>

namespace
{
/** JUCE's JSON parser adds up the digits of a number's integer part in a 64-bit integer, which
    overflows from 19 digits on. Such an integer is rewritten as the same number in exponent
    form (read as a double, as any number beyond 64 bits must be); false when a number whose
    integer part is that long also has a fraction or an exponent, or when an exponent has more
    than longestExponent significant digits (it is added up in an int too). */
constexpr int longestExactInteger = 18;
constexpr int longestExponent = 8;

bool rewriteLongIntegers (const juce::String& text, juce::String& result)
{
    const char* raw = text.toRawUTF8();
    const auto size = std::strlen (raw);
    juce::MemoryOutputStream out;
    bool inString = false, escaped = false, changed = false;

    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    for (size_t i = 0; i < size;)
    {
        const char c = raw[i];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '-' && (i + 1 >= size || ! isDigit (raw[i + 1])) && ! (i > 0 && (raw[i - 1] == 'e' || raw[i - 1] == 'E')))
        {
            // Not JSON, and JUCE's parser would add up whatever follows the sign as digits.
            return false;
        }
        else if (isDigit (c) && (i == 0 || ! isDigit (raw[i - 1])))
        {
            // A run of digits outside the strings: a fraction (after "."), an exponent (after
            // "e", "e+" or "e-") or else an integer part, whatever stands before it.
            size_t end = i;
            while (end < size && isDigit (raw[end]))
                ++end;
            const auto digits = end - i;

            const char before = i > 0 ? raw[i - 1] : ' ';
            const char beforeSign = i > 1 ? raw[i - 2] : ' ';
            const bool exponent = before == 'e' || before == 'E'
                               || ((before == '+' || before == '-') && (beforeSign == 'e' || beforeSign == 'E'));

            if (exponent)
            {
                size_t first = i;
                while (first < end && raw[first] == '0')
                    ++first;
                if (end - first > (size_t) longestExponent)
                    return false;
            }
            else if (! (before == '.' && i > 1 && isDigit (raw[i - 2])) && digits > (size_t) longestExactInteger)
            {
                if (end < size && (raw[end] == '.' || raw[end] == 'e' || raw[end] == 'E'))
                    return false;
                out.writeByte (raw[i]);
                out.writeByte ('.');
                out.write (raw + i + 1, digits - 1);
                out << "e" << juce::String ((juce::int64) digits - 1);
                changed = true;
                i = end;
                continue;
            }

            out.write (raw + i, digits);
            i = end;
            continue;
        }

        out.writeByte (c);
        ++i;
    }

    // The text ends at its first zero byte, for the parser as for this scan.
    result = changed ? out.toUTF8() : juce::String (juce::CharPointer_UTF8 (raw));
    return true;
}
} // namespace

bool JsonToJuceReader::nestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;

    // Byte by byte: every character that matters here is ASCII, and no byte of a longer
    // UTF-8 sequence is, so this never steps past the text's end whatever its bytes are.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const char c = *p;

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
    }

    return true;
}

bool JsonToJuceReader::ReadJsonSynchronous (const juce::String& text, juce::ValueTree& tree)
{
    target = tree;
    parsed = juce::var();

    // The text's own bytes are checked first: the nesting scan and JSON's parser step through
    // it character by character, and a cut UTF-8 sequence would make them step past its end.
    if (const auto checked = StateBlockCheck::checkText (text, maxTextLength); checked.failed())
    {
        StateBlockCheck::logRefusal ("a JSON reply", checked.getErrorMessage());
        return false;
    }

    if (! nestingWithin (text, maxNestingDepth))
        return false;

    juce::String readable = text;
    if (! rewriteLongIntegers (text, readable))
        return false;

    if (juce::JSON::parse (readable, parsed).failed())
        return false;

    ReadObject (parsed, target);
    return true;
}

void JsonToJuceReader::ReadObject (const juce::var& value, juce::ValueTree& tree)
{
    readObject (value, tree, 1);
}

void JsonToJuceReader::ReadArray (const juce::var& value, juce::ValueTree& tree)
{
    readArray (value, tree, 1);
}

void JsonToJuceReader::readObject (const juce::var& value, juce::ValueTree& tree, int depth)
{
    if (value.isArray())
    {
        readArray (value, tree, depth);
        return;
    }

    auto* object = value.getDynamicObject();
    if (object == nullptr || ! tree.isValid() || depth > maxNestingDepth)
        return;

    auto& fields = object->getProperties();

    for (int i = fields.size(); --i >= 0;)
    {
        auto key = fields.getName (i);
        auto& v = fields.getValueAt (i);

        if (v.isArray())
        {
            juce::ValueTree child (key);
            tree.appendChild (child, nullptr);
            readArray (v, child, depth + 1);
        }
        else if (v.getDynamicObject() != nullptr)
        {
            juce::ValueTree child (key);
            tree.appendChild (child, nullptr);
            readObject (v, child, depth + 1);
        }
        else
        {
            tree.setProperty (key, v, nullptr);
        }
    }
}

void JsonToJuceReader::readArray (const juce::var& value, juce::ValueTree& tree, int depth)
{
    auto* elements = value.getArray();
    if (elements == nullptr || ! tree.isValid() || depth > maxNestingDepth)
        return;

    for (int i = 0; i < elements->size(); ++i)
    {
        auto& e = elements->getReference (i);

        if (e.getDynamicObject() != nullptr && ! e.isArray())
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            readObject (e, child, depth + 1);
        }
        else if (e.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            readArray (e, child, depth + 1);
        }
        else
        {
            tree.setProperty (juce::Identifier (juce::String (i)), e.toString(), nullptr);
        }
    }
}
