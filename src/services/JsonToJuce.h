#pragma once

#include <JuceHeader.h>

/** Converts a JSON text into a ValueTree, the shape in which the rest of the system reads
    every server reply:
    - a field of an object becomes a property of the tree (fields are written last first, so
      properties and children stand in the reverse of the text's key order);
    - a nested object or array becomes a child tree named by its key;
    - an element of an array becomes a child "object" or "array", or a property named by its
      index ("0", "1", ...) holding the element as text.

    The converter is made on the stack for one conversion. Server text is outside input, so
    texts longer than maxTextLength or nested deeper than maxNestingDepth are refused before
    they are parsed (the parser and the converter both recurse). */
class JsonToJuceReader
{
public:
    JsonToJuceReader() = default;
    ~JsonToJuceReader() = default;

    /** Deepest nesting of objects and arrays that is converted. */
    static constexpr int maxNestingDepth = 64;
    /** Longest text, in UTF-8 bytes, that is converted. */
    static constexpr size_t maxTextLength = 8 * 1024 * 1024;

    /** Parses text and writes it into tree (which the caller made). Returns true when the text
        parsed, also when it was empty or blank (the tree is then untouched); false when it is
        not valid UTF-8, not JSON, its top level is neither object nor array, or it exceeds
        the caps. On false
        the tree is left as it was. */
    bool ReadJsonSynchronous (const juce::String& text, juce::ValueTree& tree);

    /** Writes an object's fields into tree; an array is handed to ReadArray, anything else
        writes nothing. */
    void ReadObject (const juce::var& value, juce::ValueTree& tree);

    /** Writes an array's elements into tree; anything else writes nothing. */
    void ReadArray (const juce::var& value, juce::ValueTree& tree);

    /** True when text nests objects and arrays no deeper than maxDepth (strings are skipped,
        with their escapes). */
    static bool nestingWithin (const juce::String& text, int maxDepth);

private:
    void readObject (const juce::var& value, juce::ValueTree& tree, int depth);
    void readArray (const juce::var& value, juce::ValueTree& tree, int depth);

    juce::ValueTree target;
    juce::var parsed;

    JUCE_DECLARE_NON_COPYABLE (JsonToJuceReader)
};
