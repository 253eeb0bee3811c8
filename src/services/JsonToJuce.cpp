#include "services/JsonToJuce.h"

bool JsonToJuceReader::nestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        auto c = *p;

        if (inString)
        {
            if (escaped)            escaped = false;
            else if (c == '\\')     escaped = true;
            else if (c == '"')      inString = false;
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

    if (text.getNumBytesAsUTF8() > maxTextLength || ! nestingWithin (text, maxNestingDepth))
        return false;

    if (juce::JSON::parse (text, parsed).failed())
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
