// The user-data file and "plugins.xml" hold what the user had: damaged contents are refused
// before JUCE's readers see them, the process starts fresh, and the damaged file is kept aside
// rather than written over.
#include "ServicesFixture.h"
#include "services/StateBlockCheck.h"
#include "shell/NativePlugins.h"

#include <filesystem>

namespace
{
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

// Builds a chain below the root without recursion: depth 2 gives root, level, level.
juce::ValueTree nested (const juce::Identifier& rootType, int depth)
{
    juce::ValueTree root (rootType);
    auto at = root;
    for (int i = 0; i < depth; ++i)
    {
        juce::ValueTree child ("level");
        at.appendChild (child, nullptr);
        // Copies of a ValueTree refer to the same node, so this moves the handle down and leaves
        // the tree as it is.
        at = child;
    }
    return root;
}

// A sound user-data stream with one property and one child, used whole as the valid input and as
// the base for damaged ones.
juce::MemoryBlock storedUserData()
{
    juce::ValueTree stored ("userData");
    stored.setProperty ("email", "someone@example.org", nullptr);
    stored.appendChild (juce::ValueTree ("Compressor").setProperty ("width", 700, nullptr), nullptr);
    return streamOf (stored);
}

/** The user-data stream with the bytes of its e-mail address made invalid UTF-8. */
juce::MemoryBlock userDataWithInvalidText()
{
    auto bytes = storedUserData();
    auto* raw = static_cast<char*> (bytes.getData());
    const std::string all (raw, bytes.getSize());
    const auto at = all.find ("someone");
    EXPECT_NE (at, std::string::npos);
    // 0xE1 opens a three-byte UTF-8 sequence, but the "o" that follows cannot continue it. The
    // length stays the same, so the stream's structure is still sound and only the text is wrong.
    raw[at] = '\xe1';
    return bytes;
}

constexpr juce::int64 hugeSize = -1; // a sparse file just over the reader's bound

// One kind of damage: a label for the failure trace and the bytes to put in the file. With
// hugeSize the contents are only the beginning of a much longer file.
struct Case
{
    const char* what;
    juce::MemoryBlock contents;
    juce::int64 size = 0; // hugeSize: the file is made sparse, just over the bound
};

// Puts the damaged file in place before start() reads it. The folder is made first, as nothing has
// created it yet in the first round. For a huge case the file is then extended with zeros to bound
// + 1 bytes, the smallest size over the bound.
void writeCase (const juce::File& file, const Case& c, size_t bound)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (c.contents.getData(), c.contents.getSize()));
    if (c.size == hugeSize)
        std::filesystem::resize_file (file.getFullPathName().toStdString(), bound + 1);
}

// Checks that the damaged file was preserved unchanged. A huge file is compared by size alone,
// which avoids loading it; the others are compared byte for byte.
void expectKeptAside (const juce::File& file, const Case& c, size_t bound)
{
    const auto aside = ApplicationFiles::damagedCopyOf (file);
    ASSERT_TRUE (aside.existsAsFile());
    if (c.size == hugeSize)
    {
        EXPECT_EQ (aside.getSize(), (juce::int64) bound + 1);
        return;
    }
    juce::MemoryBlock kept;
    ASSERT_TRUE (aside.loadFileAsData (kept));
    EXPECT_EQ (kept, c.contents);
}
} // namespace

// Each case goes through a full round: damaged file on disk, start, fresh tree in memory, copy
// kept aside, then a save that must leave that copy alone.
TEST_F (ServicesTest, DamagedUserDataIsRefusedKeptAsideAndNotWrittenOver)
{
    auto truncated = storedUserData();
    truncated.setSize (truncated.getSize() / 2);
    // After the type name and its terminator comes a compressed integer: 4 length bytes, then
    // 0x7fffffff in little-endian order, so the stream announces 2147483647 properties and holds
    // none. The literal's own closing zero is cut off below by sizeof - 1.
    const char hugeCount[] = "userData\0\x04\xff\xff\xff\x7f";

    const std::vector<Case> cases {
        { "truncated", truncated },
        { "huge", bytesOf ("userData"), hugeSize },
        { "huge property count", juce::MemoryBlock (hugeCount, sizeof (hugeCount) - 1) },
        { "invalid UTF-8", userDataWithInvalidText() },
        { "deep nesting", streamOf (nested ("userData", StateBlockCheck::maxDepth + 10)) },
        { "wrong root", streamOf (juce::ValueTree ("settings").setProperty ("email", "x@example.org", nullptr)) },
    };

    const auto file = ApplicationFiles::userDataFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An existing copy is never replaced under this name, as the next test shows, so one left
        // from the last round would be compared with the wrong contents.
        ApplicationFiles::damagedCopyOf (file).deleteFile();
        writeCase (file, c, StateBlockCheck::maxBlockBytes);

        auto& data = start();
        EXPECT_TRUE (data.userData.hasType ("userData"));
        // No property may survive from the damaged file, not even from the truncated one, whose
        // first half is intact. The single child is the one a fresh start adds.
        EXPECT_EQ (data.userData.getNumProperties(), 0);
        ASSERT_EQ (data.userData.getNumChildren(), 1);
        EXPECT_TRUE (data.userData.getChild (0).hasType ("Brimvale"));
        expectKeptAside (file, c, StateBlockCheck::maxBlockBytes);

        // The next save writes a fresh file; the damaged one stays where it was put.
        data.userData.setProperty ("email", "fresh@example.org", nullptr);
        if (platform.millisecondCounterHiRes() < 10000.0)
            platform.advance (10000.0); // the user data is not written within 10 s of boot
        data.saveUserData();
        EXPECT_EQ (readTree (file)["email"].toString(), "fresh@example.org");
        // Checked a second time because the save has now written to the original path.
        expectKeptAside (file, c, StateBlockCheck::maxBlockBytes);
        reset();
    }
}

// With a copy already under the usual name, a second damaged file must not replace it: the first
// keeps its contents and the new one gets another name.
TEST_F (ServicesTest, AnEarlierDamagedUserDataCopyIsKeptToo)
{
    const auto file = ApplicationFiles::userDataFile();
    const auto earlier = bytesOf ("an earlier damaged file");
    writeFile (ApplicationFiles::damagedCopyOf (file), earlier);
    writeFile (file, bytesOf ("\x01\xff\xfe damaged"));

    start();
    juce::MemoryBlock kept;
    ASSERT_TRUE (ApplicationFiles::damagedCopyOf (file).loadFileAsData (kept));
    EXPECT_EQ (kept, earlier);
    // The second copy's exact name is left open; it only has to match this pattern, which makes
    // two files with the earlier one.
    const auto copies = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "user*.damaged");
    EXPECT_EQ (copies.size(), 2);
}

// An empty file counts as having no data rather than as damage, so it gives an empty e-mail
// address and no copy. The valid stream gives back its stored address.
TEST_F (ServicesTest, EmptyOrValidUserDataIsNotKeptAside)
{
    const auto file = ApplicationFiles::userDataFile();
    for (const auto& contents : { juce::MemoryBlock(), storedUserData() })
    {
        writeFile (file, contents);
        auto& data = start();
        EXPECT_FALSE (ApplicationFiles::damagedCopyOf (file).exists());
        EXPECT_EQ (data.userData["email"].toString(), contents.isEmpty() ? "" : "someone@example.org");
        reset();
    }
}

TEST_F (ServicesTest, DamagedPluginListIsRefusedKeptAsideAndRewrittenFresh)
{
    const juce::String valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS><PLUGIN name=\"Ext\" format=\"VST3\" "
                               "category=\"Fx\" manufacturer=\"M\" version=\"1\" file=\"/p/ext.vst3\" uniqueId=\"1a\" "
                               "isInstrument=\"0\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" uid=\"1a\"/></KNOWNPLUGINS>";
    juce::String deep = "<KNOWNPLUGINS>";
    for (int i = 0; i < StateBlockCheck::maxDepth + 10; ++i)
        deep << "<a>";
    // The tags are all closed again, so the text is well formed and its depth is the one thing
    // wrong with it.
    for (int i = 0; i < StateBlockCheck::maxDepth + 10; ++i)
        deep << "</a>";
    deep << "</KNOWNPLUGINS>";
    juce::MemoryBlock invalidBytes (valid.toRawUTF8(), valid.getNumBytesAsUTF8());
    // indexOf counts characters, which equals the byte offset here because the text is plain
    // ASCII. The "E" of "Ext" is replaced, and the "x" after it cannot continue the sequence.
    static_cast<char*> (invalidBytes.getData())[valid.indexOf ("Ext")] = '\xe1';

    const std::vector<Case> cases {
        { "truncated", juce::MemoryBlock (valid.toRawUTF8(), valid.getNumBytesAsUTF8() / 2) },
        { "huge", bytesOf ("<KNOWNPLUGINS>"), hugeSize },
        { "invalid UTF-8", invalidBytes },
        { "deep nesting", juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()) },
        { "wrong root", bytesOf ("<?xml version=\"1.0\"?><PLUGINLIST><PLUGIN name=\"X\" format=\"VST3\" file=\"/x.vst3\" uid=\"1\"/></PLUGINLIST>") },
        { "not xml", bytesOf ("this is not xml") },
    };

    const auto file = ApplicationFiles::knownPluginsFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ApplicationFiles::damagedCopyOf (file).deleteFile();
        writeCase (file, c, StateBlockCheck::maxTextBytes);

        auto& data = start();
        // Only the built-in entries may be listed. A plug-in taken from a damaged file, such as
        // "X" under the wrong root, would make the count one too high.
        EXPECT_EQ (data.knownPluginList.getNumTypes(), (int) NativePlugins::entries().size());
        expectKeptAside (file, c, StateBlockCheck::maxTextBytes);

        // The list is written again, holding what this process knows; the damaged file stays.
        deliverMessages();
        // The list is written once the pending messages are delivered, so the file is parsed only
        // after that.
        auto rewritten = juce::XmlDocument::parse (file);
        ASSERT_NE (rewritten, nullptr);
        EXPECT_TRUE (rewritten->hasTagName ("KNOWNPLUGINS"));
        expectKeptAside (file, c, StateBlockCheck::maxTextBytes);
        reset();
    }

    // A sound list is read and not kept aside.
    ApplicationFiles::damagedCopyOf (file).deleteFile();
    writeText (file, valid);
    auto& data = start();
    // The one extra type is "Ext" from the valid text, which shows that the refusals above come
    // from the damage and not from the list's form.
    EXPECT_EQ (data.knownPluginList.getNumTypes(), (int) NativePlugins::entries().size() + 1);
    EXPECT_FALSE (ApplicationFiles::damagedCopyOf (file).exists());
}

// Goes through the same round for the settings file, where the danger is that the next save
// replaces what the user had.
TEST_F (ServicesTest, DamagedSettingsAreKeptAsideBeforeTheyAreWrittenOver)
{
    const juce::String valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"theme\" val=\"dark\"/></PROPERTIES>";
    juce::MemoryBlock invalidBytes (valid.toRawUTF8(), valid.getNumBytesAsUTF8());
    static_cast<char*> (invalidBytes.getData())[valid.indexOf ("dark")] = '\xe1';

    const std::vector<Case> cases {
        { "truncated", juce::MemoryBlock (valid.toRawUTF8(), valid.getNumBytesAsUTF8() / 2) },
        { "huge", bytesOf ("<PROPERTIES>"), hugeSize },
        { "invalid UTF-8", invalidBytes },
        { "wrong root", bytesOf ("<?xml version=\"1.0\"?><KNOWNPLUGINS/>") },
        { "not xml", bytesOf ("theme=dark") },
    };

    const auto file = ApplicationFiles::settingsFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ApplicationFiles::damagedCopyOf (file).deleteFile();
        writeCase (file, c, StateBlockCheck::maxTextBytes);

        auto& data = start();
        // No key may remain, so "theme" must be missing even where the damaged text still shows
        // it.
        EXPECT_TRUE (data.getSettings().getAllProperties().getAllKeys().isEmpty());
        expectKeptAside (file, c, StateBlockCheck::maxTextBytes);

        // A setting saved now writes a fresh file; the damaged one stays aside.
        data.getSettings().setValue ("theme", "light");
        ASSERT_TRUE (data.getSettings().saveIfNeeded());
        // A second PropertiesFile reads the value from disk, so the check does not rest on what
        // the running settings hold in memory.
        EXPECT_EQ (juce::PropertiesFile (file, ApplicationFiles::settingsOptions()).getValue ("theme"), "light");
        expectKeptAside (file, c, StateBlockCheck::maxTextBytes);
        reset();
    }

    // Sound settings are read and not kept aside.
    ApplicationFiles::damagedCopyOf (file).deleteFile();
    writeText (file, valid);
    EXPECT_EQ (start().getSettings().getValue ("theme"), "dark");
    EXPECT_FALSE (ApplicationFiles::damagedCopyOf (file).exists());
}
