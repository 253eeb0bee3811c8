// The local library: its index of preset files, its section files and the archives it installs.
#include "LibraryFixture.h"
#include "services/DownloadFiles.h"
#include "support/CostWatch.h"
#include "support/FuzzSeeds.h"
#include "support/RefusedArchives.h"

using namespace presets_test;
using namespace archive_testing;

namespace
{
// Each text goes into a scratch file named by a counter, not by its entry path, so a path such as
// "../escaped.fx" reaches the archive as an entry name without deciding where the scratch file
// lands. The files must stay on disk until writeToStream, because the builder reads them there and
// not in addFile. A second call with the same scratch folder overwrites entry0, entry1 and so on,
// which does no harm to the first archive: its bytes were returned as a copy.
juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::String>>& entries, const juce::File& scratch)
{
    scratch.createDirectory();
    juce::ZipFile::Builder builder;
    int n = 0;
    for (const auto& [path, text] : entries)
    {
        auto file = scratch.getChildFile ("entry" + juce::String (n++));
        file.replaceWithText (text);
        // Level 0 stores the entry without compression, and the last argument replaces the scratch
        // file's name with the path under test.
        builder.addFile (file, 0, path);
    }
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

struct LibraryManagerTest : public LibraryTest
{
    // The archive has one fixed path under the test's root, so a second call replaces the archive
    // of the first.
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
    // The accepted paths are relative, use forward slashes and end in .fx, .wav or .flac, with
    // "Echo.FX" showing that letter case does not matter. Most refused paths end in .fx too, so it
    // is their form that fails them: a parent step, a leading slash or tilde, a drive letter, a
    // backslash or an empty folder name.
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

// Two of the five entries may be installed. The others cover the separate reasons for leaving one
// out: plugins.xml and Settings/user are not presets or audio, and ../escaped.fx has the right
// ending but climbs out of the folder. They are skipped one by one, and the archive as a whole is
// still installed.
TEST_F (LibraryManagerTest, AnArchiveUnpacksOnlyPresetsAndAudioIntoThePresetsFolder)
{
    const auto archive = writeZip ({ { "Preset Test/Pack/Warm.fx", "<preset/>" },
                                     { "Sounds/hit.wav", "RIFF" },
                                     { "plugins.xml", "<KNOWNPLUGINS/>" },
                                     { "../escaped.fx", "<preset/>" },
                                     { "Settings/user", "x" } });

    EXPECT_EQ (LibraryManager::installArchive (archive).unpacked, 2);
    // The fuzz seed holds just the two installable entries, and is built in a scratch folder of
    // its own.
    const auto seed = zipOf ({ { "Preset Test/Pack/Warm.fx", "<preset/>" }, { "Sounds/hit.wav", "RIFF" } }, platform.root().getChildFile ("seed"));
    testing_support::writeFuzzSeed ("archive", "preset-and-sound", seed.getData(), seed.getSize());

    const juce::File presets = presetDir;
    EXPECT_TRUE (presets.getChildFile ("Preset Test/Pack/Warm.fx").existsAsFile());
    EXPECT_TRUE (presets.getChildFile ("Sounds/hit.wav").existsAsFile());
    // Counting the files in the whole tree catches what the two checks by name would miss, such as
    // a plugins.xml unpacked inside the presets folder.
    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true).size(), 2);
    // Taken relative to the presets folder, "../escaped.fx" would land in its parent, so that is
    // where it is looked for.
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
    // The user's file has the same path as the entry in the archive built below, so an overwrite
    // would show in its text.
    const auto mine = presets.getChildFile ("Pack/Warm.fx");
    mine.getParentDirectory().createDirectory();
    ASSERT_TRUE (mine.replaceWithText ("mine"));

    // The length 9 is that of "<preset/>" without its terminator, so the text read back after
    // installing compares equal.
    const auto first = zipWith ({ { "Pack/Warm.fx", juce::MemoryBlock ("<preset/>", 9) } });

    for (const auto& c : refusedArchives (presets.getParentDirectory()))
    {
        SCOPED_TRACE (c.what);
        const auto archive = platform.root().getChildFile ("archive.zip");
        ASSERT_TRUE (archive.replaceWithData (c.zip.getData(), c.zip.getSize()));
        testing_support::writeFuzzSeed ("archive", testing_support::fuzzSeedName (c.what), c.zip.getData(), c.zip.getSize());

        LibraryManager::Installation installation;
        // The measurement covers the install alone; building and writing the archive stay outside
        // it. Each case brings its own limits.
        const auto cost = testing_support::measureCost ([&] { installation = LibraryManager::installArchive (archive, c.limits); });
        EXPECT_FALSE (installation.installed());
        EXPECT_TRUE (installation.refusal.contains (c.reason)) << installation.refusal;
        EXPECT_EQ (installation.unpacked, 0);
        EXPECT_LT (cost.seconds, 1.0);
        EXPECT_LT (cost.peakGrowthBytes, 100 * 1024 * 1024);

        EXPECT_EQ (mine.loadFileAsString(), "mine");
        // Folders are listed as well as files, so an empty folder left by a refused archive fails
        // the test. Links are listed but not followed, so one that was unpacked is reported itself
        // and the search does not wander to its target.
        for (const auto& left : presets.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            EXPECT_TRUE (left == mine || left == mine.getParentDirectory()) << left.getFullPathName();

        // A sound archive installs after it.
        ASSERT_TRUE (archive.replaceWithData (first.getData(), first.getSize()));
        // The good archive replaces the user's file, which shows that the refusal left nothing
        // that blocks a later install. The text "mine" is then put back, because the next case
        // starts by relying on it.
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
    // The last pack really holds one 9-byte entry. Its claimed size of 0x7fffffff is 2147483647
    // bytes, about four times the 536870912 bytes of 512 MB, so the refusal has to come from the
    // claim and not from bytes already unpacked.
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
        // A different address for each case, pack0.zip to pack2.zip, keeps the cases from sharing
        // a reply.
        const auto path = "/content/pack" + juce::String (n++) + ".zip";
        server.answer (path, rest_testing::Reply::file (c.body));
        const auto url = juce::URL (server.address() + path);
        const auto local = getLocalFileForDownload (url);
        // The count is taken before the download starts and then serves as the index of the first
        // new notice. Taken later, it could already include the notice that is awaited.
        const int noticesBefore = platform.notices().size();

        ASSERT_TRUE (library().adaptor.download (url));
        ASSERT_TRUE (waitFor ([&] { return platform.notices().size() > noticesBefore; }, 10000));

        EXPECT_EQ (platform.notices()[noticesBefore], c.notice);
        if (c.installed)
            EXPECT_TRUE (juce::File (presetDir).getChildFile ("Preset Test/Pack/Bright.fx").existsAsFile());
        // The downloaded file has to go after a refusal as well as after an install.
        EXPECT_FALSE (local.exists());
    }
}

TEST_F (LibraryManagerTest, TheIndexIsReadFromThePresetFilesAndSurvivesTheLibrary)
{
    savePreset (effect, "Alpha", "Factory");
    savePreset (effect, "Beta", "Bass");

    {
        // This library is destroyed at the end of the block, before the second one is made, so the
        // second cannot get its rows from the first.
        LibraryManager own;
        own.refreshPresets ("Preset Test");
        const auto section = own.getPresets ("Preset Test");
        ASSERT_EQ (section.getNumChildren(), 2);
        const auto beta = section.getChildWithProperty ("name", "Beta");
        EXPECT_EQ (beta.getProperty ("pack").toString(), "Bass");
        // The index describes a preset without carrying its saved state.
        EXPECT_FALSE (beta.hasProperty ("state"));
    }

    ASSERT_TRUE (LibraryManager::presetsSectionFile().existsAsFile());
    // No refreshPresets is called here: the two rows have to be there on the first request.
    LibraryManager reopened;
    EXPECT_EQ (reopened.getPresets ("Preset Test").getNumChildren(), 2);
}

TEST_F (LibraryManagerTest, ADamagedSectionFileGivesAnEmptySection)
{
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "random bytes", [] {
             // One is taken off the array's size to leave out the terminator that the string
             // literal adds.
             const char bytes[] = "\x7f\x01\xff\xff\xff\x7f garbage";
             return juce::MemoryBlock (bytes, sizeof (bytes) - 1);
         }() },
        { "another tree", [] {
             // These bytes are a well-formed tree, but of type "settings", so being readable is
             // not enough for a section file.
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
        // A new library for each case has to read the file just written and holds no rows from the
        // case before.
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
    // The list reply has no "owned" field, so its appearance on row 4 shows that the single pack's
    // record was merged into the listed one.
    ASSERT_TRUE (waitFor ([&] { return (bool) library().getPacks ("Preset Test").getChildWithProperty ("id", 4).getProperty ("owned", false); }));

    const auto asked = requestsTo ("/presets/get_pack/");
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (fieldOf (asked[0], "product_name"), "Preset Test");
    EXPECT_EQ (fieldOf (asked[0], "pack_name"), "Bass");

    // The clip market's product asks the clip market.
    library().getPackMeta ("Tessilo", "Drums");
    // No reply is set for this path, as the request alone is checked. The clip market is sent the
    // pack's name as "name", where the preset market gets "pack_name".
    ASSERT_TRUE (waitFor ([&] { return requestsTo ("/pack/get_pack_info/").size() == 1; }));
    EXPECT_EQ (fieldOf (requestsTo ("/pack/get_pack_info/")[0], "name"), "Drums");
}
