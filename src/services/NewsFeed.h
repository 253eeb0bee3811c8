#pragma once

#include "services/PackageInstaller.h"

#include <JuceHeader.h>

/** The rules of the news feed that the account window shows: which of a news item's links
    may be opened or downloaded, and how a preset package from the news is installed. The
    links come from the server's reply, so they are checked before anything is done with
    them. */
namespace news
{
/** The address of the news request. */
juce::URL requestUrl();

/** Whether a news item's link may be opened in the browser: an https address with a host. */
bool isOpenableLink (const juce::String& link);

/** Whether a news item's link is a preset package to download: it ends in ".zip" (exactly,
    in lower case). */
bool isPackageLink (const juce::String& link);

/** The extensions of the files a news package may bring: presets and audio. */
juce::StringArray packageContentExtensions();

/** Unpacks the preset and audio files of a downloaded news package into the presets folder
    (nothing else, and nothing outside it; all or nothing, within the unpacker's limits), then
    deletes the archive. */
PackageInstaller::Outcome installPackage (const juce::File& archive, const ArchiveUnpacker::Limits& limits = {});
} // namespace news
