/*
 * Checks how packages are unpacked: which archives are picked up, which entries may be written,
 * and what becomes of the archive. The tests build zip files with makeZip or take ready-made
 * refused ones, run PackageInstaller directly, through start() or through the news, then look at
 * the folders. Files that must survive are given known text first, so that an entry that replaced
 * one would show.
 */
#include "ServicesFixture.h"
#include "services/NewsFeed.h"
#include "services/PackageInstaller.h"
#include "support/RefusedArchives.h"

namespace
{
struct Entry
{
    juce::String storedName, text;
};

// The text entries come first in the archive and the added files after them. A symbolic link in
// filesToAdd is stored as a link entry, not as the file it points to.
void makeZip (const juce::File& zipFile, const std::vector<Entry>& entries,
              const juce::Array<juce::File>& filesToAdd = {})
{
    juce::ZipFile::Builder builder;
    for (auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.text.toRawUTF8(), e.text.getNumBytesAsUTF8(), true),
                          0, e.storedName, juce::Time::getCurrentTime());
    for (auto& f : filesToAdd)
        builder.addFile (f, 0, f.getFileName());
    zipFile.getParentDirectory().createDirectory();
    zipFile.deleteFile();
    juce::FileOutputStream out (zipFile);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}
}

TEST_F (ServicesTest, OnlyLowerCaseZipFilesDirectlyInTheFolderAreInstalled)
{
    struct Case
    {
        const char* name;
        bool installed;
    };
    const Case cases[] = { { "pack.zip", true }, { "PACK.ZIP", false }, { "Mixed.Zip", false }, { "notzip.zipx", false } };

    // Each archive holds a preset named after it, for example Presets/pack.zip.fx, so the presets
    // folder shows which archives were unpacked.
    for (auto& c : cases)
        makeZip (appDir.getChildFile (c.name), { { juce::String ("Presets/") + c.name + ".fx", "x" } });
    appDir.getChildFile ("folder.zip").createDirectory();
    makeZip (appDir.getChildFile ("Downloads/nested.zip"), { { "nested.fx", "x" } });

    // The result counts archives, here pack.zip alone: folder.zip has the right name but is a
    // folder, and nested.zip lies one level down.
    EXPECT_EQ (PackageInstaller::installPackagesIn (appDir, ApplicationFiles::protectedFiles()), 1);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (appDir.getChildFile (c.name).exists(), ! c.installed);
        EXPECT_EQ (presetDir.getChildFile (juce::String (c.name) + ".fx").existsAsFile(), c.installed);
    }
    EXPECT_TRUE (appDir.getChildFile ("folder.zip").isDirectory());
    EXPECT_TRUE (appDir.getChildFile ("Downloads/nested.zip").existsAsFile());
    EXPECT_FALSE (appDir.getChildFile ("nested.fx").exists());
}

TEST_F (ServicesTest, PackageEntriesStayInsideTheFolderAndSpareTheServicesFiles)
{
    auto outside = platform.root().getChildFile ("outside");
    outside.createDirectory();
    auto absoluteTarget = platform.root().getChildFile ("absolute.txt");

    writeText (ApplicationFiles::knownPluginsFile(), "original list");
    writeText (ApplicationFiles::userDataFile(), "original user");
    writeText (ApplicationFiles::settingsFile(), "original settings");
    writeText (appDir.getChildFile ("Presets/Compressor/old.fx"), "old");

    // A link entry pointing out of the folder, then an entry that would be written through it.
    auto staging = platform.root().getChildFile ("staging");
    staging.createDirectory();
    auto link = staging.getChildFile ("link");
    // Without the link the checks on it further down would pass without testing anything, so the
    // test stops here.
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    // Four entries may be written: the two presets, the folder Samples/ and Settings/notes.txt. A
    // preset the user had may be replaced, and the settings folder is closed only to entries aimed
    // at the services' own files. The last entry, Settings, would put a file where that folder is.
    makeZip (appDir.getChildFile ("content.zip"),
             { { "Presets/Compressor/new.fx", "new" },
               { "Presets/Compressor/old.fx", "replaced" },
               { "Samples/", "" },
               { "../escape.txt", "bad" },
               { "Presets/../../escape2.txt", "bad" },
               { absoluteTarget.getFullPathName(), "bad" },
               { "plugins.xml", "bad" },
               { "Settings/user", "bad" },
               { "Settings/Brimvale.settings", "bad" },
               { "Settings/notes.txt", "fine" },
               { "Settings", "bad" } },
             { link });
    // Written after the link entry, so that a link made first would lead out of the folder.
    makeZip (appDir.getChildFile ("through.zip"), { { "link/evil.txt", "bad" } }, { link });

    // Called directly to get the count of entries. unpack leaves the archive in place, so the next
    // call finds content.zip again along with through.zip and returns 2.
    auto outcome = PackageInstaller::unpack (appDir.getChildFile ("content.zip"), appDir, ApplicationFiles::protectedFiles());
    EXPECT_TRUE (outcome.opened);
    EXPECT_EQ (outcome.unpacked, 4);
    EXPECT_EQ (PackageInstaller::installPackagesIn (appDir, ApplicationFiles::protectedFiles()), 2);

    EXPECT_EQ (presetDir.getChildFile ("Compressor/new.fx").loadFileAsString(), "new");
    EXPECT_EQ (presetDir.getChildFile ("Compressor/old.fx").loadFileAsString(), "replaced");
    EXPECT_TRUE (appDir.getChildFile ("Samples").isDirectory());
    EXPECT_EQ (settingsDir.getChildFile ("notes.txt").loadFileAsString(), "fine");

    // Both names lead to the parent of the application folder: Presets/../../escape2.txt goes down
    // one level and up two.
    EXPECT_FALSE (appDir.getParentDirectory().getChildFile ("escape.txt").exists());
    EXPECT_FALSE (appDir.getParentDirectory().getChildFile ("escape2.txt").exists());
    EXPECT_FALSE (absoluteTarget.exists());
    EXPECT_FALSE (appDir.getChildFile ("link").isSymbolicLink());
    EXPECT_FALSE (outside.getChildFile ("evil.txt").exists());

    EXPECT_EQ (ApplicationFiles::knownPluginsFile().loadFileAsString(), "original list");
    EXPECT_EQ (ApplicationFiles::userDataFile().loadFileAsString(), "original user");
    EXPECT_EQ (ApplicationFiles::settingsFile().loadFileAsString(), "original settings");

    EXPECT_TRUE (appDir.findChildFiles (juce::File::findFiles, false, "*.zip").isEmpty());
}

TEST_F (ServicesTest, StartUpInstallsPackagesAndDeletesThemEvenWhenBroken)
{
    makeZip (appDir.getChildFile ("good.zip"), { { "Presets/Gain/a.fx", "a" }, { "Settings/user", "bad" } });
    writeText (appDir.getChildFile ("broken.zip"), "not an archive");
    juce::ValueTree stored ("userData");
    stored.setProperty ("email", "keep@example.org", nullptr);
    writeTree (ApplicationFiles::userDataFile(), stored);

    // The archives and the stored user data must be on disk before start(), which installs the
    // packages. The e-mail is then checked in memory and in the file, because good.zip carries an
    // entry aimed at that file.
    auto& data = start();
    EXPECT_TRUE (presetDir.getChildFile ("Gain/a.fx").existsAsFile());
    EXPECT_FALSE (appDir.getChildFile ("good.zip").exists());
    EXPECT_FALSE (appDir.getChildFile ("broken.zip").exists());
    EXPECT_EQ (data.getEmail(), "keep@example.org");
    EXPECT_EQ (readTree (ApplicationFiles::userDataFile())["email"].toString(), "keep@example.org");
}

// A package over a limit, or damaged, installs nothing and says why, whether it comes from the
// news (into the presets folder) or waits in the application folder for the start-up, which
// deletes it all the same; no file the user had is replaced.
TEST_F (ServicesTest, APackageOverALimitInstallsNothingAndSaysWhy)
{
    const auto mine = presetDir.getChildFile ("Pack/Warm.fx");
    writeText (mine, "mine");
    const auto fromNews = downloadDirectory.getChildFile ("news/pack.zip");
    // Made before the listing is taken, so that the folder does not show up later as a change.
    fromNews.getParentDirectory().createDirectory();
    // One sorted string of relative paths, because the order of a directory search is not fixed.
    // It shows files added or removed but not altered contents, which is why the text of mine is
    // checked as well.
    const auto filesBelowRoot = [this] {
        juce::StringArray names;
        for (const auto& f : platform.root().findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (platform.root()));
        names.sort (false);
        return names.joinIntoString ("\n");
    };
    const auto before = filesBelowRoot();

    for (const auto& c : archive_testing::refusedArchives (appDir))
    {
        SCOPED_TRACE (c.what);
        writeFile (fromNews, c.zip);
        const auto outcome = news::installPackage (fromNews, c.limits);
        EXPECT_FALSE (outcome.installed());
        EXPECT_TRUE (outcome.refusal.contains (c.reason)) << outcome.refusal;
        EXPECT_EQ (outcome.unpacked, 0);
        EXPECT_FALSE (fromNews.exists());

        writeFile (appDir.getChildFile ("pack.zip"), c.zip);
        // The count is 1 although nothing was installed: it counts archives dealt with. The
        // archive is gone afterwards, so the listing equals before again and the next case starts
        // from the same folders.
        EXPECT_EQ (PackageInstaller::installPackagesIn (appDir, ApplicationFiles::protectedFiles(), c.limits), 1);

        EXPECT_EQ (mine.loadFileAsString(), "mine");
        EXPECT_EQ (filesBelowRoot(), before);
    }
}
