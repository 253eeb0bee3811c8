#pragma once

#include "framework/InternalPlugin.h"

#include <JuceHeader.h>

#include <cmath>
#include <complex>
#include <vector>

namespace eq_test
{
/** The left channel's impulse response of a prepared equaliser, run in blocks of `block`, after
    `settle` silent blocks have let its gain ramps settle and cleared its sections. */
inline std::vector<float> impulseResponseOf (InternalPlugin& eq, int block = 512, int length = 32768, int settle = 40)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < settle; ++i)
    {
        buffer.clear();
        eq.processBlock_internal (buffer, midi);
    }
    std::vector<float> response ((size_t) length, 0.0f);
    for (int start = 0; start < length; start += block)
    {
        buffer.clear();
        if (start == 0)
            buffer.setSample (0, 0, 1.0f);
        eq.processBlock_internal (buffer, midi);
        for (int i = 0; i < block && start + i < length; ++i)
            response[(size_t) (start + i)] = buffer.getSample (0, i);
    }
    return response;
}

/** The magnitude in dB at hz of an impulse response taken at a sample rate. */
inline double decibelsAt (const std::vector<float>& response, double hz, double rate)
{
    std::complex<double> sum;
    const double w = juce::MathConstants<double>::twoPi * hz / rate;
    for (size_t i = 0; i < response.size(); ++i)
        sum += (double) response[i] * std::polar (1.0, -w * (double) i);
    return 20.0 * std::log10 (std::abs (sum));
}
} // namespace eq_test
