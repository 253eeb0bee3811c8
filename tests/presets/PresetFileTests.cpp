// The ".fx" file, the checks of its state block and the preset folders, on plain trees.
#include "presets/PresetFile.h"
#include "services/globals.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

namespace
{
// Serialises a tree into the binary form that the state block checks and decodeState take. The
// flush matters: the stream may grow the block beyond what was written, and out is destroyed only
// after the return value is made, so without it the copy could carry spare bytes at its end.
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    out.flush();
    return block;
}

// Holds one value of each kind the stream checks must let through: text with XML special
// characters, a double, a 64-bit integer, an array and binary data, and also a child without
// properties. Several tests compare against a fresh call, so it must build the same tree each
// time.
juce::ValueTree sampleState()
{
    juce::ValueTree state ("Gain");
    state.setProperty ("name", "Warm & <Loud>", nullptr);
    state.setProperty ("product_version", "8.28", nullptr);
    juce::ValueTree gain ("Gain");
    gain.setProperty ("value", 0.25, nullptr);
    // The cast binds before the shift, so this is 2^40, or 1099511627776, which does not fit in 32
    // bits.
    gain.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    juce::Array<juce::var> list { 1, "two", 3.5 };
    gain.setProperty ("list", list, nullptr);
    // The length is given because the literal also ends in a null byte, which is not part of the
    // value.
    juce::MemoryBlock blob ("\x01\x02\x03", 3);
    gain.setProperty ("blob", blob, nullptr);
    state.appendChild (gain, nullptr);
    state.appendChild (juce::ValueTree ("Volume"), nullptr);
    return state;
}

// Carries a "dirty" flag that must not reach the file and an asset child that must come back as a
// child.
juce::ValueTree sampleMeta()
{
    juce::ValueTree meta ("meta");
    meta.setProperty ("name", "Warm & <Loud>", nullptr);
    meta.setProperty ("pack_name", "Factory", nullptr);
    meta.setProperty ("product_version", "8.28", nullptr);
    meta.setProperty ("dirty", true, nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 42, nullptr);
    meta.appendChild (asset, nullptr);
    return meta;
}

// An ASSERT leaves just the function it stands in, so after a failed write the calling test
// carries on with its next line.
void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// GoogleTest builds a new fixture object for each test, so each one gets its own platform. The
// tests that touch no files use plain TEST and do without it.
class PresetFileTest : public ::testing::Test
{
protected:
    testing_support::TestPlatform platform;
};
} // namespace

//==============================================================================
TEST (PresetHex, RoundTripsEveryByteValueAndRefusesAnythingButPairedDigits)
{
    juce::MemoryBlock all;
    // Appends the first byte of the int in memory, which is its value from 0 to 255 on a
    // little-endian machine.
    for (int i = 0; i < 256; ++i)
        all.append (&i, 1);

    const auto text = PresetFile::toHex (all);
    EXPECT_TRUE (text.startsWith ("00 01 02"));
    EXPECT_TRUE (text.endsWith ("fe ff"));

    juce::MemoryBlock back;
    ASSERT_TRUE (PresetFile::fromHex (text, back));
    EXPECT_EQ (back, all);

    // Upper-case digits are accepted, and so is white space before, between and after the pairs: a
    // leading space, a line feed and a tab here.
    ASSERT_TRUE (PresetFile::fromHex (" 0A\n1b\t", back));
    EXPECT_EQ (back, juce::MemoryBlock ("\x0a\x1b", 2));

    // Empty text counts as success with no bytes. The two bytes of the call before must be
    // cleared, and the return value alone tells this result from a refusal.
    ASSERT_TRUE (PresetFile::fromHex ("", back));
    EXPECT_TRUE (back.isEmpty());

    // White space may separate pairs but not split one, so "0 a" fails although it holds two
    // digits. "0a 1" and "0a 1g" begin with a valid pair, so the empty block afterwards shows that
    // bytes decoded before the fault are not handed out.
    for (auto bad : { "0a 1", "0a 1g", "0x0a", "0 a", "0a;1b", "-1" })
    {
        EXPECT_FALSE (PresetFile::fromHex (bad, back)) << bad;
        EXPECT_TRUE (back.isEmpty()) << bad;
    }
}

TEST (PresetStateBlock, AcceptsWhatTreesWriteAndRefusesDamagedStreams)
{
    const auto good = streamOf (sampleState());
    EXPECT_TRUE (PresetFile::isWellFormedTreeStream (good.getData(), good.getSize()));

    // Every truncation of a good stream is refused before JUCE's reader sees it.
    for (size_t n = 0; n < good.getSize(); ++n)
        EXPECT_FALSE (PresetFile::isWellFormedTreeStream (good.getData(), n)) << n;

    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
    };

    // A stream starts with the type name and its null, then the property count, the properties,
    // the child count and the children. A count is stored as a length byte followed by that many
    // bytes, lowest first. In the first row 'T', 0 is the type, 0 means no properties, and 4, ff
    // ff ff 7f announces 2147483647 children with no bytes left to hold them. The top bit of the
    // length byte is the sign, so 0x81, 1 reads as -1.
    const std::vector<Case> hostile {
        { "two thousand million children", { 'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f } },
        { "two thousand million properties", { 'T', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 } },
        { "negative child count", { 'T', 0, 0, 0x81, 1 } },
        { "count of five bytes", { 'T', 0, 5, 1, 1, 1, 1, 1, 0 } },
        { "value longer than the block", { 'T', 0, 1, 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 0 } },
        { "binary value of 2 GB", { 'T', 0, 1, 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8 } },
        { "array of 2000 million elements", { 'T', 0, 1, 'p', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 } },
        { "unknown value kind", { 'T', 0, 1, 'p', 0, 1, 2, 0x33, 0 } },
        { "int of the wrong size", { 'T', 0, 1, 'p', 0, 1, 3, 1, 0, 0, 0 } },
        { "empty type", { 0, 0, 0 } },
        { "empty property name", { 'T', 0, 1, 1, 0, 0, 0 } },
        { "unterminated type", { 'T', 'T', 'T' } },
    };

    for (const auto& c : hostile)
        EXPECT_FALSE (PresetFile::isWellFormedTreeStream (c.bytes.data(), c.bytes.size())) << c.what;

    // A tree nested deeper than any state is refused (JUCE's reader would recurse on it).
    juce::ValueTree deep ("T");
    // A ValueTree is a handle to shared data, so leaf and deep name the same node here. Each pass
    // hangs one child under leaf and moves leaf down to it, while deep stays at the root of a
    // single chain.
    auto leaf = deep;
    for (int i = 0; i < PresetFile::maxTreeDepth + 5; ++i)
    {
        juce::ValueTree child ("T");
        leaf.appendChild (child, nullptr);
        leaf = child;
    }
    const auto deepBlock = streamOf (deep);
    EXPECT_FALSE (PresetFile::isWellFormedTreeStream (deepBlock.getData(), deepBlock.getSize()));
}

TEST (PresetStateBlock, DecodesBothFormsAndNamesTheFault)
{
    juce::String error;
    // An invalid tree is the sign of failure, and the error text says why.
    auto tree = PresetFile::decodeState (streamOf (sampleState()), error);
    ASSERT_TRUE (tree.isValid()) << error;
    EXPECT_TRUE (tree.isEquivalentTo (sampleState()));

    // The older binary XML block.
    const auto xmlText = sampleState().toXmlString();
    juce::MemoryBlock binaryXml;
    juce::MemoryOutputStream out (binaryXml, false);
    // The block is built by hand as a marker, the length of the text in UTF-8 bytes and then the
    // text. The byte count, not the character count, is needed, since the two differ as soon as a
    // character lies outside ASCII.
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out << xmlText;
    out.flush();
    tree = PresetFile::decodeState (binaryXml, error);
    ASSERT_TRUE (tree.isValid()) << error;
    // XML attributes carry text, so a value such as the array does not survive this form as an
    // array. The type name does.
    EXPECT_EQ (tree.getType().toString(), "Gain");

    EXPECT_FALSE (PresetFile::decodeState ({}, error).isValid());
    EXPECT_TRUE (error.isNotEmpty());
    // 47 00 is a one-letter type name, and 04 ff ff ff 7f then claims 2147483647 properties in a
    // block of seven bytes.
    EXPECT_FALSE (PresetFile::decodeState (juce::MemoryBlock ("\x47\x00\x04\xff\xff\xff\x7f", 7), error).isValid());
    EXPECT_TRUE (error.isNotEmpty());
}

//==============================================================================
TEST_F (PresetFileTest, WriteThenReadGivesTheMetadataAndTheStateBack)
{
    const auto file = PresetFile::newFileFor ("Gain", "Factory", "Warm & Loud");
    EXPECT_EQ (file, presetDir.getChildFile ("Gain/Factory/Warm & Loud.fx"));

    const auto state = streamOf (sampleState());
    ASSERT_TRUE (PresetFile::write (file, sampleMeta(), state).wasOk());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("<preset ")) << text;
    EXPECT_FALSE (text.contains ("dirty")) << text; // this session's knowledge only
    // The closing quote is part of the match, so the attribute must hold exactly these digits and
    // nothing after them.
    EXPECT_TRUE (text.contains ("state=\"" + PresetFile::toHex (state) + "\"")) << text;

    PresetFile::Contents contents;
    ASSERT_TRUE (PresetFile::read (file, contents).wasOk());
    EXPECT_EQ (contents.state, state);
    // The element in the file is called "preset", but the metadata comes back under the type it
    // had when it was written.
    EXPECT_EQ (contents.meta.getType().toString(), "meta");
    EXPECT_EQ (contents.meta.getProperty ("name").toString(), "Warm & <Loud>");
    EXPECT_EQ (contents.meta.getProperty ("pack_name").toString(), "Factory");
    // The state is handed over in contents.state alone, so the metadata can be passed to write
    // again without a second copy of it.
    EXPECT_FALSE (contents.meta.hasProperty ("state"));
    // The cast compares by number, whether the id comes back as text or as an integer.
    EXPECT_EQ ((int) contents.meta.getChildWithName ("asset").getProperty ("id"), 42);

    // Writing what was read gives the same file.
    const auto again = PresetFile::newFileFor ("Gain", "Factory", "Again");
    ASSERT_TRUE (PresetFile::write (again, contents.meta, contents.state).wasOk());
    // The texts match although the file names differ, so the name attribute comes from the
    // metadata and not from the file name.
    EXPECT_EQ (again.loadFileAsString(), text);
}

TEST_F (PresetFileTest, DamagedAndHostileFilesAreRefusedWithAReason)
{
    const auto goodHex = PresetFile::toHex (streamOf (sampleState()));
    const auto folder = presetDir.getChildFile ("Gain/User");
    // Twenty zero bytes in valid hex, so the digits themselves give no ground for a refusal.
    const auto huge = juce::String::repeatedString ("00 ", 20);

    struct Case
    {
        const char* what;
        juce::String text;
    };

    // Most rows keep everything but one part intact, so that part has to cause the refusal. The
    // entity row has a good state, and its name would grow to 4 times 8, or 32, characters. In the
    // child count row 47 00 is the type, 00 the property count and 04 ff ff ff 7f a count of
    // 2147483647 children. The cut in the truncated state may fall inside a digit pair or between
    // two, so either the hex check or the stream check may refuse it.
    const std::vector<Case> cases {
        { "empty file", "" },
        { "not XML", "just some words" },
        { "truncated XML", "<preset name=\"a\" state=\"" + goodHex.substring (0, 20) },
        { "other element", "<settings name=\"a\" state=\"" + goodHex + "\"/>" },
        { "no state", "<preset name=\"a\"/>" },
        { "bad hex", "<preset name=\"a\" state=\"zz 00\"/>" },
        { "odd digit count", "<preset name=\"a\" state=\"" + goodHex + " 0\"/>" },
        { "truncated state", "<preset name=\"a\" state=\"" + goodHex.substring (0, goodHex.length() / 2 - 1) + "\"/>" },
        { "huge child count", "<preset name=\"a\" state=\"47 00 00 04 ff ff ff 7f\"/>" },
        { "entity expansion", "<!DOCTYPE p [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                              "<preset name=\"&b;\" state=\""
                                  + goodHex + "\"/>" },
        { "zero state", "<preset name=\"a\" state=\"" + huge + "\"/>" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (juce::String (c.what) + ".fx");
        writeText (file, c.text);

        PresetFile::Contents contents;
        // A file may be refused at two stages: by read, or by decodeState once read has accepted
        // the file. The state is decoded only in the second case, and a row passes when either
        // stage refuses it with a message.
        auto result = PresetFile::read (file, contents);
        juce::String stateError;
        if (result.wasOk())
            (void) PresetFile::decodeState (contents.state, stateError);

        EXPECT_TRUE (result.failed() || stateError.isNotEmpty()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty() || stateError.isNotEmpty()) << c.what;
    }

    PresetFile::Contents contents;
    EXPECT_TRUE (PresetFile::read (folder.getChildFile ("missing.fx"), contents).failed());

    // A file larger than any preset is not read at all.
    const auto big = folder.getChildFile ("big.fx");
    {
        // The inner scope closes the stream before the file is read. The folder is there already,
        // since writeText made it for the cases above.
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        // Seeking past the end and writing one byte gives a file of maxFileBytes + 2 bytes without
        // writing the rest of them.
        ASSERT_TRUE (out.setPosition (PresetFile::maxFileBytes + 1));
        out.writeByte (0);
    }
    EXPECT_TRUE (PresetFile::read (big, contents).failed());
}

TEST_F (PresetFileTest, NamesThatWouldLeaveTheEffectFolderAreNotUsed)
{
    // Covers the empty name, the two dot names, both kinds of path separator, a colon, and a space
    // at either end.
    for (auto bad : { "", ".", "..", "../x", "a/b", "a\\b", "x:y", " lead", "trail " })
    {
        EXPECT_FALSE (PresetFile::isUsableName (bad)) << bad;
        EXPECT_EQ (PresetFile::newFileFor ("Gain", "User", bad), juce::File()) << bad;
        // An empty pack name is the exception: it stands for the "User" pack. Any other name in
        // this list gives no file when used as a pack.
        EXPECT_EQ (PresetFile::newFileFor ("Gain", bad, "ok"), juce::String (bad).isEmpty() ? presetDir.getChildFile ("Gain/User/ok.fx") : juce::File()) << bad;
        EXPECT_EQ (PresetFile::find ("Gain", bad), juce::File()) << bad;
    }

    EXPECT_TRUE (PresetFile::write ({}, sampleMeta(), {}).failed());
    // The leading "KV " is dropped, and a name without it stays whole, even if it contains a
    // space.
    EXPECT_EQ (PresetFile::productNameOf ("KV Brimvale"), "Brimvale");
    EXPECT_EQ (PresetFile::productNameOf ("MultiBand EQ"), "MultiBand EQ");
}

TEST_F (PresetFileTest, PresetsAreFoundInEveryPackAndListedSortedOnce)
{
    // The files hold just "x", which is no preset, so finding and listing must work from paths
    // alone without reading the contents.
    for (auto path : { "Gain/User/Preset 10.fx", "Gain/User/preset 2.fx", "Gain/Factory/Bright.fx",
                       "Gain/Factory/Preset 10.fx", "Gain/alpha.fx", "Gain/User/notes.txt", "Flanger/Other.fx" })
        writeText (presetDir.getChildFile (path), "x");

    const auto names = PresetFile::sortedNames ("Gain");
    // The order ignores case and compares digits as numbers, so 2 comes before 10. "Preset 10" is
    // in two packs but listed once, "alpha" lies directly in the effect's folder and still counts,
    // and the text file and the other effect's preset are left out.
    EXPECT_EQ (names, juce::StringArray ({ "alpha", "Bright", "preset 2", "Preset 10" }));

    // The first of the two files of one name, in path order, is the one found.
    EXPECT_EQ (PresetFile::find ("Gain", "Preset 10"), presetDir.getChildFile ("Gain/Factory/Preset 10.fx"));
    // "Other" exists, but under another effect, and the search stays within the effect asked for.
    EXPECT_EQ (PresetFile::find ("Gain", "Other"), juce::File());
    EXPECT_TRUE (PresetFile::sortedNames ("Reverb").isEmpty());
}

TEST (PresetStepping, NextAndPreviousWrapAroundTheList)
{
    const juce::StringArray names { "a", "b", "c" };

    struct Case
    {
        const char* current;
        int step;
        const char* expected;
    };

    // From "c", index 2, a step of 1 gives 3, which wraps to 0 and "a"; from "a" a step of -1
    // wraps to "c". A name that is not in the list enters at the near end: the first name going
    // forward, the last going back.
    for (const auto& c : std::vector<Case> { { "a", 1, "b" }, { "c", 1, "a" }, { "a", -1, "c" }, { "b", -1, "a" }, { "unknown", 1, "a" }, { "unknown", -1, "c" }, { "", 1, "a" } })
        EXPECT_EQ (PresetFile::stepName (names, c.current, c.step), c.expected) << c.current << " " << c.step;

    // An empty list has nothing to step to and gives an empty name, and a list of one steps onto
    // itself.
    EXPECT_EQ (PresetFile::stepName ({}, "a", 1), "");
    EXPECT_EQ (PresetFile::stepName ({ "only" }, "only", 1), "only");
}
