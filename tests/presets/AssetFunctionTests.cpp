// The asset functions of an effect: copying installed content into the user's folders and
// refreshing the current preset's asset from the market.
#include "LibraryFixture.h"

using namespace presets_test;

namespace
{
// Writes a file that looks `secondsAgo` old. The time is set last because writing the text stamps
// the file with the present.
void writeAt (const juce::File& file, const juce::String& text, juce::int64 secondsAgo)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds ((double) secondsAgo));
}
} // namespace

// Each file's text names the side that wrote it, so the target's content after the copy tells
// which one won.
TEST_F (LibraryTest, CopyingAssetsBringsInWhatIsMissingOrNewerAndKeepsWhatIsNewer)
{
    const juce::File factory = factoryPresetDir.getChildFile ("Preset Test");
    const juce::File userPresets = PresetFile::effectFolder ("Preset Test");
    const juce::File installed = sysAppDir.getChildFile ("Downloads");
    const juce::File downloads = downloadDirectory;

    struct Case
    {
        const char* what;
        juce::File source, target;
        juce::int64 sourceAge, targetAge; // seconds; a negative target age: no target
        const char* expected;
    };
    // Ages decide the cases where both files exist: Cold's source is 10 s old against a target of
    // 1000 s, so it is copied; Mine has the ages reversed, so the user's text stays.
    const std::vector<Case> cases {
        { "a missing factory preset", factory.getChildFile ("Factory/Warm.fx"), userPresets.getChildFile ("Factory/Warm.fx"), 100, -1, "factory" },
        { "a newer factory preset", factory.getChildFile ("Factory/Cold.fx"), userPresets.getChildFile ("Factory/Cold.fx"), 10, 1000, "factory" },
        { "a preset the user changed since", factory.getChildFile ("Factory/Mine.fx"), userPresets.getChildFile ("Factory/Mine.fx"), 1000, 10, "user" },
        { "installed content", installed.getChildFile ("clips/rain.wav"), downloads.getChildFile ("clips/rain.wav"), 100, -1, "factory" },
    };
    for (const auto& c : cases)
    {
        writeAt (c.source, "factory", c.sourceAge);
        if (c.targetAge >= 0)
            writeAt (c.target, "user", c.targetAge);
    }

    effect.copyAssets();

    for (const auto& c : cases)
        EXPECT_EQ (c.target.loadFileAsString(), c.expected) << c.what;

    // Another effect's factory presets stay where they are.
    writeAt (factoryPresetDir.getChildFile ("Other/x.fx"), "factory", 10);
    // The second run has a factory folder of another effect to find; no user folder may appear for
    // it.
    effect.copyAssets();
    EXPECT_FALSE (PresetFile::effectFolder ("Other").exists());
}

TEST_F (LibraryTest, RefreshingTheAssetMergesTheClipsRecordIntoTheMetadata)
{
    server.answer ("/audioclip/get_audio_info/", rest_testing::Reply::json (R"({"id": 5, "title": "Rain", "owned": true})"));
    // A ValueTree is a handle to shared data, so what the refresh merges into the metadata shows
    // up through `asset`.
    auto asset = effect.getPresetMetaData().getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 5, nullptr);

    for (bool synchronous : { true, false })
    {
        SCOPED_TRACE (synchronous ? "synchronous" : "queued");
        // Removes the title the first pass fetched; otherwise the queued pass would succeed
        // without a reply.
        asset.removeProperty ("title", nullptr);
        effect.refreshAssetMeta (synchronous);
        // The queued refresh may return before its reply is merged, so both passes poll for the
        // title.
        ASSERT_TRUE (waitFor ([&] { return asset.getProperty ("title").toString() == "Rain"; }));
        EXPECT_TRUE (effect.isAssetOwned());
    }

    const auto asked = requestsTo ("/audioclip/get_audio_info/");
    // One request for each pass. This is an ASSERT because the next line indexes the list.
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (fieldOf (asked[0], "id"), "5");

    // Without an asset nothing is asked.
    effect.getPresetMetaData().removeChild (asset, nullptr);
    // Refreshes synchronously, so a request made by mistake would not still be queued when the
    // count is compared with the earlier 2.
    effect.refreshAssetMeta (true);
    EXPECT_EQ (requestsTo ("/audioclip/get_audio_info/").size(), 2u);
}
