#pragma once

#include "framework/InternalPlugin.h"
#include "params/MidiParam.h"

#include <JuceHeader.h>

#include <cmath>
#include <functional>
#include <vector>

namespace modulation_test
{
/** Sets a parameter to a value in its own units, as the host would (normalised, no host call). */
inline void set (MidiParam& p, float valueInUnits)
{
    p.updateValue (p.convertTo0to1 (valueInUnits), false, 0.0);
    if (std::abs (p.getCurrentValue() - valueInUnits) > 1e-4f * (1.0f + std::abs (valueInUnits)))
        p.getValueObject()->setValue (valueInUnits);
}

/** Leaves the beat block: the rate is read in Hz from then on. */
inline void rateInHz (MidiParam& rate, float hz)
{
    // Leaving the beat block restores the unquantised block's units, which entering it
    // overwrote with "meas": they are given again here.
    rate.getValueObject()->setBeatQuant (BeatQuantizations::none);
    rate.getValueObject()->setUnits ("Hz");
    set (rate, hz);
}

/** Runs `seconds` of input through the effect's whole processing in blocks of `block`
    samples; input(c, i) gives sample i of channel c; returns the output. */
inline juce::AudioBuffer<float> runSignal (InternalPlugin& fx, int channels, double rate, double seconds, int block,
                                           const std::function<float (int, int)>& input)
{
    const int total = (int) (seconds * rate);
    juce::AudioBuffer<float> out (channels, total);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (channels, block);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = juce::jmin (block, total - pos);
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                view.setSample (c, i, input (c, pos + i));
        fx.processBlock (view, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, pos, view, c, 0, n);
    }
    return out;
}

/** The amplitude of the component at hz in x[from .. from + n) (a single-bin DFT, Hann
    window, scaled so that a sine of amplitude a gives a). */
inline double toneAmplitude (const float* x, int n, double rate, double hz)
{
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
        const double a = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += w * x[i] * std::cos (a);
        im += w * x[i] * std::sin (a);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

/** The delay (in samples, fractional) by which y follows x around sample i, from the best
    match over lags minLag .. maxLag, refined by a parabola through the three best errors. */
inline double delayAt (const float* x, const float* y, int i, int window, int maxLag, int minLag = 0)
{
    double best = 1e300;
    int bestLag = minLag;
    std::vector<double> err ((size_t) maxLag + 1);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double e = 0.0;
        for (int k = 0; k < window; ++k)
        {
            const double d = (double) y[i + k] - (double) x[i + k - lag];
            e += d * d;
        }
        err[(size_t) lag] = e;
        if (e < best)
        {
            best = e;
            bestLag = lag;
        }
    }
    if (bestLag == minLag || bestLag == maxLag)
        return bestLag;
    const double a = err[(size_t) bestLag - 1], b = err[(size_t) bestLag], c = err[(size_t) bestLag + 1];
    const double denom = a - 2.0 * b + c;
    return denom > 0.0 ? bestLag + 0.5 * (a - c) / denom : bestLag;
}

/** Deterministic white noise in -1 .. 1; each channel its own sequence. */
inline float noise (int i, int channel = 0)
{
    juce::uint32 x = (juce::uint32) (i + 977 * channel) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (float) (x & 0xffff) / 32768.0f - 1.0f;
}

/** The delay in samples by which channel `channel` of w follows the noise of channel
    `noiseChannel`, every `every` samples from `from` on, over lags minLag .. maxLag. A window
    of noise now and then matches a wrong lag by chance: a point far from both of its neighbours
    takes their mean. */
inline std::vector<double> delayTrack (const juce::AudioBuffer<float>& w, int channel, int noiseChannel, int from, int every,
                                       int minLag, int maxLag)
{
    std::vector<float> x ((size_t) w.getNumSamples());
    for (int i = 0; i < (int) x.size(); ++i)
        x[(size_t) i] = noise (i, noiseChannel);
    std::vector<double> d;
    for (int i = from; i + 128 < w.getNumSamples(); i += every)
        d.push_back (delayAt (x.data(), w.getReadPointer (channel), i, 128, maxLag, minLag));
    for (size_t k = 1; k + 1 < d.size(); ++k)
        if (std::abs (d[k] - d[k - 1]) > 8.0 && std::abs (d[k] - d[k + 1]) > 8.0)
            d[k] = 0.5 * (d[k - 1] + d[k + 1]);
    return d;
}
} // namespace modulation_test
