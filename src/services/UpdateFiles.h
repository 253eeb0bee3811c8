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

/** The installed version of a product as its node holds it: its text ("1.0.3"), or, for a
    number (this product writes its own version so), that number with at most three decimals
    and no trailing zeros ("8.28"); empty when the product has no node or the node no version. */
juce::String installedVersion (const juce::ValueTree& userData, const juce::String& product);

/** Compares two versions: negative when a is older than b, 0 when they are the same, positive
    when a is newer. The part before the first dot is a whole number, the part after it a
    decimal fraction, as a two-part version reads as a decimal number (8.3 after 8.28, 2.1 the
    same as 2.10); every further part is a whole number again (1.0.10 after 1.0.9). A missing
    part counts as 0, and each part counts only its leading digits, so a text that is not a
    version reads as 0. */
int compareVersions (const juce::String& a, const juce::String& b);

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

/** The row's state for the installed and current versions (compared by compareVersions). */
RowState rowState (bool installed, const juce::String& installedVersion, const juce::String& currentVersion, bool installerReady);
} // namespace updates
