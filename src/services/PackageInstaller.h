#pragma once

#include "services/ArchiveUnpacker.h"

#include <JuceHeader.h>

/** Unpacks the ".zip" packages that downloads leave in the application folder, and those the
    news brings, through the one archive unpacker (ArchiveUnpacker): within its limits, all or
    nothing, never outside the target folder and never over one of the protected files (the
    settings, user-data and known-plug-in files). The other entries, folders included, are
    unpacked, replacing files of the same names. */
namespace PackageInstaller
{
using Outcome = ArchiveUnpacker::Outcome;

/** Unpacks one archive into the target folder. With a list of extensions (lower case, with
    the dot), only files whose extension is one of them are written (compared ignoring case);
    folder entries and every other file are skipped. */
Outcome unpack (const juce::File& archive, const juce::File& targetFolder,
                const juce::Array<juce::File>& protectedFiles,
                const juce::StringArray& onlyExtensions = {},
                const ArchiveUnpacker::Limits& limits = {});

/** Every file directly in the folder whose extension is exactly ".zip" (lower case) is
        unpacked into that folder and then deleted, whatever the unpacking gave (a refused
        package is noted in the log). Returns the number of packages consumed. */
int installPackagesIn (const juce::File& folder, const juce::Array<juce::File>& protectedFiles,
                       const ArchiveUnpacker::Limits& limits = {});
}
