#pragma once

#include <JuceHeader.h>

#include <functional>

/** The one unpacker of the ".zip" archives that come from outside (market downloads, news
    packages, packages left in the application folder). Each caller gives its own rules: the
    target folder, the files that are never replaced and which entries it wants.

    An entry is written only when it lands inside the target folder: absolute names, names
    that lead out through "..", links, paths through links, entries that would replace a
    protected file (or a folder holding one) and entries that a file or folder of the other
    kind already stands in the way of are skipped, and so is every entry the caller does not
    want. Of entries with the same path the last one counts.

    All or nothing: the archive's directory is checked before it is read (entry count, size,
    names that are not UTF-8), the files are first written into a hidden folder inside the
    target folder, their bytes counted as they are written (whatever the directory claims),
    and moved into place only once every one is complete, replacing files of the same names.
    An archive that cannot be read, holds more entries than the limit, unpacks to more bytes
    than the limit or than the disk can take, or has a damaged entry installs nothing. */
namespace ArchiveUnpacker
{
/** How much an archive may unpack. */
struct Limits
{
    /** Entries of every kind in the archive. */
    int maxEntries = 4096;
    /** Bytes written for all its files together. */
    juce::int64 maxUnpackedBytes = 512 * 1024 * 1024;
    /** Bytes that stay free on the disk of the target folder. */
    juce::int64 keepFreeBytes = 64 * 1024 * 1024;
};

struct Rules
{
    /** Where the entries go, each under its own path inside the archive. */
    juce::File targetFolder;
    /** Files that are never replaced. */
    juce::Array<juce::File> protectedFiles;
    /** Whether an entry is wanted, by its name as stored (a folder's ends in "/"); every
        entry that passes the checks above is when empty. */
    std::function<bool (const juce::String& storedName)> accepts;
    Limits limits;
};

/** What unpacking an archive did. */
struct Outcome
{
    /** Entries written into the target folder (files and folders). */
    int unpacked = 0;
    /** Entries skipped by the checks or the caller's rules. */
    int skipped = 0;
    /** Whether the archive could be read and holds entries. */
    bool opened = false;
    /** Why nothing was installed; empty when the archive was. */
    juce::String refusal;

    bool installed() const noexcept { return refusal.isEmpty(); }
};

Outcome unpack (const juce::File& archive, const Rules& rules);
} // namespace ArchiveUnpacker
