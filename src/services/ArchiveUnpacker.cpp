#include "services/ArchiveUnpacker.h"

#include "services/StateBlockCheck.h"

#include <cstring>
#include <map>

namespace
{
juce::String bytesText (juce::int64 bytes)
{
    constexpr juce::int64 megabyte = 1024 * 1024;
    return bytes % megabyte == 0 ? juce::String (bytes / megabyte) + " MB" : juce::File::descriptionOfSizeInBytes (bytes);
}

/** The free space of the disk that holds the folder, or of the nearest folder above it that
    exists. */
juce::int64 freeSpaceFor (juce::File folder)
{
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder.getBytesFreeOnVolume();
}

/** Largest directory of an archive that is read, in bytes. */
constexpr juce::int64 maxDirectoryBytes = 64 * 1024 * 1024;

/** Why JUCE's zip reader must not read the archive (empty when it may). That reader takes its
    directory into memory whole and makes every entry's name a string without checking that the
    name is UTF-8 (JUCE's strings step past the end of text that is not), so the directory is
    found and walked here first, as that reader finds and walks it. */
juce::String directoryProblem (const juce::File& archive, int maxEntries)
{
    juce::FileInputStream source (archive);
    if (! source.openedOk())
        return {};
    juce::BufferedInputStream in (source, 8192);
    const auto total = in.getTotalLength();

    // The end record: searched for backwards over the last megabyte, 22 bytes at a time.
    int numEntries = 0;
    juce::int64 directory = 0;
    {
        in.setPosition (total);
        auto pos = in.getPosition();
        const auto lowest = juce::jmax ((juce::int64) 0, pos - 1048576);
        char buffer[32] = {};
        bool found = false;
        while (pos > lowest && ! found)
        {
            in.setPosition (pos - 22);
            pos = in.getPosition();
            std::memcpy (buffer + 22, buffer, 4);
            if (in.read (buffer, 22) != 22)
                break;
            for (int i = 0; i < 22 && ! found; ++i)
            {
                if (juce::ByteOrder::littleEndianInt (buffer + i) != 0x06054b50)
                    continue;
                found = true;
                in.setPosition (pos + i);
                in.read (buffer, 22);
                numEntries = juce::ByteOrder::littleEndianShort (buffer + 10);
                directory = (juce::int64) juce::ByteOrder::littleEndianInt (buffer + 16);
                if (directory >= 4)
                {
                    in.setPosition (directory);
                    if (in.readInt() != 0x02014b50)
                    {
                        in.setPosition (directory - 4);
                        if (in.readInt() == 0x02014b50)
                            directory -= 4;
                    }
                }
            }
        }
    }

    if (numEntries > maxEntries)
        return "it holds " + juce::String (numEntries) + " entries, more than " + juce::String (maxEntries);
    if (directory < 0 || directory >= total)
        return {};
    if (total - directory > maxDirectoryBytes)
        return "its directory is larger than " + bytesText (maxDirectoryBytes);

    juce::MemoryBlock bytes;
    in.setPosition (directory);
    const auto size = (size_t) (total - directory);
    if (in.readIntoMemoryBlock (bytes, (ssize_t) size) != size)
        return {};
    const auto* b = static_cast<const char*> (bytes.getData());
    for (size_t at = 0, i = 0; i < (size_t) numEntries && at + 46 <= size; ++i)
    {
        const auto nameLength = (size_t) juce::ByteOrder::littleEndianShort (b + at + 28);
        if (at + 46 + nameLength > size)
            break;
        if (! StateBlockCheck::isValidUtf8 (b + at + 46, nameLength))
            return "the name of its entry " + juce::String ((int) i + 1) + " is not valid text";
        at += 46 + nameLength + juce::ByteOrder::littleEndianShort (b + at + 30) + juce::ByteOrder::littleEndianShort (b + at + 32);
    }
    return {};
}

/** Copies one entry into the file, counting its bytes against the budget that remains.
    Returns the reason on a failure. */
juce::String unpackEntry (juce::ZipFile& zip, int index, const juce::File& file, juce::int64& budget,
                          const juce::String& overBudget)
{
    const auto* entry = zip.getEntry (index);
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    if (file.getParentDirectory().createDirectory().failed() || in == nullptr)
        return "\"" + entry->filename + "\" could not be unpacked";

    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return "\"" + entry->filename + "\" could not be written";

    juce::HeapBlock<char> chunk (65536);
    juce::int64 written = 0;
    for (;;)
    {
        const auto n = in->read (chunk, 65536);
        if (n <= 0)
            break;
        written += n;
        if (written > budget)
            return overBudget;
        if (! out.write (chunk, (size_t) n))
            return "\"" + entry->filename + "\" could not be written";
    }
    out.flush();
    if (out.getStatus().failed())
        return "\"" + entry->filename + "\" could not be written";
    if (written != entry->uncompressedSize)
        return "\"" + entry->filename + "\" is damaged";

    budget -= written;
    return {};
}

bool leadsThroughLink (const juce::File& root, juce::File file)
{
    for (; file != root && file.isAChildOf (root); file = file.getParentDirectory())
        if (file.isSymbolicLink())
            return true;
    return false;
}

/** Whether writing at target would replace a protected file, or a folder holding one. */
bool isProtected (const juce::File& target, const juce::Array<juce::File>& protectedFiles)
{
    for (const auto& p : protectedFiles)
        if (target == p || p.isAChildOf (target))
            return true;
    return false;
}

/** One entry to install: its place in the archive and whether it is a folder. */
struct Chosen
{
    int index = 0;
    bool isFolder = false;
};
} // namespace

ArchiveUnpacker::Outcome ArchiveUnpacker::unpack (const juce::File& archive, const Rules& rules)
{
    Outcome outcome;
    if (outcome.refusal = directoryProblem (archive, rules.limits.maxEntries); ! outcome.installed())
        return outcome;

    juce::ZipFile zip (archive);
    outcome.opened = zip.getNumEntries() > 0;
    if (! outcome.opened)
    {
        outcome.refusal = "it is not an archive, or it is empty";
        return outcome;
    }

    const auto& target = rules.targetFolder;
    const auto staging = target.getNonexistentChildFile (".unpacking", {}, false);

    std::map<juce::String, Chosen> lastOfPath; // by path inside the target folder
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || entry->filename.isEmpty())
            continue;

        const auto& name = entry->filename;
        const auto path = name.replaceCharacter ('\\', '/');

        const bool isFolder = path.endsWithChar ('/');
        const auto relative = path.trimCharactersAtEnd ("/");
        const auto destination = target.getChildFile (relative);
        const bool safe = relative.isNotEmpty() && ! path.startsWithChar ('/') && ! juce::File::isAbsolutePath (path)
                       && ! juce::StringArray::fromTokens (path, "/", {}).contains ("..")
                       && destination.isAChildOf (target) && destination != staging && ! destination.isAChildOf (staging)
                       && ! entry->isSymbolicLink && ! leadsThroughLink (target, destination)
                       && ! (isFolder ? destination.existsAsFile() : destination.isDirectory())
                       && ! (! isFolder && isProtected (destination, rules.protectedFiles));

        if (! safe || (rules.accepts && ! rules.accepts (name)))
        {
            ++outcome.skipped;
            continue;
        }
        lastOfPath[relative] = { i, isFolder };
    }

    juce::int64 declared = 0;
    for (const auto& [relative, chosen] : lastOfPath)
        if (! chosen.isFolder)
            declared += juce::jmax ((juce::int64) 0, zip.getEntry (chosen.index)->uncompressedSize);

    // The directory's sizes only serve to refuse early; the bytes are counted again as they
    // are written, since the directory may lie.
    const auto& limits = rules.limits;
    const auto overSize = "it unpacks to more than " + bytesText (limits.maxUnpackedBytes);
    const juce::String overDisk = "there is not enough free disk space for it";
    const auto room = freeSpaceFor (target) - limits.keepFreeBytes;
    if (declared > limits.maxUnpackedBytes)
    {
        outcome.refusal = overSize;
        return outcome;
    }
    if (declared > room)
    {
        outcome.refusal = overDisk;
        return outcome;
    }

    auto budget = juce::jmin (limits.maxUnpackedBytes, room);
    const auto overBudget = room < limits.maxUnpackedBytes ? overDisk : overSize;
    for (const auto& [relative, chosen] : lastOfPath)
    {
        if (chosen.isFolder)
            continue;
        outcome.refusal = unpackEntry (zip, chosen.index, staging.getChildFile (relative), budget, overBudget);
        if (! outcome.installed())
            break;
    }

    if (outcome.installed())
    {
        for (const auto& [relative, chosen] : lastOfPath)
        {
            const auto destination = target.getChildFile (relative);
            const bool placed = chosen.isFolder ? destination.createDirectory().wasOk()
                                                : destination.getParentDirectory().createDirectory().wasOk()
                                                      && staging.getChildFile (relative).moveFileTo (destination);
            if (! placed)
            {
                outcome.refusal = "\"" + zip.getEntry (chosen.index)->filename + "\" could not be written";
                break;
            }
            ++outcome.unpacked;
        }
    }

    staging.deleteRecursively();
    return outcome;
}
