/*
 * Checks how getLocalFileForDownload turns a web address into a path below the download, preset or
 * sample bank folder, and which addresses it answers with an empty juce::File. The mapping depends
 * on the address and, for previews of market clips, also on which files are already on disk. The
 * fixture sets a server address first, because preset and pack picture addresses are built from
 * it. Refused addresses are also handed to an API_Adaptor, to show that download() turns them down
 * before anything is queued.
 */
#include "services/API_Adaptor.h"
#include "services/CrashHandler.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

namespace
{
struct Mapping : public ::testing::Test
{
    // The address must be set before a test calls serverUrl(). The preset rule applies to this
    // server alone: the same path on other.example is stored as an ordinary download.
    Mapping() { platform.setServerAddress ("https://api.kestrivane.example"); }

    // The names go in unescaped, so a test can pass "a/b" or "../.." and see how the mapping
    // treats the parameter value itself.
    static juce::URL presetDownload (const juce::String& product, const juce::String& preset)
    {
        return API_Adaptor::serverUrl ("presets/download_preset/")
            .withParameter ("preset_name", preset)
            .withParameter ("product_name", product);
    }

    testing_support::TestPlatform platform;
};
}

TEST_F (Mapping, AddressesMapToTheirFixedLocalFiles)
{
    auto downloads = downloadDirectory.get();
    auto presets = presetDir.get();
    auto banks = sampleBanksDir.get();

    // Fixes the root folder once, since the expected paths below are mostly built from it.
    EXPECT_EQ (downloads, platform.userApplicationSupport().getChildFile ("Kestrivane Software/Downloads"));

    struct Case
    {
        const char* name;
        juce::URL url;
        juce::File expected;
    };
    // The product name chooses the folder: "Flanger" gives Flanger/Deep Space.fx among the
    // presets, while "sFz" in any letter case gives Deep Space, without an extension, among the
    // banks. Other addresses keep their path below the downloads, with "API" in front when the
    // market word occurs in the host or the path. Pack pictures differ only in a parameter, so the
    // id has to enter the file name: pack 3 becomes pack_image_3.png.
    const Case cases[] = {
        { "preset download", presetDownload ("Flanger", "Deep Space"), presets.getChildFile ("Flanger/Deep Space.fx") },
        { "sample bank, any letter case", presetDownload ("sFz", "Deep Space"), banks.getChildFile ("Deep Space") },
        { "preset address of another server is an ordinary download",
          juce::URL ("https://other.example/presets/download_preset/?preset_name=N&product_name=P"),
          downloads.getChildFile ("presets/download_preset") },
        { "market clip, escapes decoded", juce::URL ("https://cdn.audio-market.example/clips/Deep%20Loop.wav"),
          downloads.getChildFile ("API/clips/Deep Loop.wav") },
        { "market word in the sub-path", juce::URL ("https://cdn.example/audio-market/clips/loop_p.mp3"),
          downloads.getChildFile ("API/audio-market/clips/loop_p.mp3") },
        { "parameters ignored", juce::URL ("https://img.example/users/pic.jpg?user=3"), downloads.getChildFile ("users/pic.jpg") },
        { "same file without them", juce::URL ("https://img.example/users/pic.jpg"), downloads.getChildFile ("users/pic.jpg") },
        { "plus is a blank", juce::URL ("https://img.example/a+b.png"), downloads.getChildFile ("a b.png") },
        { "backslash separators", juce::URL ("https://img.example/users\\pic.jpg"), downloads.getChildFile ("users/pic.jpg") },
        { "doubled separators", juce::URL ("https://img.example/users//pic.jpg"), downloads.getChildFile ("users/pic.jpg") },
        { "three dots are a name", juce::URL ("https://img.example/.../x.png"), downloads.getChildFile (".../x.png") },
        { "each pack's picture a file of its own", API_Adaptor::packImageUrl (3), downloads.getChildFile ("pack/pack_image_3.png") },
        { "another pack", API_Adaptor::packImageUrl (12), downloads.getChildFile ("pack/pack_image_12.png") },
    };

    // Full path names are compared as text because juce::File's own equality ignores letter case
    // on some platforms.
    for (auto& c : cases)
        EXPECT_EQ (getLocalFileForDownload (c.url).getFullPathName(), c.expected.getFullPathName()) << c.name;
}

TEST_F (Mapping, HostileAddressesAreRefused)
{
    // Escapes have to be decoded before the path is judged: "..%2F..%2F..%2Fetc/passwd" looks like
    // two segments but decodes to "../../../etc/passwd". "%5C" likewise becomes a backslash, which
    // counts as a separator. A single dot is refused as well, unlike the three dots accepted
    // above. Preset names and pack ids come from parameters and need the same checks, so "a/b" and
    // "-1" are refused too.
    const juce::URL hostile[] = {
        juce::URL ("https://evil.example/..%2F..%2F..%2Fetc/passwd"),
        juce::URL ("https://evil.example/a/%2E%2E/%2E%2E/%2E%2E/x"),
        juce::URL ("https://evil.example/%2Fetc%2Fpasswd"),
        juce::URL ("https://evil.example/a%5C..%5C..%5Cb"),
        juce::URL ("https://evil.example/C%3A%5Cwindows%5Cwin.ini"),
        juce::URL ("https://evil.example/x/C%3A/y"),
        juce::URL ("https://evil.example/C:/etc/passwd"),
        juce::URL ("https://evil.example/a/./b"),
        juce::URL ("https://evil.example/"),
        juce::URL ("https://cdn.audio-market.example/..%2F..%2Fuser"),
        presetDownload ("Flanger", "../../../Settings/user"),
        presetDownload ("../..", "x"),
        presetDownload ("Flanger", "a/b"),
        presetDownload ("Flanger", "a\\b"),
        presetDownload ("SFZ", "../crashLog"),
        presetDownload ("SFZ", ".."),
        presetDownload ("SFZ", ""),
        API_Adaptor::serverUrl ("pack/get_pack_image/"),
        API_Adaptor::serverUrl ("pack/get_pack_image/").withParameter ("pack_id", "../../user"),
        API_Adaptor::serverUrl ("pack/get_pack_image/").withParameter ("pack_id", "-1"),
    };

    // An empty juce::File is the mapping's way of refusing, so callers must test for it before
    // using the result.
    for (auto& url : hostile)
        EXPECT_EQ (getLocalFileForDownload (url), juce::File()) << url.toString (true);

    API_Adaptor adaptor;
    for (auto& url : hostile)
        EXPECT_FALSE (adaptor.download (url)) << url.toString (true);
    // The adaptor's worker shares this list, so it is read under the lock.
    const juce::ScopedLock sl (adaptor.requestLock);
    EXPECT_TRUE (adaptor.requests.isEmpty());
}

TEST_F (Mapping, PreviewsMapToTheFullClipWhenOneIsThere)
{
    auto folder = downloadDirectory.get().getChildFile ("API/clips");
    const juce::URL preview ("https://cdn.audio-market.example/clips/Deep%20Loop_p.mp3");

    // With no full clip on disk, the preview maps to its own name.
    EXPECT_EQ (getLocalFileForDownload (preview), folder.getChildFile ("Deep Loop_p.mp3"));

    ASSERT_TRUE (folder.getChildFile ("Deep Loop.wav").createDirectory().wasOk()); // a folder does not count
    EXPECT_EQ (getLocalFileForDownload (preview), folder.getChildFile ("Deep Loop_p.mp3"));

    // The lookup drops "_p.mp3" from "Deep Loop_p.mp3" and tries the base "Deep Loop" with other
    // extensions. It looks at the disk on each call, so the same address now gives a different
    // file.
    ASSERT_TRUE (folder.getChildFile ("Deep Loop.flac").create().wasOk());
    EXPECT_EQ (getLocalFileForDownload (preview), folder.getChildFile ("Deep Loop.flac"));

    // Both full clips exist from here on, and .aif wins over .flac: the order in which extensions
    // are tried decides, not which file came first.
    ASSERT_TRUE (folder.getChildFile ("Deep Loop.aif").create().wasOk());
    EXPECT_EQ (getLocalFileForDownload (preview), folder.getChildFile ("Deep Loop.aif"));

    // A name of two characters or fewer before the extension leaves an empty base.
    ASSERT_TRUE (folder.getChildFile (".mp3").create().wasOk());
    // "_p.mp3" has only "_p" before its extension, so the base is empty and the full clip looked
    // for is named ".mp3".
    EXPECT_EQ (getLocalFileForDownload (juce::URL ("https://cdn.audio-market.example/clips/_p.mp3")), folder.getChildFile (".mp3"));
}
