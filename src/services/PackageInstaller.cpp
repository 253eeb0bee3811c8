#include "services/PackageInstaller.h"

namespace
{
bool leadsThroughLink (const juce::File& root, juce::File file)
{
    for (; file != root && file.isAChildOf (root); file = file.getParentDirectory())
        if (file.isSymbolicLink())
            return true;
    return false;
}

bool isProtected (const juce::File& target, const juce::Array<juce::File>& protectedFiles)
{
    for (auto& p : protectedFiles)
        if (target == p || p.isAChildOf (target))
            return true;
    return false;
}
}

PackageInstaller::Outcome PackageInstaller::unpack (const juce::File& archive, const juce::File& targetFolder,
                                                    const juce::Array<juce::File>& protectedFiles,
                                                    const juce::StringArray& onlyExtensions)
{
    Outcome outcome;
    juce::ZipFile zip (archive);
    outcome.opened = zip.getNumEntries() > 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        auto* entry = zip.getEntry (i);
        auto name = entry->filename.replaceCharacter ('\\', '/');
        if (name.isEmpty())
            continue;

        auto isFolder = name.endsWithChar ('/');
        auto target = targetFolder.getChildFile (name.trimCharactersAtEnd ("/"));

        if (! onlyExtensions.isEmpty()
            && (isFolder || ! onlyExtensions.contains (target.getFileExtension(), true)))
        {
            ++outcome.skipped;
            continue;
        }

        bool refused = name.startsWithChar ('/')
                    || juce::StringArray::fromTokens (name, "/", {}).contains ("..")
                    || ! target.isAChildOf (targetFolder)
                    || entry->isSymbolicLink
                    || leadsThroughLink (targetFolder, target)
                    || (! isFolder && isProtected (target, protectedFiles));

        if (refused)
        {
            ++outcome.skipped;
            continue;
        }

        auto result = zip.uncompressEntry (i, targetFolder, juce::ZipFile::OverwriteFiles::yes,
                                           juce::ZipFile::FollowSymlinks::no);
        if (result.wasOk())
            ++outcome.unpacked;
        else
            ++outcome.skipped;
    }
    return outcome;
}

int PackageInstaller::installPackagesIn (const juce::File& folder, const juce::Array<juce::File>& protectedFiles)
{
    int consumed = 0;
    for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        // Exactly ".zip": a package named in upper case is left alone.
        if (file.getFileExtension() != ".zip" || ! file.existsAsFile())
            continue;

        unpack (file, folder, protectedFiles);
        file.deleteFile();
        ++consumed;
    }
    return consumed;
}
