/*
 * Checks what the app accepts from news links and update addresses, and what it deletes
 * afterwards. Links, addresses and versions run through tables of cases, archives are built by
 * makeZip and unpacked into the fixture's folders, and product nodes, versions and installer files
 * together give the state of an update row. The fixture tests work on real files, so they look at
 * the disk after a call as well as at its return value.
 */
#include "ServicesFixture.h"
#include "services/AutoUpdater.h"
#include "services/NewsFeed.h"
#include "services/UpdateFiles.h"

namespace
{
// Each entry's content is its own name, so a file that lands in the wrong place shows where it
// came from. The ASSERT lines return from this helper alone: a failed write fails the test, but
// the caller runs on.
void makeZip (const juce::File& zipFile, const juce::StringArray& storedNames)
{
    juce::ZipFile::Builder builder;
    for (auto& name : storedNames)
        builder.addEntry (new juce::MemoryInputStream (name.toRawUTF8(), name.getNumBytesAsUTF8(), true), 0, name,
                          juce::Time::getCurrentTime());
    zipFile.getParentDirectory().createDirectory();
    // A FileOutputStream opens an existing file at its end, so an old archive would have the new
    // one appended to it.
    zipFile.deleteFile();
    juce::FileOutputStream out (zipFile);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}
} // namespace

TEST (NewsLinks, OnlyHttpsLinksOpenAndOnlyLowerCaseZipLinksArePackages)
{
    struct Case
    {
        const char* link;
        bool opens, package;
    };
    const Case cases[] = {
        { "https://kestrivane.example/blog/new-pack", true, false },
        { "HTTPS://kestrivane.example/x", true, false },
        { "http://kestrivane.example/x", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
        { "kestrivane://open?cmd=x", false, false },
        { "https://", false, false },
        { "", false, false },
        { "https://cdn.example/packs/pack.zip", true, true },
        { "https://cdn.example/packs/pack.ZIP", true, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (news::isOpenableLink (c.link), c.opens) << c.link;
        EXPECT_EQ (news::isPackageLink (c.link), c.package) << c.link;
    }
}

TEST_F (ServicesTest, ANewsPackageInstallsOnlyPresetAndAudioFilesIntoThePresetsFolder)
{
    start();
    // Read after start(), so that anything the start-up writes to this file does not count as a
    // change made by the package.
    const auto before = ApplicationFiles::userDataFile().loadFileAsString();
    ApplicationFiles::knownPluginsFile().replaceWithText ("<KNOWNPLUGINS/>");

    const auto archive = downloadDirectory.getChildFile ("news/pack.zip");
    // Of these ten names only the first two may be unpacked. Three more end in .fx but have paths
    // that lead out of the presets folder, and the other five are a folder or lack a preset or
    // audio extension.
    makeZip (archive, { "Flanger/Deep Space.fx", "Clips/loop.WAV", "../escape.fx", "/absolute.fx", "Flanger/../../up.fx",
                        "plugins.xml", "Settings/user", "run.sh", "Flanger/readme.txt", "Folder/" });

    const auto outcome = news::installPackage (archive);

    EXPECT_TRUE (outcome.opened);
    EXPECT_EQ (outcome.unpacked, 2);
    EXPECT_TRUE (presetDir.getChildFile ("Flanger/Deep Space.fx").existsAsFile());
    EXPECT_TRUE (presetDir.getChildFile ("Clips/loop.WAV").existsAsFile());
    EXPECT_FALSE (archive.exists());

    // Nothing else anywhere: no script, no text, no escape, no replaced services file.
    auto files = platform.root().findChildFiles (juce::File::findFiles, true, "*");
    // The search covers the whole platform root and goes by file name, so an escaped entry is
    // found wherever it landed.
    for (auto& f : files)
    {
        SCOPED_TRACE (f.getFullPathName());
        // hasFileExtension ignores case, which lets loop.WAV pass.
        if (f.isAChildOf (presetDir))
            EXPECT_TRUE (f.hasFileExtension (".fx;.wav"));
        EXPECT_NE (f.getFileName(), "escape.fx");
        EXPECT_NE (f.getFileName(), "up.fx");
        EXPECT_NE (f.getFileName(), "absolute.fx");
        EXPECT_NE (f.getFileName(), "run.sh");
    }
    EXPECT_EQ (ApplicationFiles::knownPluginsFile().loadFileAsString(), "<KNOWNPLUGINS/>");
    EXPECT_EQ (ApplicationFiles::userDataFile().loadFileAsString(), before);
    EXPECT_FALSE (presetDir.getChildFile ("Folder").exists());
}

TEST_F (ServicesTest, AnInstallerIsAPlainFileNameWithAnInstallerExtensionInsideTheUpdatesFolder)
{
    const auto extension = updates::installerExtensions()[0];
    auto named = [&] (const juce::String& name) { return juce::File (updateDir).getChildFile (name); };

    struct Case
    {
        juce::String address;
        juce::File expected;
    };
    // An empty File means refused. The name is taken after percent-decoding: ..%2F..%2Fevil
    // becomes ../../evil, of which only evil is kept, and Brimvale%20Setup gets its space back
    // while the query is left out. A result of two dots, a backslash, a leading dot or a last
    // extension that is not an installer's gives no file.
    const Case cases[] = {
        { "https://cdn.example/dl/Brimvale" + extension, named ("Brimvale" + extension) },
        { "https://cdn.example/dl/Brimvale%20Setup" + extension + "?v=2", named ("Brimvale Setup" + extension) },
        { "https://cdn.example/dl/..%2F..%2Fevil" + extension, named ("evil" + extension) }, // the last segment only
        { "https://cdn.example/dl/%2e%2e", {} },
        { "https://cdn.example/dl/..", {} },
        { "https://cdn.example/dl/", {} },
        { "https://cdn.example/dl/setup.sh", {} },
        { "https://cdn.example/dl/setup" + extension + ".sh", {} },
        { "https://cdn.example/dl/..%5Cevil" + extension, {} },
        { "https://cdn.example/dl/." + extension, {} },
        { "http://cdn.example/dl/Brimvale" + extension, {} }, // not https
        { "ftp://cdn.example/dl/Brimvale" + extension, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (updates::installerFileFor (juce::URL (c.address)), c.expected) << c.address;

    // A folder of an installer's name is never deleted, and never counts as an installer.
    named ("Brimvale" + extension).getChildFile ("inside").create();
    const auto file = updates::installerFileFor (juce::URL ("https://cdn.example/dl/Brimvale" + extension));
    // The empty product tree states no size or hash, so the only ground for refusing is that the
    // path is a folder.
    EXPECT_FALSE (updates::isInstallerReady (file, {}));
    EXPECT_TRUE (named ("Brimvale" + extension).getChildFile ("inside").existsAsFile());
}

TEST_F (ServicesTest, AnInstallerIsReadyOnlyWithTheStatedSizeAndHash)
{
    const auto installer = juce::File (updateDir).getChildFile ("Brimvale" + updates::installerExtensions()[0]);
    installer.getParentDirectory().createDirectory();
    installer.replaceWithText ("package body");
    const auto hash = juce::SHA256 (installer).toHexString();

    struct Case
    {
        const char* name;
        juce::var size, sha256;
        bool ready;
    };
    const Case cases[] = {
        { "nothing stated", {}, {}, true },
        { "size matches", 12, {}, true },
        { "size as text", "12", {}, true },
        { "cut off", 4096, {}, false },
        { "hash matches", {}, hash.toUpperCase(), true },
        { "hash differs", {}, juce::String::repeatedString ("0", 64), false },
        { "both match", 12, hash, true },
    };
    for (const auto& c : cases)
    {
        // A void var leaves the property out altogether, so that a product stating nothing is
        // tested and not one stating an empty value. The size may come as a number or as text (the
        // file has 12 bytes), and the hash in either letter case.
        juce::ValueTree product ("product");
        if (! c.size.isVoid())
            product.setProperty ("size", c.size, nullptr);
        if (! c.sha256.isVoid())
            product.setProperty ("sha256", c.sha256, nullptr);
        // One file serves the whole table. Rows after "cut off" expect it to be ready again, so a
        // refused check must leave the installer on disk.
        EXPECT_EQ (updates::isInstallerReady (installer, product), c.ready) << c.name;
    }

    installer.replaceWithText ("");
    EXPECT_FALSE (updates::isInstallerReady (installer, {})); // an empty file is no installer
    installer.deleteFile();
    EXPECT_FALSE (updates::isInstallerReady (installer, {}));
}

TEST (UpdateRows, VersionsCompareAsTheirParts)
{
    struct Case
    {
        const char *a, *b;
        int order; // of a against b
    };
    // The second part is read like digits after a decimal point: 8.3 is 8.30 and so newer than
    // 8.28, and 2.1 equals 2.10. From the third part on, 10 is greater than 9. The last row has 21
    // digits, more than a 64-bit integer holds, so a comparison through such integers would
    // overflow.
    const Case cases[] = {
        { "1.0.3", "1.0.1", 1 },  // a float reads both as 1.0
        { "1.0.10", "1.0.9", 1 }, // parts past the second are whole numbers
        { "1.0.9", "1.0.10", -1 },
        { "8.3", "8.28", 1 }, // two parts read as a decimal number
        { "8.28", "8.28", 0 },
        { "2.1", "2.10", 0 },
        { "2.1", "2.1.0", 0 }, // a missing part is 0
        { "2.1", "2.1.1", -1 },
        { "10.0", "9.99", 1 }, // the first part is a whole number
        { "1.2.3", "1.3", -1 },
        { " 1.0.3 ", "1.0.3", 0 },
        { "1.0.3-beta", "1.0.3", 0 }, // a part counts its leading digits
        { "abc", "0", 0 },            // not a version: 0
        { "", "0.0.1", -1 },
        { "123456789012345678901", "99", 1 }, // any number of digits
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (updates::compareVersions (c.a, c.b), c.order) << c.a << " against " << c.b;
        EXPECT_EQ (updates::compareVersions (c.b, c.a), -c.order) << c.b << " against " << c.a;
    }
}

TEST (UpdateRows, StateFromTheNodeTheVersionsAndTheInstaller)
{
    using updates::RowState;
    struct Case
    {
        bool node;
        const char *installed, *current;
        bool ready;
        RowState state;
    };
    // With a product node, equal versions give upToDate even when an installer is ready, and a
    // newer installed version gives unchanged. An older or missing version gives install when the
    // file is ready and getUpdate when it must still be fetched. Without a node the choice is
    // between install and download.
    const Case cases[] = {
        { true, "8.28", "8.3", false, RowState::getUpdate },
        { true, "8.28", "8.3", true, RowState::install },
        { true, "8.28", "8.28", true, RowState::upToDate },
        { true, "8.28", "8.28", false, RowState::upToDate },
        { true, "8.3", "8.28", false, RowState::unchanged },
        { true, "1.0.1", "1.0.3", false, RowState::getUpdate },
        { true, "1.0.3", "1.0.1", false, RowState::unchanged },
        { true, "", "1.0", false, RowState::getUpdate }, // a node without a version
        { false, "", "1.0", false, RowState::download },
        { false, "", "1.0", true, RowState::install },
    };
    for (const auto& c : cases)
        EXPECT_EQ (updates::rowState (c.node, c.installed, c.current, c.ready), c.state)
            << c.node << " " << c.installed << " " << c.current << " " << c.ready;

    juce::ValueTree data ("userData");
    // 8.28f widened to double is about 8.2799997, so the reader has to round to get back the text
    // 8.28. Otherwise an installed 8.28 would look older than the current one.
    data.getOrCreateChildWithName ("Brimvale", nullptr).setProperty ("version", (double) 8.28f, nullptr);
    data.getOrCreateChildWithName ("OtherFX", nullptr);
    data.getOrCreateChildWithName ("Dotted", nullptr).setProperty ("version", "1.0.3", nullptr);
    EXPECT_EQ (updates::installedVersion (data, "Brimvale"), "8.28") << "a number written from a float";
    EXPECT_EQ (updates::installedVersion (data, "Dotted"), "1.0.3");
    EXPECT_EQ (updates::installedVersion (data, "Other FX!"), ""); // a node without a version
    EXPECT_EQ (updates::installedVersion (data, "Missing"), "");
    // "Other FX!" finds the node OtherFX, so the space and the exclamation mark do not count in
    // the lookup. From "!!!" nothing is left, and that must not match a node.
    EXPECT_TRUE (updates::hasProductNode (data, "Other FX!"));
    EXPECT_FALSE (updates::hasProductNode (data, "Missing"));
    EXPECT_FALSE (updates::hasProductNode (data, "!!!"));
}

TEST_F (ServicesTest, InstallersOlderThanThreeDaysAreDeletedAndNothingElse)
{
    const auto extension = updates::installerExtensions()[0];
    const juce::File folder (updateDir);
    const auto installer = folder.getChildFile ("old" + extension);
    const auto nested = folder.getChildFile ("nested/old" + extension);
    const auto other = folder.getChildFile ("notes.txt");
    for (auto& f : { installer, nested, other })
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
    }

    // The time is passed to deleteOldInstallers, so the test moves the clock and leaves the files'
    // dates alone. The three files are made in one go, so the date of one stands for all.
    const auto made = installer.getCreationTime().toMilliseconds();
    constexpr juce::int64 day = 86400000;

    EXPECT_EQ (updates::deleteOldInstallers (made + 2 * day), 0);
    EXPECT_TRUE (installer.existsAsFile());

    // The result counts the installer in the folder itself and the one in nested. The text file is
    // just as old but has no installer extension, and the emptied nested folder stays.
    EXPECT_EQ (updates::deleteOldInstallers (made + 4 * day), 2);
    EXPECT_FALSE (installer.exists());
    EXPECT_FALSE (nested.exists());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("nested").isDirectory());
}

TEST_F (ServicesTest, TheTidyUpDeletesOnlyPerUserCopiesOfAPluginInstalledForAllUsers)
{
    const auto common = platform.root().getChildFile ("Library");
    const auto user = platform.root().getChildFile ("home/Library/Audio/Plug-Ins");
    const auto vstCopy = user.getChildFile ("VST/KV Brimvale.VST");
    const auto componentCopy = user.getChildFile ("Components/KV Brimvale.component");
    const auto otherPlugin = user.getChildFile ("VST/Other.VST");
    const auto sharedBundle = common.getChildFile ("Audio/Plug-Ins/VST/KV Brimvale.VST");

    // A plugin bundle is a folder, so each copy gets a file inside it. A second call puts back
    // what tidyUp deleted.
    auto makeCopies = [&] {
        for (auto& f : { vstCopy, componentCopy, otherPlugin, sharedBundle })
            f.getChildFile ("Contents/binary").create();
    };

    // Installed only for this user: nothing is touched.
    makeCopies();
    EXPECT_EQ (AutoUpdater::tidyUp (vstCopy, common, user), 0);
    EXPECT_TRUE (vstCopy.isDirectory());
    EXPECT_TRUE (componentCopy.isDirectory());

    // Installed for all users: the per-user copies go, the running bundle and others stay.
    EXPECT_EQ (AutoUpdater::tidyUp (sharedBundle, common, user), 2);
    EXPECT_FALSE (vstCopy.exists());
    EXPECT_FALSE (componentCopy.exists());
    EXPECT_TRUE (otherPlugin.isDirectory());
    EXPECT_TRUE (sharedBundle.getChildFile ("Contents/binary").existsAsFile());

    // A running bundle that is itself one of the per-user places is never deleted.
    makeCopies();
    // With the same folder passed for both places, the running bundle counts as shared and as a
    // per-user copy at once, so it has to be left out of the list for being the running one.
    EXPECT_FALSE (AutoUpdater::tidyUpTargets (vstCopy, user, user).contains (vstCopy));
    AutoUpdater::tidyUp (vstCopy, user, user);
    EXPECT_TRUE (vstCopy.isDirectory());

    // The switch: a test platform does not allow the tidy-up, so making one touches nothing.
    AutoUpdater updater;
    EXPECT_FALSE (updater.isThreadRunning());
}
