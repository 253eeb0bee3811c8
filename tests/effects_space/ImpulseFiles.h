#pragma once

#include <JuceHeader.h>

#include "support/MessageLoop.h"

#include <cmath>
#include <functional>

/** Impulse files and timing helpers for the convolution tests. */
namespace impulse_files
{
/** A decaying noise tail (stereo unless asked), starting at full level on its first sample. */
inline juce::AudioBuffer<float> noiseTail (int length, int seed, int channels = 2)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> ir (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample (c, i, (i == 0 ? 0.9f : random.nextFloat() * 2.0f - 1.0f) * std::exp (-5.0f * (float) i / (float) length));
    return ir;
}

/** A single sample of 1 (a unit impulse). */
inline juce::AudioBuffer<float> unitImpulse (int channels = 2)
{
    juce::AudioBuffer<float> ir (channels, 1);
    for (int c = 0; c < channels; ++c)
        ir.setSample (c, 0, 1.0f);
    return ir;
}

/** Writes buffer as a 32-bit float WAV file (the folders are made first). */
inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** A PCM WAV file's bytes as its header tells them: the format chunk with the given layout, a
    data chunk that claims declaredDataBytes, then only the payload. The numbers are written
    as they are given, so that the header can claim what no real file holds. */
inline juce::MemoryBlock wavBytes (int channels, juce::int64 rate, int bits, juce::uint32 declaredDataBytes,
                                   const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + declaredDataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * channels * bits / 8));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) declaredDataBytes);
    out << payload;
    return out.getMemoryBlock();
}

/** Runs the message loop until condition holds or timeoutMs has passed; returns condition(). */
inline bool waitUntil (std::function<bool()> condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

/** Runs the message loop for a while (to show that something does not happen). */
inline void runFor (int milliseconds) { testing_support::pumpMessages (milliseconds); }

/** A buffer of length samples with a unit impulse at time 0 on every channel. */
inline juce::AudioBuffer<float> impulseSignal (int channels, int length)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int c = 0; c < channels; ++c)
        b.setSample (c, 0, 1.0f);
    return b;
}

/** input run through processor in blocks of block samples (processBlock, so the wrapper runs). */
inline juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int block)
{
    juce::MidiBuffer midi;
    const int total = input.getNumSamples(), channels = input.getNumChannels();
    juce::AudioBuffer<float> out (channels, total), buffer (channels, block);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = juce::jmin (block, total - pos);
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, input, c, pos, n);
        processor.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, pos, buffer, c, 0, n);
    }
    return out;
}

/** The index of the largest magnitude of channel c. */
inline int peakIndex (const juce::AudioBuffer<float>& b, int c)
{
    int best = 0;
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (c, i)) > std::abs (b.getSample (c, best)))
            best = i;
    return best;
}
} // namespace impulse_files
