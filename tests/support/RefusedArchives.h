#pragma once

#include "services/ArchiveUnpacker.h"

#include <JuceHeader.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

/** Archives built in memory for the tests of the archive unpacker's callers, and the table of
    those that must install nothing. */
namespace archive_testing
{
/** An archive of in-memory entries, deflated. */
inline juce::MemoryBlock zipWith (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [path, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data, true), 9, path, juce::Time::getCurrentTime()); // (JUCE stores times from 1980 on)
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock zeros (size_t size)
{
    return juce::MemoryBlock (size, true);
}

/** The archive with the uncompressed size of the named entry (of every entry when the name
    is empty), in its local header and in the directory, claimed to be claimedSize. */
inline juce::MemoryBlock withClaimedSize (juce::MemoryBlock zip, juce::uint32 claimedSize, const juce::String& name = {})
{
    auto* b = static_cast<juce::uint8*> (zip.getData());
    const auto patch = [&] (size_t sizeAt, size_t nameLengthAt, size_t nameAt) {
        const auto length = (size_t) juce::ByteOrder::littleEndianShort (b + nameLengthAt);
        if (nameAt + length > zip.getSize()
            || (name.isNotEmpty() && juce::String::fromUTF8 (reinterpret_cast<const char*> (b + nameAt), (int) length) != name))
            return;
        for (int i = 0; i < 4; ++i)
            b[sizeAt + (size_t) i] = (juce::uint8) (claimedSize >> (8 * i));
    };
    for (size_t at = 0; at + 46 <= zip.getSize(); ++at)
    {
        const auto signature = juce::ByteOrder::littleEndianInt (b + at);
        if (signature == 0x04034b50)
            patch (at + 22, at + 26, at + 30);
        else if (signature == 0x02014b50)
            patch (at + 24, at + 28, at + 46);
    }
    return zip;
}

/** The archive with bytes in the middle of its first entry's compressed data overwritten. */
inline juce::MemoryBlock withDamagedData (juce::MemoryBlock zip)
{
    auto* b = static_cast<juce::uint8*> (zip.getData());
    const auto compressed = (size_t) juce::ByteOrder::littleEndianInt (b + 18);
    const auto data = 30 + (size_t) juce::ByteOrder::littleEndianShort (b + 26) + (size_t) juce::ByteOrder::littleEndianShort (b + 28);
    std::memset (b + data + compressed / 4, 0x5a, compressed / 2);
    return zip;
}

/** The archive with every occurrence of the bytes of from (the same length) replaced. */
inline juce::MemoryBlock withBytesReplaced (juce::MemoryBlock zip, const std::string& from, const std::string& to)
{
    auto* b = static_cast<char*> (zip.getData());
    for (size_t at = 0; at + from.size() <= zip.getSize(); ++at)
        if (std::memcmp (b + at, from.data(), from.size()) == 0)
            std::memcpy (b + at, to.data(), to.size());
    return zip;
}

/** Text that deflates to codes, not to a copy of itself. */
inline juce::MemoryBlock wordy()
{
    const auto text = juce::String::repeatedString ("the quick brown fox jumps over the lazy dog ", 100);
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** An archive that must install nothing, the limits it is unpacked within and words of the
    reason it is refused for. */
struct RefusedCase
{
    const char* what;
    juce::MemoryBlock zip;
    ArchiveUnpacker::Limits limits;
    const char* reason;
};

/** Archives of presets below "Pack/" (among them "Pack/Warm.fx") over a limit, or damaged:
    more entries than the limit, more bytes than the limit (told by the directory, or hidden by
    it), more than the disk that holds folder can take, a damaged entry after a sound one, and
    an entry whose name is not UTF-8. */
inline std::vector<RefusedCase> refusedArchives (const juce::File& folder)
{
    juce::MemoryBlock preset ("<preset/>", 9);
    std::vector<std::pair<juce::String, juce::MemoryBlock>> tooMany;
    for (int i = 0; i <= ArchiveUnpacker::Limits().maxEntries; ++i)
        tooMany.push_back ({ "Pack/Many " + juce::String (i) + ".fx", preset });

    ArchiveUnpacker::Limits small;
    small.maxUnpackedBytes = 1024 * 1024;
    ArchiveUnpacker::Limits noRoom;
    noRoom.keepFreeBytes = folder.getBytesFreeOnVolume() + ((juce::int64) 1 << 40);

    std::vector<RefusedCase> cases;
    cases.push_back ({ "more entries than the limit", zipWith (tooMany), {}, "4097 entries, more than 4096" });
    cases.push_back ({ "3 MB that its directory tells", zipWith ({ { "Pack/Warm.fx", preset }, { "Pack/big.wav", zeros (3 << 20) } }), small, "more than 1 MB" });
    cases.push_back ({ "3 MB that its directory says are 100 bytes",
                       withClaimedSize (zipWith ({ { "Pack/Warm.fx", preset }, { "Pack/big.wav", zeros (3 << 20) } }), 100, "Pack/big.wav"),
                       small,
                       "more than 1 MB" });
    cases.push_back ({ "more than the disk can take", zipWith ({ { "Pack/Warm.fx", preset } }), noRoom, "not enough free disk space" });
    cases.push_back ({ "a damaged entry after a sound one", withDamagedData (zipWith ({ { "Pack/talk.wav", wordy() }, { "Pack/Warm.fx", preset } })), {}, "damaged" });
    cases.push_back ({ "an entry whose name is not UTF-8",
                       withBytesReplaced (zipWith ({ { "Pack/Warm.fx", preset }, { "Pack/ab.fx", preset } }), "Pack/ab.fx", "Pack/\xc3(.fx"),
                       {},
                       "not valid text" });
    return cases;
}
} // namespace archive_testing
