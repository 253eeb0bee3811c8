/*
 * Builds the rules for ArchiveUnpacker and applies them to one archive or to the packages lying in
 * a folder. The folder pass goes through the same unpack call, without an extension filter.
 */
#include "services/PackageInstaller.h"

#include "services/StateBlockCheck.h"

PackageInstaller::Outcome PackageInstaller::unpack (const juce::File& archive, const juce::File& targetFolder,
                                                    const juce::Array<juce::File>& protectedFiles,
                                                    const juce::StringArray& onlyExtensions,
                                                    const ArchiveUnpacker::Limits& limits)
{
    ArchiveUnpacker::Rules rules;
    rules.targetFolder = targetFolder;
    rules.protectedFiles = protectedFiles;
    rules.limits = limits;
    if (! onlyExtensions.isEmpty())
        rules.accepts = [onlyExtensions] (const juce::String& name) {
            // Backslashes count as folder separators: "kits\Snare.WAV" is judged as
            // "kits/Snare.WAV", and its extension matches ".wav" because case is ignored.
            const auto path = name.replaceCharacter ('\\', '/');
            return ! path.endsWithChar ('/')
                && onlyExtensions.contains (juce::File::createFileWithoutCheckingPath (path).getFileExtension(), true);
        };
    return ArchiveUnpacker::unpack (archive, rules);
}

int PackageInstaller::installPackagesIn (const juce::File& folder, const juce::Array<juce::File>& protectedFiles,
                                         const ArchiveUnpacker::Limits& limits)
{
    int consumed = 0;
    for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        // Exactly ".zip": a package named in upper case is left alone.
        if (file.getFileExtension() != ".zip" || ! file.existsAsFile())
            continue;

        // The empty extension list leaves rules.accepts unset, so no filter by name applies.
        const auto outcome = unpack (file, folder, protectedFiles, {}, limits);
        if (! outcome.installed())
            StateBlockCheck::logRefusal ("package " + file.getFullPathName().quoted(), outcome.refusal);
        // Deleted even when refused, or the same package would be tried and logged again on the
        // next pass.
        file.deleteFile();
        ++consumed;
    }
    return consumed;
}
