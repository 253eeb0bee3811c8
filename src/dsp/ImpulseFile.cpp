#include "dsp/ImpulseFile.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ImpulseFile
{
namespace
{
/** Bytes a format may read while it looks for its header. Without a bound the FLAC decoder
    reads a large file of anything else to its end in search of a frame. */
constexpr juce::int64 maxHeaderSearchBytes = 16 * 1024 * 1024;
/** Chunks of a WAV or AIFF file walked at most in search of its format and sound. */
constexpr int maxChunks = 100000;
/** Longest format chunk read (an AIFF-C one ends in the name of its compression). */
constexpr juce::int64 maxFormatChunkBytes = 512;

//==============================================================================
/** A stream that stops delivering after a number of bytes until it is told to go on. */
class BoundedStream : public juce::InputStream
{
public:
    BoundedStream (std::unique_ptr<juce::InputStream> s, juce::int64 bytes) : source (std::move (s)), left (bytes) {}

    void unbound() noexcept { left = std::numeric_limits<juce::int64>::max(); }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return left <= 0 || source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto allowed = (int) juce::jmin ((juce::int64) maxBytes, left);
        if (allowed <= 0)
            return 0;
        const int n = source->read (destination, allowed);
        left -= juce::jmax (0, n);
        return n;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 left;
};

//==============================================================================
/** A WAV or AIFF file as its reader is given it: a header of this reader's making that holds
    only the file's format chunk, then the bytes of its sound chunk, as many as the file holds.

    JUCE's WAV and AIFF readers parse every metadata chunk they know (cue points, markers,
    labels, broadcast and loop information) with the counts and lengths the file gives, so a
    small file can keep them busy for ever; and they fill what lies past the end of a short
    file with zero bytes, which an 8-bit file reads as full negative level. Neither can happen
    to a file made of two chunks whose lengths are true. */
class ChunkedSound : public juce::InputStream
{
public:
    ChunkedSound (const juce::File& file, const juce::MemoryBlock& h, juce::int64 start, juce::int64 length)
        : in (file), header (h), soundStart (start), soundLength (length)
    {
    }

    bool openedOk() const { return in.openedOk(); }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + soundLength; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), p);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        const auto headerSize = (juce::int64) header.getSize();
        if (position < headerSize && maxBytes > 0)
        {
            const auto n = (int) juce::jmin ((juce::int64) maxBytes, headerSize - position);
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, (size_t) n);
            position += n;
            done += n;
        }
        const auto wanted = (int) juce::jmin ((juce::int64) (maxBytes - done), getTotalLength() - position);
        if (wanted > 0 && in.setPosition (soundStart + position - headerSize))
        {
            const int n = juce::jmax (0, in.read (out + done, wanted));
            position += n;
            done += n;
        }
        return done;
    }

private:
    juce::FileInputStream in;
    const juce::MemoryBlock header;
    const juce::int64 soundStart, soundLength;
    juce::int64 position = 0;
};

/** What the chunks of a file hold. */
struct Chunks
{
    /** A RIFF, RF64 or FORM file of WAV or AIFF sound. */
    bool chunked = false;
    /** Why it cannot be read (empty when it can). */
    juce::String problem;
    /** The header its reader reads before the sound. */
    juce::MemoryBlock header;
    juce::int64 soundStart = 0, soundLength = 0;
};

void writeNumber (juce::MemoryOutputStream& out, juce::uint32 value, bool bigEndian)
{
    if (bigEndian)
        out.writeIntBigEndian ((int) value);
    else
        out.writeInt ((int) value);
}

/** Walks the chunks of a WAV or AIFF file for its first format chunk and its first sound
    chunk, and makes the header its reader gets. */
Chunks readChunks (const juce::File& file)
{
    Chunks result;
    juce::FileInputStream source (file);
    if (! source.openedOk())
        return result;
    juce::BufferedInputStream in (source, 4096);
    const auto fileSize = in.getTotalLength();

    char container[4] = {}, kind[4] = {};
    in.read (container, 4);
    const bool riff = std::memcmp (container, "RIFF", 4) == 0, rf64 = std::memcmp (container, "RF64", 4) == 0;
    const bool bigEndian = std::memcmp (container, "FORM", 4) == 0;
    const auto number = [&] { return bigEndian ? (juce::uint32) in.readIntBigEndian() : (juce::uint32) in.readInt(); };
    const auto end = rf64 ? fileSize : juce::jmin (fileSize, (juce::int64) number() + 8);
    if (rf64)
        in.skipNextBytes (4);
    in.read (kind, 4);
    const bool wave = (riff || rf64) && std::memcmp (kind, "WAVE", 4) == 0;
    const bool aiff = bigEndian && (std::memcmp (kind, "AIFF", 4) == 0 || std::memcmp (kind, "AIFC", 4) == 0);
    if (! wave && ! aiff)
        return result;
    result.chunked = true;

    const char* formatName = wave ? "fmt " : "COMM";
    const char* soundName = wave ? "data" : "SSND";
    juce::MemoryBlock format;
    juce::int64 soundStart = -1, soundLength = 0, rf64SoundLength = -1;
    for (int chunk = 0; in.getPosition() + 8 <= end && (format.isEmpty() || soundStart < 0); ++chunk)
    {
        if (chunk >= maxChunks)
        {
            result.problem = "it has more than " + juce::String (maxChunks) + " chunks";
            return result;
        }
        char name[4] = {};
        in.read (name, 4);
        const juce::int64 length = number();
        const auto start = in.getPosition();

        if (rf64 && std::memcmp (name, "ds64", 4) == 0 && length >= 28)
        {
            in.readInt64(); // the size of the whole file
            rf64SoundLength = in.readInt64();
        }
        else if (std::memcmp (name, formatName, 4) == 0 && format.isEmpty())
        {
            if (length < 16 || length > maxFormatChunkBytes || in.readIntoMemoryBlock (format, (ssize_t) length) != (size_t) length)
            {
                result.problem = "its format chunk is damaged";
                return result;
            }
        }
        else if (std::memcmp (name, soundName, 4) == 0 && soundStart < 0)
        {
            soundStart = start;
            soundLength = rf64 && length == 0xffffffff && rf64SoundLength >= 0 ? rf64SoundLength : length;
            in.setPosition (start + soundLength + (soundLength & 1));
            continue;
        }
        in.setPosition (start + length + (length & 1));
    }

    if (format.isEmpty() || soundStart < 0)
    {
        result.problem = "it has no format or no sound chunk";
        return result;
    }

    // The channel count, as the reader takes it (JUCE's WAV reader makes a channel layout of
    // it, which a count in the hundreds overflows).
    const auto* f = static_cast<const juce::uint8*> (format.getData());
    const auto channels = (unsigned int) (wave ? juce::ByteOrder::littleEndianShort (f + 2) : juce::ByteOrder::bigEndianShort (f));
    if (channels > maxChannels)
    {
        result.problem = "it has " + juce::String (channels) + " channels";
        return result;
    }

    // No more sound than the file holds, and never so much that the header's sizes overflow
    // (it is more than four seconds at any rate and layout read).
    soundLength = juce::jmin (soundLength, fileSize - soundStart, (juce::int64) 0x7fffffff);

    // An AIFF file counts its frames in its format chunk: no more than its sound chunk holds
    // (after the chunk's offset and block size).
    if (aiff && format.getSize() >= 8 && soundLength >= 8)
    {
        auto* comm = static_cast<juce::uint8*> (format.getData());
        const auto bytesPerFrame = (juce::int64) ((channels * juce::ByteOrder::bigEndianShort (comm + 6)) >> 3);
        in.setPosition (soundStart);
        const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
        if (bytesPerFrame > 0)
        {
            const auto held = juce::jmax ((juce::int64) 0, soundLength - 8 - offset) / bytesPerFrame;
            const auto frames = juce::jmin ((juce::int64) juce::ByteOrder::bigEndianInt (comm + 2), held);
            for (int i = 0; i < 4; ++i)
                comm[2 + i] = (juce::uint8) (frames >> (24 - 8 * i));
        }
    }

    const auto formatLength = (juce::uint32) format.getSize();
    {
        juce::MemoryOutputStream header (result.header, false);
        header.write (wave ? "RIFF" : "FORM", 4);
        writeNumber (header, (juce::uint32) (4 + 8 + formatLength + (formatLength & 1) + 8 + soundLength), bigEndian);
        header.write (kind, 4);
        header.write (formatName, 4);
        writeNumber (header, formatLength, bigEndian);
        header << format;
        if ((formatLength & 1) != 0)
            header.writeByte (0);
        header.write (soundName, 4);
        writeNumber (header, (juce::uint32) soundLength, bigEndian);
    }

    result.soundStart = soundStart;
    result.soundLength = soundLength;
    return result;
}

std::unique_ptr<juce::InputStream> openSound (const juce::File& file, const Chunks& chunks)
{
    if (chunks.chunked)
    {
        auto sound = std::make_unique<ChunkedSound> (file, chunks.header, chunks.soundStart, chunks.soundLength);
        return sound->openedOk() ? std::move (sound) : nullptr;
    }
    auto in = std::make_unique<juce::FileInputStream> (file);
    return in->openedOk() ? std::move (in) : nullptr;
}

/** A reader for the file, the formats that claim its extension tried first; stream is the
    bounded stream it reads. */
std::unique_ptr<juce::AudioFormatReader> readerFor (juce::AudioFormatManager& formats, const juce::File& file,
                                                    const Chunks& chunks, BoundedStream*& stream)
{
    for (const bool claimsExtension : { true, false })
        for (auto* format : formats)
        {
            if (format->canHandleFile (file) != claimsExtension)
                continue;
            auto sound = openSound (file, chunks);
            if (sound == nullptr)
                return {};
            auto candidate = std::make_unique<BoundedStream> (std::move (sound), maxHeaderSearchBytes);
            auto* raw = candidate.get();
            if (auto* reader = format->createReaderFor (candidate.release(), true))
            {
                stream = raw;
                return std::unique_ptr<juce::AudioFormatReader> (reader);
            }
        }
    return {};
}
} // namespace

juce::Result read (const juce::File& file, juce::AudioBuffer<float>& out, double& rate)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("there is no such file");

    const auto chunks = readChunks (file);
    if (chunks.problem.isNotEmpty())
        return juce::Result::fail (chunks.problem);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    BoundedStream* stream = nullptr;
    const auto reader = readerFor (formats, file, chunks, stream);
    if (reader == nullptr)
        return juce::Result::fail ("it is not an audio file that can be read");

    const double fileRate = reader->sampleRate;
    if (! std::isfinite (fileRate) || fileRate < minRate || fileRate > maxRate)
        return juce::Result::fail ("its sample rate of " + juce::String (fileRate, 0) + " Hz is outside "
                                   + juce::String (minRate, 0) + " to " + juce::String (maxRate, 0) + " Hz");
    if (reader->numChannels < 1 || reader->numChannels > maxChannels)
        return juce::Result::fail ("it has " + juce::String (reader->numChannels) + " channels");
    if (reader->bitsPerSample > maxBitsPerSample)
        return juce::Result::fail ("it has " + juce::String (reader->bitsPerSample) + " bits per sample");
    if (reader->lengthInSamples <= 0)
        return juce::Result::fail ("it holds no sound");

    const auto longest = (juce::int64) (maxSeconds * fileRate);
    const auto frames = (int) juce::jmin (reader->lengthInSamples, longest);
    const auto channels = (int) juce::jmin (2u, reader->numChannels);

    juce::AudioBuffer<float> buffer (channels, frames);
    stream->unbound();
    if (! reader->read (&buffer, 0, frames, 0, true, channels > 1))
        return juce::Result::fail ("its sound cannot be read");

    out = std::move (buffer);
    rate = fileRate;
    return juce::Result::ok();
}
} // namespace ImpulseFile
