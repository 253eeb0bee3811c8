#include "effects/dynamics/CompressorDetectorFilter.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
float sineRmsThrough (CompressorDetectorFilter& f, float hz, double rate)
{
    juce::AudioBuffer<float> b (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            b.setSample (ch, i, std::sin (juce::MathConstants<float>::twoPi * hz * (float) i / (float) rate));
    f.reset();
    f.process (b);
    double s = 0;
    for (int i = 2400; i < 4800; ++i)
        s += b.getSample (0, i) * b.getSample (0, i);
    return (float) std::sqrt (s / 2400) * std::sqrt (2.0f);
}
} // namespace

TEST (CompressorDetectorFilter, LowPassAtItsFrequencyWithTheResonanceMapping)
{
    CompressorDetectorFilter f;
    EXPECT_EQ (f.enabledParam.getName (100), "Enabled");
    EXPECT_FLOAT_EQ (f.enabledParam.getValue(), 1.0f);
    // About 8 kHz: 8000.1 Hz set as a normalised position on the mel range, which is not exact.
    EXPECT_NEAR (f.freqParam.getCurrentValue(), 8063.0f, 100.0f);
    EXPECT_NEAR (f.getQ(), 1.0, 1.0e-6);

    f.prepare (48000.0, 512);
    EXPECT_NEAR (sineRmsThrough (f, 200.0f, 48000.0), 1.0f, 0.02f);
    EXPECT_LT (sineRmsThrough (f, 20000.0f, 48000.0), 0.3f);

    // Moving the frequency down to 500 Hz takes effect at the next block.
    f.freqParam.updateValue (f.freqParam.convertTo0to1 (500.0f), false, 0.0);
    f.parametersChanged();
    EXPECT_LT (sineRmsThrough (f, 5000.0f, 48000.0), 0.05f);

    // After a resonance change the Q is 2^(8v - 4) of the normalised value.
    f.resParam.updateValue (1.0f, false, 0.0);
    f.parametersChanged();
    EXPECT_NEAR (f.getQ(), 16.0, 1.0e-6);
    EXPECT_GT (f.getMagnitudeAt (f.getFrequency()), 10.0);
}
