#pragma once

#include "effects/distortion/Stutter.h"
#include "services/CustomPlayHead.h"
#include "support/TestPlatform.h"

#include <JuceHeader.h>

#include <cmath>
#include <functional>

namespace stutter_test
{
/** Sets a parameter to a value in its own units, as the host would. */
inline void set (MidiParam& p, float valueInUnits)
{
    p.updateValue (p.convertTo0to1 (valueInUnits), false, 0.0);
    if (p.getCurrentValue() != valueInUnits) // the normalised round trip is a hair off
        p.getValueObject()->setValue (valueInUnits);
}

/** The test signals: uniform noise that depends only on the channel and the sample, or two
    tones a channel over a shared third. */
enum class Signal
{
    noise,
    tones
};

/** Sample i of a channel of the signal at the given rate. */
inline float signalSample (Signal s, int channel, int i, double rate)
{
    if (s == Signal::tones)
    {
        const double t = (double) i / rate;
        return (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (channel == 0 ? 220.0 : 331.0) * t)
                        + 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 1870.0 * t + channel));
    }
    juce::uint32 x = (juce::uint32) i * 2654435761u + (juce::uint32) channel * 40503u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return 0.7f * ((float) (x & 0xffffff) / (float) 0x800000 - 1.0f);
}

/** An effect on a transport at 120 bpm in 4/4 at 48 kHz (a measure of 96000 samples) that
    plays from quarter note 0, fed in blocks whose position the transport follows. */
struct TransportRun
{
    explicit TransportRun (InternalPlugin& effect, int blockSize = 480) : fx (effect), block (blockSize)
    {
        transport.position.setBpm (120.0);
        transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        transport.position.setPpqPosition (0.0);
        transport.position.setIsPlaying (true);
        fx.sharedData->setProcessingSpec (rate, block);
        fx.setPlayHead (&transport);
        fx.prepareToPlay (rate, block);
    }

    /** Runs samples now .. now + n - 1 of input(channel, absolute sample) through the effect and
        returns them; the transport moves with the samples. */
    juce::AudioBuffer<float> run (int n, const std::function<float (int, int)>& input, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, n), b (channels, block);
        juce::MidiBuffer midi;
        for (int done = 0; done < n; done += block)
        {
            const int len = juce::jmin (block, n - done);
            juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), channels, len);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < len; ++i)
                    view.setSample (c, i, input (c, now + i));
            transport.position.setPpqPosition (now / rate * bpm / 60.0);
            fx.processBlock (view, midi);
            for (int c = 0; c < channels; ++c)
                out.copyFrom (c, done, view, c, 0, len);
            now += len;
        }
        return out;
    }

    static constexpr double rate = 48000.0, bpm = 120.0;
    static constexpr int measure = 96000;
    InternalPlugin& fx;
    int block;
    int now = 0;
    CustomPlayHead transport;
};

/** The input that tells where in the measure it was recorded: sample i is (i mod M) / M. */
inline float measureRamp (int, int i)
{
    return (float) (i % TransportRun::measure) / (float) TransportRun::measure;
}

/** Crossings of zero in x[from .. from + n). */
inline int zeroCrossings (const float* x, int from, int n)
{
    int count = 0;
    for (int i = from + 1; i < from + n; ++i)
        count += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    return count;
}
} // namespace stutter_test
