// The administrator's content tools on a folder of three presets, against a loopback market.
#include "LibraryFixture.h"
#include "presets/Preset_Scanner.h"
#include "support/MessageLoop.h"

using namespace presets_test;
using rest_testing::RecordedRequest;
using rest_testing::Reply;

namespace
{
// Runs Preset_Scanner in its refresh, download and export modes and checks what it leaves behind:
// the report, the preset files, the requests sent and the notices posted. The fixture saves the
// presets; a test that needs server replies sets the handler before starting the scanner.
// runScanner hands the scanner to the effect and waits for its done flag, so results are read
// after the work has ended. The last test deletes the effect in mid-run instead.
struct ScannerTest : public LibraryTest
{
    juce::File report, exports;

    ScannerTest()
    {
        report = platform.root().getChildFile ("desk/broken clip list.txt");
        exports = platform.root().getChildFile ("desk/pack_installers");
        report.getParentDirectory().createDirectory();
        // Old text makes the later check for an empty report mean something: a missing file would
        // also read as "".
        report.replaceWithText ("left from an earlier scan");

        // Two presets saved by an older version (one without any version), one by this one.
        savePreset (effect, "New One", "Factory");
        rewriteVersion (savePreset (effect, "Old A", "Factory"), "7.5");
        // The empty string makes rewriteVersion remove the property instead of storing a blank
        // one.
        rewriteVersion (savePreset (effect, "Old B", "Bass"), {});
    }

    // Changes the version in place and writes the state back as it was read. The ASSERT macros
    // return from a void function, so a failure here ends this helper but not the constructor that
    // called it.
    static void rewriteVersion (const juce::File& file, const juce::String& version)
    {
        PresetFile::Contents contents;
        ASSERT_TRUE (PresetFile::read (file, contents).wasOk());
        if (version.isEmpty())
            contents.meta.removeProperty ("product_version", nullptr);
        else
            contents.meta.setProperty ("product_version", version, nullptr);
        ASSERT_TRUE (PresetFile::write (file, contents.meta, contents.state).wasOk());
    }

    static juce::String versionOf (const juce::String& name)
    {
        PresetFile::Contents contents;
        PresetFile::read (PresetFile::find ("Preset Test", name), contents);
        return contents.meta.getProperty ("product_version").toString();
    }

    /** Runs a scanner of the effect in mode to its end. */
    bool runScanner (int mode, PresetEffect& target)
    {
        auto scanner = std::make_unique<Preset_Scanner> (target, mode, report, exports);
        // The raw pointer is taken before the move empties the unique_ptr. Polling it relies on
        // the effect keeping the scanner after it has finished.
        auto* running = scanner.get();
        target.startContentScanner (std::move (scanner));
        return waitFor ([&] { return running->done.load(); }, 30000);
    }

    // Echoes the requested name, so one handler serves every preset. Names go into the JSON
    // unescaped and must hold no quotes or backslashes.
    void serveRecords()
    {
        server.setHandler ([this] (const RecordedRequest& r) {
            if (r.path == "/presets/get_preset/")
                return Reply::json ("{\"preset\": {\"name\": \"" + fieldOf (r, "preset_name") + "\", \"comments\": \"refreshed\"}}");
            if (r.path == "/audioclip/get_audio_info/")
                return Reply::json (R"({"id": 5, "title": "Rain"})");
            if (r.path == "/presets/upload_preset/")
                return Reply::json ("{\"preset\": {\"name\": \"" + r.field ("name") + "\"}}");
            return Reply::error (404);
        });
    }
};
} // namespace

TEST_F (ScannerTest, RefreshingTheCurrentPresetMergesItsRecordAndItsAsset)
{
    serveRecords();
    effect.loadPreset ("Old A");
    ASSERT_TRUE (waitForLoad (effect));
    // A ValueTree is a handle to shared data, so setting the id through it changes the tree it
    // came from. The id is what gives the scanner an asset to look up.
    auto asset = effect.getPresetMetaData().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 5, nullptr);

    ASSERT_TRUE (runScanner (Preset_Scanner::refreshCurrent, effect));

    EXPECT_EQ (effect.getPresetMetaData().getProperty ("comments").toString(), "refreshed");
    EXPECT_EQ (effect.getPresetMetaData().getChildWithName ("asset").getProperty ("title").toString(), "Rain");
    EXPECT_EQ (report.loadFileAsString(), ""); // emptied when the scanner was made
}

TEST_F (ScannerTest, RefreshingAllPresetsResavesAndSharesOnlyTheOldOnes)
{
    serveRecords();
    ASSERT_TRUE (runScanner (Preset_Scanner::refreshAll, effect));

    EXPECT_EQ (report.loadFileAsString(), ":preset: Old B\r\n:preset: Old A\r\n");
    // New One had this version from the start; the other two get it by being saved again. A new
    // product version has to be entered here too.
    for (auto name : { "Old A", "Old B", "New One" })
        EXPECT_EQ (versionOf (name), "8.28") << name;

    // Read back from disk, to show that the server's record was saved and not just merged in
    // memory.
    PresetFile::Contents contents;
    PresetFile::read (PresetFile::find ("Preset Test", "Old A"), contents);
    EXPECT_EQ (contents.meta.getProperty ("comments").toString(), "refreshed");

    juce::StringArray shared;
    for (const auto& r : requestsTo ("/presets/upload_preset/"))
        shared.add (r.field ("name"));
    shared.sort (true);
    EXPECT_EQ (shared, juce::StringArray ({ "Old A", "Old B" }));

    juce::StringArray progress;
    for (const auto& n : platform.notices())
        if (n.startsWith ("REFRESH - "))
            progress.add (n);
    // The percentage counts skipped presets as well: Old B is first of three (33.3%), New One is
    // second and posts nothing, Old A is third (100.0%).
    EXPECT_EQ (progress, juce::StringArray ({ "REFRESH - Old B 33.3%", "REFRESH - Old A 100.0%" }));
}

TEST_F (ScannerTest, DownloadingAllPackPresetsSkipsTheUserPack)
{
    juce::MemoryBlock marketPreset;
    {
        // A second effect makes the bytes the market will serve. The file is then deleted, so
        // finding it again later proves the download.
        EffectInstance<PresetEffect> source;
        source.setValue (0, 9.0f);
        const auto file = savePreset (source, "From Pack");
        file.loadFileAsData (marketPreset);
        file.deleteFile();
    }
    // The bytes are captured by value because the fixture's server outlives this test's locals.
    server.setHandler ([marketPreset] (const RecordedRequest& r) {
        if (r.path == "/presets/list_packs/")
            return Reply::json (R"({"packs": [{"name": "Factory", "presets": [{"name": "Old A"}, {"name": "From Pack"}]},)"
                                R"( {"name": "user", "presets": [{"name": "Not Mine"}]}]})");
        if (r.path == "/presets/download_preset/")
            return Reply::file (marketPreset);
        return Reply::error (404);
    });

    ASSERT_TRUE (runScanner (Preset_Scanner::downloadAllPacks, effect));

    const auto lists = requestsTo ("/presets/list_packs/");
    ASSERT_FALSE (lists.empty());
    EXPECT_EQ (fieldOf (lists.back(), "product"), "Preset Test");

    const auto downloads = requestsTo ("/presets/download_preset/");
    // Of the three presets listed, Old A is already in the folder and Not Mine belongs to the user
    // pack, which leaves one download.
    ASSERT_EQ (downloads.size(), 1u);
    EXPECT_EQ (fieldOf (downloads[0], "preset_name"), "From Pack");
    EXPECT_TRUE (PresetFile::find ("Preset Test", "From Pack").existsAsFile());
    EXPECT_EQ (effect.getCurrentPresetName(), "From Pack");
}

TEST_F (ScannerTest, ExportsCopyPresetsIntoTheExportFolderByPack)
{
    const std::vector<std::pair<int, juce::StringArray>> cases {
        { Preset_Scanner::exportCurrent, { "Factory/Old A.fx" } },
        { Preset_Scanner::exportAllPacks, { "Bass/Old B.fx", "Factory/New One.fx", "Factory/Old A.fx" } },
    };
    effect.loadPreset ("Old A");
    ASSERT_TRUE (waitForLoad (effect));

    for (const auto& [mode, expected] : cases)
    {
        SCOPED_TRACE (mode);
        // Clears the previous mode's files, which would otherwise be counted in this round.
        exports.deleteRecursively();
        ASSERT_TRUE (runScanner (mode, effect));

        juce::StringArray found;
        for (const auto& f : exports.findChildFiles (juce::File::findFiles, true))
            found.add (f.getRelativePathFrom (exports));
        // The search promises no order, so the expected lists are written in this case-insensitive
        // order.
        found.sort (true);
        EXPECT_EQ (found, expected);
    }
}

TEST_F (ScannerTest, AnEffectDeletedWhileItsScannerRunsStopsItFirst)
{
    server.setHandler ([] (const RecordedRequest& r) {
        if (r.path == "/presets/list_packs/")
            return Reply::json (R"({"packs": [{"name": "Factory", "presets": [{"name": "A"}, {"name": "B"}, {"name": "C"}]}]})");
        return Reply::error (404).slowBy (400);
    });

    for (int round = 0; round < 3; ++round)
    {
        auto doomed = std::make_unique<EffectInstance<PresetEffect>>();
        doomed->startContentScanner (std::make_unique<Preset_Scanner> (*doomed, Preset_Scanner::downloadAllPacks, report, exports));
        // Deletes after about 50, 150 and 250 ms, to catch the scanner at different points of its
        // run. None of the listed presets is in the folder, and the replies after the list are
        // slow.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50 + 100 * round);

        const auto start = juce::Time::getMillisecondCounter();
        doomed.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
        // Calls the scanner had posted find the effect gone.
        testing_support::pumpMessages (50);
    }
}
