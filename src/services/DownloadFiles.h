#pragma once

#include <JuceHeader.h>

/** Where downloaded files live, and the one mapping from a download address to its local
    file. Every part of the system that looks for a downloaded file uses
    getLocalFileForDownload, so that a file fetched once is found again by its address. */
namespace downloads
{
    /** The per-user application folder ("Kestrivane Software" in the user's Application
        Support folder, from the platform layer). */
    juce::File appFolder();
    /** appFolder / "Downloads": files fetched from the vendor's servers. */
    juce::File downloadFolder();
    /** appFolder / "Presets": presets, one folder per effect name. */
    juce::File presetFolder();
    /** appFolder / "SampleBanks": downloaded sample banks. */
    juce::File sampleBankFolder();
    /** The audio file extensions a clip preview may stand for, in the order they are tried. */
    const juce::StringArray& audioExtensions();

    /** True when text is a single, plain file or folder name: not empty, not "." or "..",
        without "/", "\", a drive prefix or control characters. */
    bool isPlainName (const juce::String& text);
}

/** The local file of a download address:
    - the server's preset download ("/presets/download_preset/") maps to
      Presets/<product_name>/<preset_name>.fx, or SampleBanks/<preset_name> for the product
      "SFZ" (any letter case);
    - every other address maps to Downloads/<sub-path> (Downloads/API/<sub-path> when the
      address contains "audio-market"), its parameters ignored; a clip preview "..._p.mp3"
      maps to the full clip beside it when one exists.

    The address comes from the server, so a sub-path or name that would leave its folder
    (".." or "." steps, empty steps, an absolute path, a drive prefix or a backslash once
    decoded) gives an empty File: nothing is read or written for it. */
juce::File getLocalFileForDownload (const juce::URL& url);
