#pragma once

#include <JuceHeader.h>

/** Unpacks the ".zip" packages that downloads leave in the application folder.

    An entry is written only when it lands inside the target folder: absolute names, names that
    lead out through "..", links and paths through links are skipped, and so is every entry that
    would replace one of the protected files (the settings, user-data and known-plug-in files).
    The other entries are unpacked, replacing files of the same names. */
namespace PackageInstaller
{
struct Outcome
{
    int unpacked = 0; // entries written (files and folders)
    int skipped = 0;  // entries refused or that failed
    bool opened = false;
};

/** Unpacks one archive into the target folder. With a list of extensions (lower case, with
    the dot), only files whose extension is one of them are written (compared ignoring case);
    folder entries and every other file are skipped. */
Outcome unpack (const juce::File& archive, const juce::File& targetFolder,
                const juce::Array<juce::File>& protectedFiles,
                const juce::StringArray& onlyExtensions = {});

/** Every file directly in the folder whose extension is exactly ".zip" (lower case) is
        unpacked into that folder and then deleted, whatever the unpacking gave. Returns the
        number of packages consumed. */
int installPackagesIn (const juce::File& folder, const juce::Array<juce::File>& protectedFiles);
}
