#include "dsp/ImpulseFile.h"

#include <cmath>
#include <limits>

namespace ImpulseFile
{
namespace
{
/** Bytes a format may read while it looks for its header. Without a bound the FLAC decoder
    reads a large file of anything else to its end in search of a frame. */
constexpr juce::int64 maxHeaderSearchBytes = 16 * 1024 * 1024;

/** A file stream that counts the bytes its reads deliver and can stop delivering after a
    number of them. JUCE's WAV and AIFF readers fill what lies past the end of a short file with
    zero bytes (which an 8-bit file reads as full negative level), so the count tells how many
    frames are really there. */
class CountingFileStream : public juce::InputStream
{
public:
    explicit CountingFileStream (const juce::File& file) : in (file) {}

    bool openedOk() const { return in.openedOk(); }
    juce::int64 delivered() const noexcept { return count; }
    /** Counts from zero again, with no bound on the bytes delivered. */
    void restartCount() noexcept
    {
        count = 0;
        limit = std::numeric_limits<juce::int64>::max();
    }
    void stopAfter (juce::int64 bytes) noexcept { limit = count + bytes; }

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return count >= limit || in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 position) override { return in.setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto allowed = (int) juce::jmin ((juce::int64) maxBytes, limit - count);
        if (allowed <= 0)
            return 0;
        const int n = in.read (destination, allowed);
        count += juce::jmax (0, n);
        return n;
    }

private:
    juce::FileInputStream in;
    juce::int64 count = 0, limit = std::numeric_limits<juce::int64>::max();
};

/** A reader for the file, the formats that claim its extension tried first. */
std::unique_ptr<juce::AudioFormatReader> readerFor (juce::AudioFormatManager& formats, const juce::File& file,
                                                    CountingFileStream*& stream)
{
    for (const bool claimsExtension : { true, false })
        for (auto* format : formats)
        {
            if (format->canHandleFile (file) != claimsExtension)
                continue;
            auto candidate = std::make_unique<CountingFileStream> (file);
            if (! candidate->openedOk())
                return {};
            candidate->stopAfter (maxHeaderSearchBytes);
            auto* raw = candidate.get();
            if (auto* reader = format->createReaderFor (candidate.release(), true))
            {
                stream = raw;
                return std::unique_ptr<juce::AudioFormatReader> (reader);
            }
        }
    return {};
}

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == juce::WavAudioFormat().getFormatName()
        || reader.getFormatName() == juce::AiffAudioFormat().getFormatName();
}
} // namespace

juce::Result read (const juce::File& file, juce::AudioBuffer<float>& out, double& rate)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("there is no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    CountingFileStream* stream = nullptr;
    const auto reader = readerFor (formats, file, stream);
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
    stream->restartCount();
    if (! reader->read (&buffer, 0, frames, 0, true, channels > 1))
        return juce::Result::fail ("its sound cannot be read");

    if (isUncompressed (*reader))
    {
        const auto bytesPerFrame = (juce::int64) reader->numChannels * reader->bitsPerSample / 8;
        const auto held = bytesPerFrame > 0 ? juce::jmin ((juce::int64) frames, stream->delivered() / bytesPerFrame) : 0;
        if (held <= 0)
            return juce::Result::fail ("the file ends before its first frame");
        buffer.setSize (channels, (int) held, true);
    }

    out = std::move (buffer);
    rate = fileRate;
    return juce::Result::ok();
}
} // namespace ImpulseFile
