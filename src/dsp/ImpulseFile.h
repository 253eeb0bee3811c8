#pragma once

#include <JuceHeader.h>

/** Reads an impulse response from an audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3).

    The file's own header is outside input: its rate, length and layout are checked in 64-bit
    arithmetic before anything is allocated, and at most maxSeconds of its first two channels
    are read. JUCE's WAV and AIFF readers see only the file's format and sound chunks, and a
    file that ends before the length its header claims gives only the frames it holds. Any
    thread but the audio thread. */
namespace ImpulseFile
{
/** Slowest and fastest sample rate read, in Hz. */
inline constexpr double minRate = 8000.0;
inline constexpr double maxRate = 384000.0;
/** Longest impulse read, in seconds of the file. */
inline constexpr double maxSeconds = 4.0;
/** Most channels and bits per sample a file may declare (only the first two channels are read). */
inline constexpr unsigned int maxChannels = 64;
inline constexpr unsigned int maxBitsPerSample = 64;

/** Reads the file into out (one or two channels) and its rate into rate; on a refusal out
    and rate are left as they were and the result gives the reason. */
juce::Result read (const juce::File& file, juce::AudioBuffer<float>& out, double& rate);
} // namespace ImpulseFile
