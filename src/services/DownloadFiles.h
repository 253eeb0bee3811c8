#pragma once

#include <JuceHeader.h>

/** The one mapping from a download address to its local file. Every part of the system that
    looks for a downloaded file uses getLocalFileForDownload, so that a file fetched once is
    found again by its address. */
namespace downloads
{
/** True when text is a single, plain file or folder name: not empty, not "." or "..",
        without "/", "\", a drive prefix or control characters. */
bool isPlainName (const juce::String& text);
}

/** The local file of a download address:
    - the server's preset download ("/presets/download_preset/") maps to
      presetDir/<product_name>/<preset_name>.fx, or sampleBanksDir/<preset_name> for the product
      "SFZ" (any letter case);
    - a pack's picture ("/pack/get_pack_image/") maps to
      downloadDirectory/pack/pack_image_<pack_id>.png (nothing without a numeric pack_id);
    - every other address maps to downloadDirectory/<sub-path> (downloadDirectory/API/<sub-path> when the
      address contains "audio-market"), its parameters ignored; a clip preview "..._p.mp3"
      maps to the full clip beside it when one exists.

    The address comes from the server, so a sub-path or name that would leave its folder
    (".." or "." steps, empty steps, an absolute path, a drive prefix or a backslash once
    decoded) gives an empty File: nothing is read or written for it. */
juce::File getLocalFileForDownload (const juce::URL& url);
