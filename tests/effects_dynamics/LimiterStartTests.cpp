#include "effects/dynamics/Limiter.h"
#include "services/MySharedData.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

// After prepareToPlay a limiter's output depends on its settings and its input, not on what the
// instance went through before: the rate it was prepared at, audio it processed, or the rate the
// shared settings held when it was made.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Half a second of noise stepping from -20 to 0 dBFS half way, through the limiter (prepared
    at 48 kHz first); the left channel of the output. */
std::vector<float> startOf (LimiterProcessor& limiter)
{
    limiter.setPlayHead (&limiter.sharedData->playHead);
    limiter.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random noise (7);
    std::vector<float> out;
    for (int k = 0; k < 48; ++k)
    {
        const float a = k < 24 ? 0.1f : 1.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (c, i, a * (noise.nextFloat() * 2.0f - 1.0f));
        limiter.processBlock (b, midi);
        for (int i = 0; i < blockSize; ++i)
            out.push_back (b.getSample (0, i));
    }
    return out;
}

/** Twenty blocks of a loud low sine, prepared at the given rate. */
void runLoudAudio (LimiterProcessor& limiter, double atRate)
{
    limiter.setPlayHead (&limiter.sharedData->playHead);
    limiter.prepareToPlay (atRate, blockSize);
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    for (int k = 0; k < 20; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (c, i, 2.0f * (float) std::sin (0.05 * (k * blockSize + i)));
        limiter.processBlock (b, midi);
    }
}

struct Past
{
    const char* name;
    double sharedRateWhenMade;
    std::function<void (LimiterProcessor&)> before;
};
} // namespace

TEST (LimiterStart, OutputAfterPreparingDoesNotDependOnTheInstancesPast)
{
    testing_support::TestPlatform platform;
    const Past pasts[] = {
        { "prepared at 96 kHz before", rate, [] (LimiterProcessor& l) { l.prepareToPlay (96000.0, blockSize); } },
        { "ran loud audio at 48 kHz before", rate, [] (LimiterProcessor& l) { runLoudAudio (l, rate); } },
        { "ran loud audio at 22.05 kHz before", rate, [] (LimiterProcessor& l) { runLoudAudio (l, 22050.0); } },
        { "made while the shared rate was 44.1 kHz", 44100.0, nullptr },
        { "made while the shared rate was 16 kHz, then ran audio", 16000.0, [] (LimiterProcessor& l) { runLoudAudio (l, rate); } },
    };

    // The reference: a new instance, made while the shared settings held the rate it runs at.
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setProcessingSpec (rate, blockSize);
    auto fresh = std::make_unique<EffectInstance<LimiterProcessor>>();
    const auto expected = startOf (*fresh);
    float peak = 0.0f;
    for (float v : expected)
        peak = juce::jmax (peak, std::abs (v));
    ASSERT_GT (peak, 0.1f);

    for (const auto& past : pasts)
    {
        SCOPED_TRACE (past.name);
        shared->setProcessingSpec (past.sharedRateWhenMade, blockSize);
        auto limiter = std::make_unique<EffectInstance<LimiterProcessor>>();
        shared->setProcessingSpec (rate, blockSize);
        if (past.before)
            past.before (*limiter);

        const auto got = startOf (*limiter);
        ASSERT_EQ (got.size(), expected.size());
        float worst = 0.0f;
        int worstAt = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs (got[i] - expected[i]) > worst)
                worst = std::abs (got[i] - expected[i]), worstAt = (int) i;
        // The detector equalisers glide to their design at the prepared rate over their first
        // 1024 samples from the one they were made or last prepared with; that leaves
        // differences far below -80 dB of the peak. A detector or a gain ramp carried over
        // from before shows as differences of several dB.
        EXPECT_LT (worst, 1.0e-4f * peak) << "largest difference " << juce::Decibels::gainToDecibels (worst / peak, -300.0f)
                                          << " dB of the peak at sample " << worstAt;
    }
}
