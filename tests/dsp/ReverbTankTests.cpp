// The reverb tank runs juce::Reverb's algorithm a piece at a time, with the combs side by side in
// the lanes of a register: it is held to juce::Reverb itself, sample by sample, over the sample
// rates, block sizes and settings that move the lines' wrap points, the piece boundaries and the
// smoothing, within 1e-6 of the output's peak (-120 dB; the two round alike, so the figure
// measured is 0).
#include "dsp/ReverbTank.h"
#include "support/SignalDifference.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace
{
using testing_support::relativeDifference;
using Parameters = juce::Reverb::Parameters;

// Wet is full and dry is zero unless given, so a comparison sees the reverberated signal alone and
// the dry input cannot hide a difference.
Parameters settings (float size, float damping, float width, float freeze, float wet = 1.0f, float dry = 0.0f)
{
    Parameters p;
    p.roomSize = size;
    p.damping = damping;
    p.width = width;
    p.freezeMode = freeze;
    p.wetLevel = wet;
    p.dryLevel = dry;
    return p;
}

// One run of both reverbs. When first and later are equal the parameters are still set again at
// every change, with the same values, which must not disturb the sound.
struct Case
{
    const char* name;
    double rate;
    int block;
    Parameters first, later; // later: set at every third block
};

/** Runs total samples of a stereo signal through process in blocks; both channels of the output,
    one after the other. */
std::vector<float> run (const Case& c, int total, const std::function<float (int, int)>& signal,
                        const std::function<void (float*, float*, int)>& process, const std::function<void (int)>& atBlock)
{
    // The signal is written here and processed in place, so both are refilled for each block.
    std::vector<float> l ((size_t) c.block), r ((size_t) c.block), out;
    // The right channel is collected apart and appended at the end, which makes the result 2 *
    // total long: all of the left, then all of the right.
    std::vector<float> right;
    int b = 0;
    for (int pos = 0; pos < total; pos += c.block, ++b)
    {
        // The last block is cut to what remains. At 48 kHz, 19200 samples in blocks of 512 make 37
        // full blocks and one of 256, and only those 256 are processed and kept.
        const int n = std::min (c.block, total - pos);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = signal (0, pos + i);
            r[(size_t) i] = signal (1, pos + i);
        }
        // Called before the block is processed, so both reverbs meet a change of settings at the
        // same sample.
        atBlock (b);
        process (l.data(), r.data(), n);
        out.insert (out.end(), l.begin(), l.begin() + n);
        right.insert (right.end(), r.begin(), r.begin() + n);
    }
    out.insert (out.end(), right.begin(), right.end());
    return out;
}
} // namespace

TEST (ReverbTank, MatchesJuceReverbSampleBySample)
{
    constexpr double tolerance = 1.0e-6;

    // The seed is fixed and the noise is drawn once into a table, because each signal is read by
    // two separate runs that must get identical samples.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> noise (1 << 16);
    for (auto& x : noise)
        x = uniform (random);
    // A signal depends only on channel and position, never on earlier calls. The noise index is
    // masked to the table's 65536 entries, so the 76800 samples of the 192 kHz case go round once,
    // and the right channel reads 977 samples ahead of the left to make the two differ.
    const std::vector<std::pair<const char*, std::function<float (int, int)>>> signals {
        { "noise", [&] (int c, int i) { return noise[(size_t) (i + 977 * c) & 0xffff]; } },
        { "impulse, then silence", [] (int c, int i) { return i == 0 ? (c == 0 ? 1.0f : -0.5f) : 0.0f; } },
        { "a tone on the left only", [] (int c, int i) { return c == 0 ? 0.7f * std::sin (0.05f * (float) i) : 0.0f; } },
    };

    const auto defaults = settings (0.5f, 0.5f, 0.5f, 0.0f);
    const std::vector<Case> cases {
        { "defaults, 48 kHz, 512", 48000.0, 512, defaults, defaults },
        { "defaults, one sample at a time", 48000.0, 1, defaults, defaults },
        { "largest and brightest, 44.1 kHz, odd blocks", 44100.0, 333, settings (1.0f, 0.0f, 1.0f, 0.0f), settings (1.0f, 0.0f, 1.0f, 0.0f) },
        { "smallest and darkest, 96 kHz, 7", 96000.0, 7, settings (0.0f, 1.0f, 0.0f, 0.0f), settings (0.0f, 1.0f, 0.0f, 0.0f) },
        { "juce's own defaults with dry, 22.05 kHz, blocks longer than a piece", 22050.0, 4096, Parameters(), Parameters() },
        { "gliding between settings, 48 kHz, 64", 48000.0, 64, settings (0.2f, 0.9f, 0.1f, 0.0f), settings (0.9f, 0.1f, 1.0f, 0.0f, 0.6f, 0.3f) },
        { "freezing and thawing, 192 kHz, 100", 192000.0, 100, settings (0.7f, 0.3f, 0.8f, 0.0f), settings (0.7f, 0.3f, 0.8f, 1.0f) },
        { "a low rate, 8 kHz, 5", 8000.0, 5, defaults, settings (0.95f, 0.2f, 0.6f, 0.0f) },
    };

    for (const auto& c : cases)
        for (const auto& [signalName, signal] : signals)
        {
            SCOPED_TRACE (std::string (c.name) + ", " + signalName);
            // A fresh pair for each case and signal, so no tail is carried over from the one
            // before. Both get the same calls in the same order, parameters and then rate, to
            // begin from the same state.
            juce::Reverb reference;
            ReverbTank tank;
            reference.setParameters (c.first);
            reference.setSampleRate (c.rate);
            tank.setParameters (c.first);
            tank.setSampleRate (c.rate);

            const int total = (int) (c.rate * 0.4);
            // Builds the block hook for either type of reverb, so both follow one schedule: blocks
            // 3, 9 and 15 set later, blocks 6, 12 and 18 set first again. Block 0 is left out, as
            // first is already set.
            auto toggle = [&] (auto& reverb) {
                return [&reverb, &c] (int block) {
                    if (block > 0 && block % 3 == 0)
                        reverb.setParameters ((block / 3) % 2 == 1 ? c.later : c.first);
                };
            };
            const auto expected = run (c, total, signal, [&] (float* l, float* r, int n) { reference.processStereo (l, r, n); }, toggle (reference));
            const auto actual = run (c, total, signal, [&] (float* l, float* r, int n) { tank.processStereo (l, r, n); }, toggle (tank));

            ASSERT_EQ (expected.size(), actual.size());
            const double difference = relativeDifference (expected, actual);
            EXPECT_LE (difference, tolerance);
            // Printed even when the test passes, so a difference that is within the tolerance but
            // not zero can still be noticed.
            if (difference > 0.0)
                std::cout << "[ tank ] " << c.name << ", " << signalName << ": " << difference << std::endl;
        }
}

TEST (ReverbTank, AfterAResetOrANewRateItStillMatchesJuceReverb)
{
    juce::Reverb reference;
    ReverbTank tank;
    reference.setParameters (settings (0.8f, 0.2f, 0.7f, 0.0f));
    tank.setParameters (settings (0.8f, 0.2f, 0.7f, 0.0f));

    std::vector<float> expected[2], actual[2];
    // Processing overwrites its input, so both pairs of buffers are filled anew on each call: a
    // sine on the left and a steady -0.1 on the right, the same for both reverbs.
    const auto feed = [&] {
        for (auto* out : { expected, actual })
            for (int c = 0; c < 2; ++c)
                out[c].assign (300, c == 0 ? 0.25f : -0.1f);
        for (int i = 0; i < 300; ++i)
            expected[0][(size_t) i] = actual[0][(size_t) i] = std::sin (0.3f * (float) i);
        reference.processStereo (expected[0].data(), expected[1].data(), 300);
        tank.processStereo (actual[0].data(), actual[1].data(), 300);
    };

    // Both restarts act on the same two objects in this order, so the new rate is also tried on
    // reverbs that have been reset and filled again.
    const std::vector<std::pair<const char*, std::function<void()>>> restarts {
        { "reset", [&] { reference.reset(); tank.reset(); } },
        { "a new rate", [&] { reference.setSampleRate (88200.0); tank.setSampleRate (88200.0); } },
    };
    for (const auto& [what, restart] : restarts)
    {
        for (int k = 0; k < 20; ++k)
            feed(); // the lines full, and wrapped at different points
        restart();
        // The 900 samples after the restart are compared block by block, so a line that only one
        // of the two had cleared would show here.
        for (int k = 0; k < 3; ++k)
        {
            feed();
            for (int c = 0; c < 2; ++c)
                EXPECT_LE (relativeDifference (expected[c], actual[c]), 1.0e-6) << what << " " << c;
        }
    }
}
