#pragma once

#include <JuceHeader.h>

/** The data side of the update panel: the versions installed on this machine, the local file
    of a product's installer and whether it may be opened.

    The installer's address comes from the server's version list, so its file is only ever a
    plain file name with one of the platform's installer extensions directly inside the
    Updates folder; no folder is created or deleted for it. An installer counts as ready only
    when it is there in full: the download replaced the file only after the whole body
    arrived, and when the version list states a size ("size", in bytes) or a SHA-256 hash
    ("sha256", hexadecimal), the file must match them. */
namespace updates
{
/** A product name kept to ASCII letters, digits and "_": its node in the user data. */
juce::String productKey (const juce::String& product);

/** The installed version of a product (its node's "version"), 0 when it has no node. */
float installedVersion (const juce::ValueTree& userData, const juce::String& product);

/** Whether the user data holds a node for the product. */
bool hasProductNode (const juce::ValueTree& userData, const juce::String& product);

/** The installer extensions of this platform (lower case, with the dot). */
juce::StringArray installerExtensions();

/** Whether an installer may be fetched from url: as the server's downloads, https (http only
    to this machine). */
bool isPermittedInstallerUrl (const juce::URL& url);

/** The local installer file for a download address, or an empty File when its last path
    segment is not a plain file name with an installer extension, or when the address may
    not be fetched. */
juce::File installerFileFor (const juce::URL& download);

/** Whether the installer file of a product of the version list is there in full. */
bool isInstallerReady (const juce::File& installer, const juce::ValueTree& product);

/** Deletes the installer files in the Updates folder (and below it) made more than three
    days before nowMillis; returns how many were deleted. */
int deleteOldInstallers (juce::int64 nowMillis);

/** What a product's row offers. */
enum class RowState
{
    download,  // not installed, no installer here
    getUpdate, // a newer version, no installer here
    install,   // an installer is ready
    upToDate,  // the current version is installed
    unchanged  // installed is newer than the server's: the row keeps what it showed
};

/** The row's state for the installed and current versions (compared as 32-bit floats). */
RowState rowState (bool installed, float installedVersion, float currentVersion, bool installerReady);
} // namespace updates
