/*
 * Converts JSON texts with JsonToJuceReader and compares the resulting ValueTree, written out as
 * one line of text, with the expected one. The expected texts fix child order, property order and
 * value types as well as the values, so a change in any of these fails a test. Further tests cover
 * refused texts, repeated conversion into one tree, an invalid target, and the caps on nesting and
 * length.
 */
#include "services/JsonToJuce.h"

#include <gtest/gtest.h>

namespace
{
// The tree in a compact, order-preserving text: type{name=value:kind,...}[children].
juce::String describe (const juce::ValueTree& tree)
{
    juce::String s = tree.getType().toString() + "{";
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        auto name = tree.getPropertyName (i);
        auto& v = tree.getProperty (name);
        // The kind has to be written out because the text alone is ambiguous: true and the number
        // 1 both print as "1", but appear as "1:b" and "1:i". A null prints as nothing, giving
        // "e=:v".
        auto kind = v.isString() ? "s" : v.isBool() ? "b"
                                   : v.isInt()      ? "i"
                                   : v.isInt64()    ? "l"
                                   : v.isDouble()   ? "d"
                                   : v.isVoid()     ? "v"
                                                    : "?";
        s << (i > 0 ? "," : "") << name.toString() << "=" << v.toString() << ":" << kind;
    }
    s << "}";
    if (tree.getNumChildren() > 0)
    {
        s << "[";
        // Children describe themselves recursively and are separated by blanks, in tree order.
        for (int i = 0; i < tree.getNumChildren(); ++i)
            s << (i > 0 ? " " : "") << describe (tree.getChild (i));
        s << "]";
    }
    return s;
}

juce::String convert (const juce::String& text, bool* parsed = nullptr)
{
    juce::ValueTree tree ("response");
    // The caller has to supply the root; its type "response" is kept, and the reader fills in
    // properties and children.
    auto ok = JsonToJuceReader().ReadJsonSynchronous (text, tree);
    // The tree is described even when parsing failed, so whatever was written to it would be
    // visible.
    if (parsed != nullptr)
        *parsed = ok;
    return describe (tree);
}

juce::String nested (int depth)
{
    // For example, nested (2) gives "[[]]", so depth is exactly the number of open brackets at the
    // innermost point.
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}
}

TEST (JsonToJuce, TextsGiveTheTreesReadersRelyOn)
{
    struct Case
    {
        const char* name;
        const char* json;
        const char* tree;
    };
    // Fields of an object are written last to first, but array elements keep their order. Scalars
    // in an object keep their type, while scalars in an array become strings named by their
    // position: in the top-level array, 42 is property "1" and null is property "3", because the
    // object before them holds position 0. Objects and arrays inside an array become children of
    // type "object" and "array"; those inside an object take the key as their type.
    const Case cases[] = {
        { "object of scalars, last field first",
          R"({"a": 1, "b": "two", "c": true, "d": 2.5, "e": null})",
          "response{e=:v,d=2.5:d,c=1:b,b=two:s,a=1:i}" },
        { "worked reply with nesting",
          R"({"owned": true, "balance": 12.5, "producer": {"id": 7, "user_name": "User"}, "tags": ["Core", "User"], "results": [{"id": 1}, {"id": 2, "owned": false}]})",
          "response{balance=12.5:d,owned=1:b}[results{}[object{id=1:i} object{owned=0:b,id=2:i}] tags{0=Core:s,1=User:s} producer{user_name=User:s,id=7:i}]" },
        { "top-level array of values, objects and arrays",
          R"([{"title": "Core"}, 42, true, null, [1, 2.5]])",
          "response{1=42:s,2=1:s,3=:s}[object{title=Core:s} array{0=1:s,1=2.5:s}]" },
        { "array of arrays",
          R"({"grid": [[1, 2], ["x"]]})",
          "response{}[grid{}[array{0=1:s,1=2:s} array{0=x:s}]]" },
        { "empty object and empty array give empty children, second key first",
          R"({"first": {}, "second": []})",
          "response{}[second{} first{}]" },
        { "a repeated key keeps its last value once",
          R"({"k": 1, "k": 2})",
          "response{k=2:i}" },
        { "a whole number too large for 32 bits stays exact",
          R"({"big": 12345678901})",
          "response{big=12345678901:l}" },
        { "deep nesting within the cap is converted in full",
          R"({"a": {"b": {"c": {"d": [ {"e": "deep"} ]}}}})",
          "response{}[a{}[b{}[c{}[d{}[object{e=deep:s}]]]]]" },
    };

    for (auto& c : cases)
    {
        // Starts as false so that the check below can pass only if convert() really reported
        // success.
        bool parsed = false;
        EXPECT_EQ (convert (c.json, &parsed), juce::String (c.tree)) << c.name;
        EXPECT_TRUE (parsed) << c.name;
    }
}

TEST (JsonToJuce, EmptyTextParsesAndNonJsonIsRefusedLeavingTheTree)
{
    struct Case
    {
        const char* text;
        bool parses;
    };
    // Blank text counts as parsed and adds nothing. A bare number or word is refused, since the
    // outermost value has to be an object or an array, and so is an object that is never closed.
    const Case cases[] = {
        { "", true },
        { "   \n\t", true },
        { "42", false },
        { "word", false },
        { "<html><body>502 Bad Gateway</body></html>", false },
        { R"({"": 1})", false },
        { R"({"a": 1)", false },
    };

    for (auto& c : cases)
    {
        juce::ValueTree tree ("response");
        // A property set beforehand shows that the reader neither clears the tree nor adds to it
        // in these cases.
        tree.setProperty ("kept", 1, nullptr);
        EXPECT_EQ (JsonToJuceReader().ReadJsonSynchronous (c.text, tree), c.parses) << c.text;
        EXPECT_EQ (describe (tree), "response{kept=1:i}") << c.text;
    }
}

TEST (JsonToJuce, ConvertingTwiceKeepsPropertiesAndDoublesChildren)
{
    juce::ValueTree tree ("response");
    const juce::String text = R"({"id": 3, "list": [{"x": 1}]})";
    ASSERT_TRUE (JsonToJuceReader().ReadJsonSynchronous (text, tree));
    ASSERT_TRUE (JsonToJuceReader().ReadJsonSynchronous (text, tree));
    // Setting a property again replaces it, so "id" occurs once, but children are appended, so
    // "list" occurs twice. Code that converts a new reply needs a fresh tree, or the old children
    // remain.
    EXPECT_EQ (describe (tree), "response{id=3:i}[list{}[object{x=1:i}] list{}[object{x=1:i}]]");
}

TEST (JsonToJuce, InvalidTargetWritesNothingButReportsTheParse)
{
    juce::ValueTree invalid;
    // The result tells whether the text parsed, not whether anything was stored; a caller that
    // needs the data must check the tree itself.
    EXPECT_TRUE (JsonToJuceReader().ReadJsonSynchronous (R"({"a": 1})", invalid));
    EXPECT_FALSE (invalid.isValid());
}

TEST (JsonToJuce, HostileTextsAreCappedBeforeParsing)
{
    // Nesting far beyond the cap would overflow the stack of a recursive parser.
    juce::ValueTree tree ("response");
    // The depth must be measured before the recursive parse begins, as a check inside the
    // recursion's result would come too late.
    EXPECT_FALSE (JsonToJuceReader().ReadJsonSynchronous (nested (200000), tree));
    EXPECT_EQ (tree.getNumChildren(), 0);

    // The cap is inclusive: exactly maxNestingDepth levels pass, one more is refused.
    EXPECT_TRUE (JsonToJuceReader().ReadJsonSynchronous (nested (JsonToJuceReader::maxNestingDepth), tree));
    EXPECT_FALSE (JsonToJuceReader().ReadJsonSynchronous (nested (JsonToJuceReader::maxNestingDepth + 1), tree));

    // Brackets inside strings do not count, escaped quotes do not end a string.
    auto inString = "{\"a\": \"" + juce::String::repeatedString ("[{", 500) + "\\\"[[[\"}";
    // If the escaped quote ended the string, the three brackets after it would be counted as
    // nesting and the text would no longer be valid.
    EXPECT_TRUE (JsonToJuceReader().ReadJsonSynchronous (inString, tree));

    // The x characters alone reach maxTextLength; two brackets and two quotes take the text four
    // characters over.
    juce::String huge = "[\"" + juce::String::repeatedString ("x", (int) JsonToJuceReader::maxTextLength) + "\"]";
    // A new tree is needed because the conversions above have already written to the first one.
    juce::ValueTree other ("response");
    EXPECT_FALSE (JsonToJuceReader().ReadJsonSynchronous (huge, other));
    EXPECT_EQ (other.getNumProperties(), 0);
}
