// The local library: its index of preset files, its section files and the archives it installs.
#include "LibraryFixture.h"
#include "services/DownloadFiles.h"
#include "support/CostWatch.h"
#include "support/FuzzSeeds.h"

using namespace presets_test;

namespace
{
juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::String>>& entries, const juce::File& scratch)
{
    scratch.createDirectory();
    juce::ZipFile::Builder builder;
    int n = 0;
    for (const auto& [path, text] : entries)
    {
        auto file = scratch.getChildFile ("entry" + juce::String (n++));
        file.replaceWithText (text);
        builder.addFile (file, 0, path);
    }
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

/** An archive of in-memory entries, deflated. */
juce::MemoryBlock zipWith (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [path, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data, true), 9, path, juce::Time::getCurrentTime()); // (JUCE stores times from 1980 on)
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::MemoryBlock zeros (size_t size)
{
    return juce::MemoryBlock (size, true);
}

/** The archive with the uncompressed size of the named entry (of every entry when the name
    is empty), in its local header and in the directory, claimed to be claimedSize. */
juce::MemoryBlock withClaimedSize (juce::MemoryBlock zip, juce::uint32 claimedSize, const juce::String& name = {})
{
    auto* b = static_cast<juce::uint8*> (zip.getData());
    const auto patch = [&] (size_t sizeAt, size_t nameLengthAt, size_t nameAt) {
        const auto length = (size_t) juce::ByteOrder::littleEndianShort (b + nameLengthAt);
        if (nameAt + length > zip.getSize()
            || (name.isNotEmpty() && juce::String::fromUTF8 (reinterpret_cast<const char*> (b + nameAt), (int) length) != name))
            return;
        for (int i = 0; i < 4; ++i)
            b[sizeAt + (size_t) i] = (juce::uint8) (claimedSize >> (8 * i));
    };
    for (size_t at = 0; at + 46 <= zip.getSize(); ++at)
    {
        const auto signature = juce::ByteOrder::littleEndianInt (b + at);
        if (signature == 0x04034b50)
            patch (at + 22, at + 26, at + 30);
        else if (signature == 0x02014b50)
            patch (at + 24, at + 28, at + 46);
    }
    return zip;
}

/** The archive with bytes in the middle of its first entry's compressed data overwritten. */
juce::MemoryBlock withDamagedData (juce::MemoryBlock zip)
{
    auto* b = static_cast<juce::uint8*> (zip.getData());
    const auto compressed = (size_t) juce::ByteOrder::littleEndianInt (b + 18);
    const auto data = 30 + (size_t) juce::ByteOrder::littleEndianShort (b + 26) + (size_t) juce::ByteOrder::littleEndianShort (b + 28);
    std::memset (b + data + compressed / 4, 0x5a, compressed / 2);
    return zip;
}

/** The archive with every occurrence of the bytes of from (the same length) replaced. */
juce::MemoryBlock withBytesReplaced (juce::MemoryBlock zip, const std::string& from, const std::string& to)
{
    auto* b = static_cast<char*> (zip.getData());
    for (size_t at = 0; at + from.size() <= zip.getSize(); ++at)
        if (std::memcmp (b + at, from.data(), from.size()) == 0)
            std::memcpy (b + at, to.data(), to.size());
    return zip;
}

/** Text that deflates to codes, not to a copy of itself. */
juce::MemoryBlock wordy()
{
    const auto text = juce::String::repeatedString ("the quick brown fox jumps over the lazy dog ", 100);
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

struct LibraryManagerTest : public LibraryTest
{
    juce::File writeZip (const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        auto file = platform.root().getChildFile ("archive.zip");
        const auto bytes = zipOf (entries, platform.root().getChildFile ("scratch"));
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
};
} // namespace

TEST_F (LibraryManagerTest, OnlyPresetAndAudioEntriesWithPlainPathsAreInstallable)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "Delay/Factory/Echo.fx", true },
        { "Echo.FX", true },
        { "Sounds/hit.wav", true },
        { "Sounds/loop.flac", true },
        { "plugins.xml", false },
        { "Settings/user", false },
        { "run.sh", false },
        { "../Echo.fx", false },
        { "Delay/../../Echo.fx", false },
        { "/etc/Echo.fx", false },
        { "~/Echo.fx", false },
        { "C:/Echo.fx", false },
        { "Delay\\Echo.fx", false },
        { "Delay//Echo.fx", false },
        { "Delay/", false },
        { "", false },
    };
    for (const auto& [path, installable] : cases)
        EXPECT_EQ (LibraryManager::isInstallableEntry (path), installable) << path;
}

TEST_F (LibraryManagerTest, AnArchiveUnpacksOnlyPresetsAndAudioIntoThePresetsFolder)
{
    const auto archive = writeZip ({ { "Preset Test/Pack/Warm.fx", "<preset/>" },
                                     { "Sounds/hit.wav", "RIFF" },
                                     { "plugins.xml", "<KNOWNPLUGINS/>" },
                                     { "../escaped.fx", "<preset/>" },
                                     { "Settings/user", "x" } });

    EXPECT_EQ (LibraryManager::installArchive (archive).unpacked, 2);
    const auto seed = zipOf ({ { "Preset Test/Pack/Warm.fx", "<preset/>" }, { "Sounds/hit.wav", "RIFF" } }, platform.root().getChildFile ("seed"));
    testing_support::writeFuzzSeed ("archive", "preset-and-sound", seed.getData(), seed.getSize());

    const juce::File presets = presetDir;
    EXPECT_TRUE (presets.getChildFile ("Preset Test/Pack/Warm.fx").existsAsFile());
    EXPECT_TRUE (presets.getChildFile ("Sounds/hit.wav").existsAsFile());
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true).size(), 2);
    EXPECT_FALSE (presets.getParentDirectory().getChildFile ("escaped.fx").exists());

    // Nothing of the archive replaced the application's own files.
    for (const auto& file : platform.root().getChildFile ("user").findChildFiles (juce::File::findFiles, true))
        if (! file.isAChildOf (presets))
            EXPECT_NE (file.loadFileAsString(), "<KNOWNPLUGINS/>") << file.getFullPathName();
}

// An archive over a limit, or with a damaged entry, installs nothing: not even the entries
// written before the limit was reached, and no file the user had is replaced. It is refused in
// well under a second and without holding what it unpacks in memory.
TEST_F (LibraryManagerTest, AnArchiveOverALimitInstallsNothingAndSaysWhy)
{
    const juce::File presets = presetDir;
    const auto mine = presets.getChildFile ("Pack/Warm.fx");
    mine.getParentDirectory().createDirectory();
    ASSERT_TRUE (mine.replaceWithText ("mine"));

    juce::MemoryBlock preset ("<preset/>", 9);
    std::vector<std::pair<juce::String, juce::MemoryBlock>> tooMany;
    for (int i = 0; i <= LibraryManager::ArchiveLimits().maxEntries; ++i)
        tooMany.push_back ({ "Pack/Many " + juce::String (i) + ".fx", preset });
    const auto first = zipWith ({ { "Pack/Warm.fx", preset } });

    LibraryManager::ArchiveLimits small;
    small.maxUnpackedBytes = 1024 * 1024;
    LibraryManager::ArchiveLimits noRoom;
    noRoom.keepFreeBytes = presets.getParentDirectory().getBytesFreeOnVolume() + ((juce::int64) 1 << 40);

    const struct
    {
        const char* what;
        juce::MemoryBlock zip;
        LibraryManager::ArchiveLimits limits;
        const char* reason;
    } cases[] = {
        { "more entries than the limit", zipWith (tooMany), {}, "4097 entries, more than 4096" },
        { "3 MB that its directory tells", zipWith ({ { "Pack/Warm.fx", preset }, { "Pack/big.wav", zeros (3 << 20) } }), small, "more than 1 MB" },
        { "3 MB that its directory says are 100 bytes",
          withClaimedSize (zipWith ({ { "Pack/Warm.fx", preset }, { "Pack/big.wav", zeros (3 << 20) } }), 100, "Pack/big.wav"), small, "more than 1 MB" },
        { "more than the disk can take", zipWith ({ { "Pack/Warm.fx", preset } }), noRoom, "not enough free disk space" },
        { "a damaged entry after a sound one",
          withDamagedData (zipWith ({ { "Pack/talk.wav", wordy() }, { "Pack/Warm.fx", preset } })),
          {},
          "damaged" },
        { "an entry whose name is not UTF-8",
          withBytesReplaced (zipWith ({ { "Pack/Warm.fx", preset }, { "Pack/ab.fx", preset } }), "Pack/ab.fx", "Pack/\xc3(.fx"),
          {},
          "not valid text" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto archive = platform.root().getChildFile ("archive.zip");
        ASSERT_TRUE (archive.replaceWithData (c.zip.getData(), c.zip.getSize()));
        testing_support::writeFuzzSeed ("archive", testing_support::fuzzSeedName (c.what), c.zip.getData(), c.zip.getSize());

        LibraryManager::Installation installation;
        const auto cost = testing_support::measureCost ([&] { installation = LibraryManager::installArchive (archive, c.limits); });
        EXPECT_FALSE (installation.installed());
        EXPECT_TRUE (installation.refusal.contains (c.reason)) << installation.refusal;
        EXPECT_EQ (installation.unpacked, 0);
        EXPECT_LT (cost.seconds, 1.0);
        EXPECT_LT (cost.peakGrowthBytes, 100 * 1024 * 1024);

        EXPECT_EQ (mine.loadFileAsString(), "mine");
        for (const auto& left : presets.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            EXPECT_TRUE (left == mine || left == mine.getParentDirectory()) << left.getFullPathName();

        // A sound archive installs after it.
        ASSERT_TRUE (archive.replaceWithData (first.getData(), first.getSize()));
        EXPECT_EQ (LibraryManager::installArchive (archive).unpacked, 1);
        EXPECT_EQ (mine.loadFileAsString(), "<preset/>");
        ASSERT_TRUE (mine.replaceWithText ("mine"));
    }
}

TEST_F (LibraryManagerTest, ADownloadedArchiveIsInstalledAndDeleted)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock body;
        const char* notice;
        bool installed;
    };
    const std::vector<Case> cases {
        { "a pack", zipOf ({ { "Preset Test/Pack/Bright.fx", "<preset/>" } }, platform.root().getChildFile ("s1")), "New Presets Installed", true },
        { "not an archive", juce::MemoryBlock ("garbage bytes", 13), "Install Failed: it is not an archive, or it is empty", false },
        { "a pack too large to install", withClaimedSize (zipOf ({ { "Preset Test/Pack/Bright.fx", "<preset/>" } }, platform.root().getChildFile ("s2")), 0x7fffffff),
          "Install Failed: it unpacks to more than 512 MB", false },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = "/content/pack" + juce::String (n++) + ".zip";
        server.answer (path, rest_testing::Reply::file (c.body));
        const auto url = juce::URL (server.address() + path);
        const auto local = getLocalFileForDownload (url);
        const int noticesBefore = platform.notices().size();

        ASSERT_TRUE (library().adaptor.download (url));
        ASSERT_TRUE (waitFor ([&] { return platform.notices().size() > noticesBefore; }, 10000));

        EXPECT_EQ (platform.notices()[noticesBefore], c.notice);
        if (c.installed)
            EXPECT_TRUE (juce::File (presetDir).getChildFile ("Preset Test/Pack/Bright.fx").existsAsFile());
        EXPECT_FALSE (local.exists());
    }
}

TEST_F (LibraryManagerTest, TheIndexIsReadFromThePresetFilesAndSurvivesTheLibrary)
{
    savePreset (effect, "Alpha", "Factory");
    savePreset (effect, "Beta", "Bass");

    {
        LibraryManager own;
        own.refreshPresets ("Preset Test");
        const auto section = own.getPresets ("Preset Test");
        ASSERT_EQ (section.getNumChildren(), 2);
        const auto beta = section.getChildWithProperty ("name", "Beta");
        EXPECT_EQ (beta.getProperty ("pack").toString(), "Bass");
        EXPECT_FALSE (beta.hasProperty ("state"));
    }

    ASSERT_TRUE (LibraryManager::presetsSectionFile().existsAsFile());
    LibraryManager reopened;
    EXPECT_EQ (reopened.getPresets ("Preset Test").getNumChildren(), 2);
}

TEST_F (LibraryManagerTest, ADamagedSectionFileGivesAnEmptySection)
{
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "random bytes", [] {
             const char bytes[] = "\x7f\x01\xff\xff\xff\x7f garbage";
             return juce::MemoryBlock (bytes, sizeof (bytes) - 1);
         }() },
        { "another tree", [] {
             juce::MemoryOutputStream out;
             juce::ValueTree ("settings").writeToStream (out);
             return out.getMemoryBlock();
         }() },
        { "empty", juce::MemoryBlock() },
    };
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        LibraryManager::presetsSectionFile().getParentDirectory().createDirectory();
        LibraryManager::presetsSectionFile().replaceWithData (bytes.getData(), bytes.getSize());
        LibraryManager own;
        EXPECT_EQ (own.getPresets ("Preset Test").getNumChildren(), 0);
    }
}

TEST_F (LibraryManagerTest, PackListsAndPackRecordsAreKeptPerProduct)
{
    server.answer ("/presets/list_packs/",
                   rest_testing::Reply::json (R"({"packs": [{"id": 3, "name": "Factory"}, {"id": 4, "name": "Bass", "price": 5}]})"));
    server.answer ("/presets/get_pack/", rest_testing::Reply::json (R"({"pack": {"id": 4, "name": "Bass", "price": 5, "owned": true}})"));

    library().requestPacks ("Preset Test");
    ASSERT_TRUE (waitFor ([&] { return library().getPacks ("Preset Test").getNumChildren() == 2; }));

    library().getPackMeta ("Preset Test", "Bass");
    ASSERT_TRUE (waitFor ([&] { return (bool) library().getPacks ("Preset Test").getChildWithProperty ("id", 4).getProperty ("owned", false); }));

    const auto asked = requestsTo ("/presets/get_pack/");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (fieldOf (asked[0], "product_name"), "Preset Test");
    EXPECT_EQ (fieldOf (asked[0], "pack_name"), "Bass");

    // The clip market's product asks the clip market.
    library().getPackMeta ("Tessilo", "Drums");
    ASSERT_TRUE (waitFor ([&] { return requestsTo ("/pack/get_pack_info/").size() == 1; }));
    EXPECT_EQ (fieldOf (requestsTo ("/pack/get_pack_info/")[0], "name"), "Drums");
}
