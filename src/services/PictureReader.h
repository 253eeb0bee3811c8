#pragma once

#include <JuceHeader.h>

/** The one reader of pictures that come from outside: pack pictures, thumbnails, news and
    profile pictures from the server, and pictures the user picks.

    A picture is a PNG, JPEG or GIF file. Its size in pixels is read from its header and a
    picture larger than maxSide on either side is refused before anything is allocated for it.
    PNG and JPEG are decoded through libpng and libjpeg with error handlers that return to the
    step that called them; the first frame of a GIF is decoded here. A damaged or cut-short
    picture is refused whole (no half picture).

    A refused picture gives a null image and the reason; nothing else happens. Any thread. */
namespace PictureReader
{
/** Widest and tallest picture decoded, in pixels. */
inline constexpr int maxSide = 8192;
/** Largest picture file read, in bytes. */
inline constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;

/** The picture the bytes hold (ARGB), or a null image with the reason in why. */
juce::Image decode (const void* data, size_t size, juce::String& why);

/** The picture in the file, or a null image with the reason in why. */
juce::Image readFile (const juce::File& file, juce::String& why);

/** readFile, noting in the process's log why a file that is there was refused. */
juce::Image readFile (const juce::File& file);
} // namespace PictureReader
