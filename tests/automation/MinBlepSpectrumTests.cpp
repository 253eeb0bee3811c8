#include "params/WaveGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

// A saw and a square generated sample by sample alias: their harmonics above half the sample
// rate fold back between the true harmonics. With a minimum-phase band-limited step queued at
// each jump the folded components must fall well below those of the naive waveform.
namespace
{
constexpr int fftOrder = 14;
constexpr int fftSize = 1 << fftOrder;
constexpr double sampleRate = 48000.0;
constexpr int fundamentalBin = 437; // odd: the folded harmonics never land on true ones

std::vector<float> render (int waveType, bool corrected)
{
    WaveGenerator gen;
    gen.setSampleRate (sampleRate);
    gen.setWaveType (waveType);

    const double frequency = fundamentalBin * sampleRate / fftSize;
    const float delta = (float) (juce::MathConstants<double>::twoPi * frequency / sampleRate);
    gen.setAngleDelta (delta);
    gen.angle = 0.0f;
    gen.minBlep.bandwidth = juce::jlimit (0.001f, 1.0f, (float) (2.0 * frequency / sampleRate) * gen.blepOvertoneDepth);

    // Two periods of the analysis length: the first lets the corrections settle.
    constexpr int blockSize = 256;
    std::vector<float> out;
    out.reserve (2 * fftSize);
    std::vector<float> block (blockSize);
    const float pi = juce::MathConstants<float>::pi;

    while ((int) out.size() < 2 * fftSize)
    {
        for (int j = 0; j < blockSize; ++j)
        {
            block[(size_t) j] = gen.getValueAt (gen.angle);
            const float next = gen.angle + delta;

            // The waveform jumps where the phase crosses pi (saws and square) or wraps at 2 pi
            // (square): queue the jump at its fractional position between sample j and j + 1.
            auto queueJump = [&] (float edge, float before, float after) {
                if (gen.angle < edge && next >= edge)
                {
                    const float position = (float) j + (edge - gen.angle) / delta;
                    if (corrected)
                        gen.minBlep.addBlep ({ -position, 0.0f, before - after, 0.0f });
                }
            };
            if (waveType == WaveGenerator::risingSaw)
                queueJump (pi, 1.0f, -1.0f);
            if (waveType == WaveGenerator::square)
            {
                queueJump (pi, 1.0f, -1.0f);
                queueJump (2 * pi, -1.0f, 1.0f);
            }
            gen.angle = next >= 2 * pi ? next - 2 * pi : next;
        }
        gen.minBlep.processBlock (block.data(), blockSize);
        out.insert (out.end(), block.begin(), block.end());
    }
    return { out.end() - fftSize, out.end() };
}

struct Levels
{
    double worstAliasDb; // relative to the fundamental
    double fundamental;
};

// The signal is periodic in the analysis length, so a rectangular window leaks nothing.
Levels measure (const std::vector<float>& signal, double upToHz)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> data (2 * fftSize, 0.0f);
    std::copy (signal.begin(), signal.end(), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());

    std::set<int> harmonics;
    for (int h = fundamentalBin; h < fftSize / 2; h += fundamentalBin)
        harmonics.insert (h);

    const double fundamental = data[fundamentalBin];
    double worst = 0.0;
    const int lastBin = (int) (upToHz / sampleRate * fftSize);
    for (int k = 1; k <= lastBin; ++k)
        if (harmonics.count (k) == 0)
            worst = std::max (worst, (double) data[(size_t) k]);

    return { 20.0 * std::log10 (std::max (worst, 1.0e-12) / fundamental), fundamental };
}
} // namespace

TEST (MinBlepSpectrum, CorrectedStepsAliasFarLessThanNaiveOnes)
{
    struct Case
    {
        int type;
        const char* name;
    };
    for (auto c : { Case { WaveGenerator::risingSaw, "saw" }, Case { WaveGenerator::square, "square" } })
    {
        const auto naive = measure (render (c.type, false), 16000.0);
        const auto corrected = measure (render (c.type, true), 16000.0);
        const auto correctedAudible = measure (render (c.type, true), 8000.0);

        std::cout << c.name << ": naive alias " << naive.worstAliasDb << " dB, corrected "
                  << corrected.worstAliasDb << " dB (below 16 kHz), " << correctedAudible.worstAliasDb
                  << " dB (below 8 kHz)\n";

        // The fundamental keeps its level within the short table's passband ripple.
        EXPECT_NEAR (20.0 * std::log10 (corrected.fundamental / naive.fundamental), 0.0, 1.5) << c.name;
        EXPECT_GT (naive.worstAliasDb, -40.0) << c.name;
        EXPECT_LT (corrected.worstAliasDb, -60.0) << c.name;
        EXPECT_LT (correctedAudible.worstAliasDb, -60.0) << c.name;
        EXPECT_LT (corrected.worstAliasDb, naive.worstAliasDb - 30.0) << c.name;
    }
}
