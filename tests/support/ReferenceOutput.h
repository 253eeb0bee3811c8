#pragma once

#include <JuceHeader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace testing_support
{

/** Recorded outputs of an effect, kept in the source tree beside the tests that compare against
    them (tests/<folder>/reference/<name>.f32: raw little-endian floats). A recording keeps every
    decimation-th sample of each channel, channel after channel.

    Running a test binary with BRIMVALE_WRITE_REFERENCE=1 writes the recordings instead of
    comparing with them; that is done once, from the code whose sound is the reference. */
struct ReferenceOutput
{
    static constexpr int decimation = 16;

    static bool writing()
    {
        const char* v = std::getenv ("BRIMVALE_WRITE_REFERENCE");
        return v != nullptr && juce::String (v) == "1";
    }

    static juce::File fileFor (const juce::String& folder, const juce::String& name)
    {
        return juce::File (BRIMVALE_SOURCE_DIR).getChildFile ("tests").getChildFile (folder).getChildFile ("reference").getChildFile (name + ".f32");
    }

    static std::vector<float> decimate (const juce::AudioBuffer<float>& b)
    {
        std::vector<float> out;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); i += decimation)
                out.push_back (b.getSample (c, i));
        return out;
    }

    static void write (const juce::File& f, const std::vector<float>& v)
    {
        f.getParentDirectory().createDirectory();
        f.deleteFile();
        juce::FileOutputStream out (f);
        for (float x : v)
            out.writeFloat (x); // little-endian
    }

    static std::vector<float> read (const juce::File& f)
    {
        std::vector<float> v;
        juce::FileInputStream in (f);
        if (! in.openedOk())
            return v;
        while (! in.isExhausted())
            v.push_back (in.readFloat());
        return v;
    }

    /** The level of (actual - reference) relative to the reference's level, in dB; -400 for
        identical recordings. */
    static double differenceDb (const std::vector<float>& reference, const std::vector<float>& actual)
    {
        double signal = 0.0, error = 0.0;
        for (size_t i = 0; i < reference.size() && i < actual.size(); ++i)
        {
            signal += (double) reference[i] * reference[i];
            const double d = (double) actual[i] - (double) reference[i];
            error += d * d;
        }
        if (error == 0.0)
            return -400.0;
        return 10.0 * std::log10 (error / std::max (signal, 1.0e-300));
    }

    /** Writes the recording (writing mode) or checks that it differs from the stored one by less
        than boundDb; returns the measured difference (printed, so the figures can be quoted). */
    static double check (const juce::String& folder, const juce::String& name, const juce::AudioBuffer<float>& output, double boundDb)
    {
        const auto actual = decimate (output);
        const auto file = fileFor (folder, name);
        if (writing())
        {
            write (file, actual);
            return -400.0;
        }
        const auto reference = read (file);
        EXPECT_EQ (reference.size(), actual.size()) << file.getFullPathName();
        const double db = differenceDb (reference, actual);
        EXPECT_LT (db, boundDb) << name;
        std::cout << "[ reference ] " << name << ": difference " << db << " dB (bound " << boundDb << " dB)" << std::endl;
        return db;
    }
};

/** Deterministic stereo test material: uniform noise of the given peak, the same for every run. */
inline void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random, float peak)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * peak);
}

/** Runs total samples through process in blocks and returns the whole output. */
inline juce::AudioBuffer<float> renderBlocks (int channels, int total, int block, float peak,
                                              const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    juce::Random random (20261227);
    juce::AudioBuffer<float> out (channels, total), buffer (channels, block);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        buffer.setSize (channels, n, false, false, true);
        fillNoise (buffer, random, peak);
        process (buffer);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, pos, buffer, c, 0, n);
    }
    return out;
}

} // namespace testing_support
