// An impulse file that ends before the length its header claims gives only the frames it
// holds, in every uncompressed layout: nothing of what is missing is read as sound.
#include "dsp/ImpulseFile.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

namespace
{
/** A ramp that never repeats a value within its 100 frames, different on each channel. */
float rampAt (int channel, int frame) { return 0.4f * (float) (frame % 100) / 100.0f - 0.2f + 0.05f * (float) channel; }

juce::MemoryBlock encode (juce::AudioFormat& format, int channels, int bits, int frames)
{
    juce::AudioBuffer<float> sound (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            sound.setSample (c, i, rampAt (c, i));

    // The writer completes its header when it is deleted, with the stream it owns.
    juce::MemoryBlock result;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::MemoryOutputStream (result, false), 48000.0, (unsigned int) channels, bits, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (sound, 0, frames);
    writer.reset();
    return result;
}

/** Where the sound starts: after the "data" chunk's header, or the "SSND" chunk's offset and
    block size. */
size_t soundStart (const juce::MemoryBlock& file, const char* chunk, size_t headerBytes)
{
    const auto* b = static_cast<const char*> (file.getData());
    for (size_t at = 12; at + 8 <= file.getSize(); ++at)
        if (std::memcmp (b + at, chunk, 4) == 0)
            return at + headerBytes;
    ADD_FAILURE() << "no " << chunk << " chunk";
    return file.getSize();
}
} // namespace

TEST (ImpulseFile, AFileCutShortGivesOnlyTheFramesItHolds)
{
    testing_support::TestPlatform platform;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    const struct
    {
        const char* what;
        juce::AudioFormat& format;
        const char* extension;
        int channels, bits;
        const char* chunk;
        size_t chunkHeader;
    } layouts[] = {
        { "8-bit WAV", wav, ".wav", 1, 8, "data", 8 },
        { "16-bit stereo WAV", wav, ".wav", 2, 16, "data", 8 },
        { "24-bit stereo WAV", wav, ".wav", 2, 24, "data", 8 },
        { "32-bit float WAV", wav, ".wav", 1, 32, "data", 8 },
        { "16-bit stereo AIFF", aiff, ".aiff", 2, 16, "SSND", 16 },
    };
    constexpr int declaredFrames = 48000, keptFrames = 777;

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.what);
        const auto whole = encode (layout.format, layout.channels, layout.bits, declaredFrames);
        const auto bytesPerFrame = (size_t) (layout.channels * layout.bits / 8);
        const auto file = platform.root().getChildFile (juce::String ("cut") + layout.extension);

        // The whole file, then the same file ending in the middle of frame keptFrames.
        for (const auto frames : { declaredFrames, keptFrames })
        {
            auto bytes = whole;
            if (frames < declaredFrames)
                bytes.setSize (soundStart (whole, layout.chunk, layout.chunkHeader) + (size_t) frames * bytesPerFrame + bytesPerFrame / 2);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            juce::AudioBuffer<float> read;
            double rate = 0.0;
            const auto result = ImpulseFile::read (file, read, rate);
            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (rate, 48000.0);
            ASSERT_EQ (read.getNumSamples(), frames);
            ASSERT_EQ (read.getNumChannels(), layout.channels);
            for (int c = 0; c < layout.channels; ++c)
                for (const int i : { 0, frames / 2, frames - 1 })
                    EXPECT_NEAR (read.getSample (c, i), rampAt (c, i), 0.01f) << "channel " << c << " frame " << i;
        }
    }
}
