// The one check every state block and every structured text passes before a JUCE reader sees
// it, and the inputs that once crashed, hung or over-read a reader.
#include "presets/PresetFile.h"
#include "services/JsonToJuce.h"
#include "services/StateBlockCheck.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte
    return block;
}

juce::File crashInput (const char* target, const char* name)
{
    return juce::File (BRIMVALE_SOURCE_DIR).getChildFile ("tests/fuzz").getChildFile (target).getChildFile ("crashes").getChildFile (name);
}

juce::MemoryBlock load (const juce::File& f)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (f.loadFileAsData (block)) << f.getFullPathName();
    return block;
}

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    work();
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

TEST (StateBlockCheck, Utf8IsCheckedByteForByte)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool valid;
    };
    const Case cases[] = {
        { "ASCII", bytesOf ({ 'a', 'b', 'c' }), true },
        { "two, three and four byte forms", bytesOf ({ 0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x8e, 0xb5 }), true },
        { "highest code point", bytesOf ({ 0xf4, 0x8f, 0xbf, 0xbf }), true },
        { "a lead byte alone", bytesOf ({ 0xe1 }), false },
        { "a sequence cut short", bytesOf ({ 'x', 0xe2, 0x82 }), false },
        { "a stray continuation byte", bytesOf ({ 'x', 0x80, 'y' }), false },
        { "an overlong slash", bytesOf ({ 0xc0, 0xaf }), false },
        { "an overlong three byte form", bytesOf ({ 0xe0, 0x80, 0xaf }), false },
        { "above U+10FFFF", bytesOf ({ 0xf4, 0x90, 0x80, 0x80 }), false },
        { "a byte that is never UTF-8", bytesOf ({ 'a', 0xff }), false },
        { "a zero byte inside", bytesOf ({ 'a', 0, 'b' }), false },
        { "a lead byte followed by ASCII", bytesOf ({ 0xf4, '"', '/', '>' }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StateBlockCheck::isValidUtf8 (c.bytes.getData(), c.bytes.getSize()), c.valid) << c.what;

    EXPECT_TRUE (StateBlockCheck::checkText ("", 0).wasOk());
    EXPECT_TRUE (StateBlockCheck::checkText ("abcd", 4, 3).failed()); // longer than allowed
}

TEST (StateBlockCheck, XmlTextIsRefusedWhenDeclaringATypeOrNestingTooDeeply)
{
    juce::String deep;
    for (int i = 0; i <= StateBlockCheck::maxDepth; ++i)
        deep << "<a x=\"b/>\">";
    juce::String shallow;
    for (int i = 0; i < 10; ++i)
        shallow << "<a/>";

    EXPECT_TRUE (StateBlockCheck::checkXmlText (deep).failed());
    EXPECT_TRUE (StateBlockCheck::checkXmlText (shallow).wasOk());
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("<?xml version=\"1.0\"?><!-- x --><preset a=\"1\"><asset/></preset>").wasOk());
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("<!DOCTYPE x [<!ENTITY a \"b\">]><x/>").failed());
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("\r\n<?xml version=\"1.0\"?><x/>").wasOk());
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("<?xml version=\"1.0\"?><x>1<?xml version=\"1.0\"?></x>").failed());
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("<x a=\"1 <?xml v=\"2\"?>\"/>").failed()); // a "<" in a value
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("<x a=\"1 &lt; 2\" b='>'/>").wasOk());
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("<x><1 05 00/></x>").failed()); // no name after "<"
    EXPECT_TRUE (StateBlockCheck::checkXmlText ("<x a=\"1\" <y/>").failed());   // a tag inside a tag

    juce::String error;
    EXPECT_EQ (StateBlockCheck::parseXml ("plain text", error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_NE (StateBlockCheck::parseXml ("<x a=\"1\"/>", error), nullptr);
}

TEST (StateBlockCheck, AStateBlockIsReadOnlyWhenItsCountsFitItsBytes)
{
    juce::ValueTree tree ("Brimvale");
    tree.setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")), nullptr);
    juce::ValueTree chain ("effectsChain");
    chain.setProperty ("numOfEffects", 4, nullptr);
    tree.appendChild (chain, nullptr);
    juce::MemoryBlock valid;
    {
        juce::MemoryOutputStream out (valid, false);
        tree.writeToStream (out);
    }

    juce::String error;
    EXPECT_TRUE (StateBlockCheck::readStateBlock (valid.getData(), valid.getSize(), error).isEquivalentTo (tree));
    EXPECT_TRUE (error.isEmpty());

    // Every cut is refused whole: JUCE's own reader would give back the part before the cut.
    for (size_t n = 1; n < valid.getSize(); ++n)
    {
        EXPECT_FALSE (StateBlockCheck::readStateBlock (valid.getData(), n, error).isValid()) << n;
        EXPECT_TRUE (error.isNotEmpty());
    }

    // A name whose bytes are not UTF-8.
    auto badName = valid;
    auto* bytes = static_cast<char*> (badName.getData());
    const char caf[] = "Caf";
    auto* at = std::search (bytes, bytes + badName.getSize(), caf, caf + 3);
    ASSERT_NE (at, bytes + badName.getSize());
    at[3] = (char) 0xe1;
    EXPECT_FALSE (StateBlockCheck::readStateBlock (badName.getData(), badName.getSize(), error).isValid());

    // Larger than any state block may be.
    EXPECT_FALSE (StateBlockCheck::readStateBlock (valid.getData(), StateBlockCheck::maxBlockBytes + 1, error).isValid());
}

TEST (StateBlockCheck, InputsThatOnceBrokeAReaderAreRefusedCleanlyAndQuickly)
{
    testing_support::TestPlatform platform;

    // Host states: a property count of 2^31-1 in 14 bytes (JUCE's reader looped over it for
    // minutes) and a child count asking for 16.8 GB in 19 bytes.
    for (const char* name : { "hang-14-byte-property-count", "alloc-19-byte-child-count" })
    {
        SCOPED_TRACE (name);
        const auto block = load (crashInput ("rack_state", name));
        ASSERT_GT (block.getSize(), 0u);
        juce::String error;
        juce::ValueTree tree;
        EXPECT_LT (millisecondsOf ([&] { tree = StateBlockCheck::readStateBlock (block.getData(), block.getSize(), error); }), 100.0);
        EXPECT_FALSE (tree.isValid());
        EXPECT_TRUE (error.isNotEmpty());
    }

    // A server reply of the one byte 0xE1: the JSON code stepped past the end of the text.
    {
        const auto block = load (crashInput ("json_reply", "e1-single-byte"));
        ASSERT_EQ (block.getSize(), 1u);
        juce::MemoryOutputStream body;
        body.write (block.getData(), block.getSize());
        juce::ValueTree tree ("response");
        EXPECT_FALSE (JsonToJuceReader().ReadJsonSynchronous (body.toUTF8(), tree));
        EXPECT_EQ (tree.getNumProperties() + tree.getNumChildren(), 0);
        EXPECT_TRUE (JsonToJuceReader::nestingWithin (body.toUTF8(), 4)); // no over-read either
    }

    // A 26-byte ".fx" file ending in the lead byte of a four-byte sequence inside an attribute:
    // JUCE's XML parser stepped over the text's end and ran on for seconds.
    {
        const auto file = crashInput ("preset_file", "invalid-utf8-26-byte.fx");
        EXPECT_EQ (file.getSize(), 26);
        PresetFile::Contents contents;
        juce::Result result = juce::Result::ok();
        EXPECT_LT (millisecondsOf ([&] { result = PresetFile::read (file, contents); }), 100.0);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());

        // The text handed over as a string is checked too.
        const auto block = load (file);
        const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData())),
                                 juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + block.getSize()));
        EXPECT_TRUE (PresetFile::parse (text, contents).failed());
    }
}

TEST (StateBlockCheck, JsonIntegersTooLongForSixtyFourBitsAreReadAsReals)
{
    // JUCE's parser adds the digits up in a 64-bit integer, which overflowed (a fuzzer found
    // it with a 33-digit number); such a number is read as the real number it is instead.
    juce::ValueTree tree ("response");
    ASSERT_TRUE (JsonToJuceReader().ReadJsonSynchronous (R"({"id": 12345678901234567890, "small": -42, "text": "99999999999999999999"})", tree));
    EXPECT_NEAR ((double) tree["id"], 1.2345678901234567e19, 1e4);
    EXPECT_EQ ((int) tree["small"], -42);
    EXPECT_EQ (tree["text"].toString(), "99999999999999999999"); // strings stay as they are

    juce::ValueTree array ("response");
    ASSERT_TRUE (JsonToJuceReader().ReadJsonSynchronous ("[-1234567890123456789012]", array));
    EXPECT_NEAR ((double) array["0"].toString().getDoubleValue(), -1.234567890123456789012e21, 1e7);

    // With a fraction or an exponent as well it is refused, the tree left as it was; so is an
    // exponent too long for the int JUCE adds it up in (a fuzzer found that one too).
    for (const char* text : { "[12345678901234567890.5]", "[5.5e07755277775020]", "[1E+1234567890]", "[1e-0000000001234567890]",
                              "[-.7558107509547663860000]", "[-x12345678901234567]" })
    {
        juce::ValueTree refused ("response");
        EXPECT_FALSE (JsonToJuceReader().ReadJsonSynchronous (text, refused)) << text;
        EXPECT_EQ (refused.getNumProperties(), 0);
    }
    juce::ValueTree small ("response");
    ASSERT_TRUE (JsonToJuceReader().ReadJsonSynchronous ("[2.5e-3, 1E+0008, 0.1234567890123456789012345]", small));
    EXPECT_NEAR (small["0"].toString().getDoubleValue(), 0.0025, 1e-12);
}
