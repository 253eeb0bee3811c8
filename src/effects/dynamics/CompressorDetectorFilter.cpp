/*
 * Runs a two-channel low-pass over the detector signal in place and reports its response for
 * drawing. parametersChanged turns the controls into a target frequency and Q, and process
 * redesigns the filter when either differs from what it last applied. prepare must run first, as
 * it supplies the sample rate. The enabled parameter is not consulted here: process filters
 * whenever it is called.
 */
#include "effects/dynamics/CompressorDetectorFilter.h"

#include <cmath>

namespace
{
// The mel-scaled 20 Hz .. 20 kHz range of the frequency controls.
float melFrom0to1 (float, float, float p) { return 700.0f * (std::pow (10.0f, (p * 3785.165f + 31.748415f) / 2595.0f) - 1.0f); }
float melTo0to1 (float, float, float v) { return 2595.0f * std::log10 (1.0f + v / 700.0f) / 3816.9136f; }

juce::NormalisableRange<float> melRange() { return { 20.0f, 20000.0f, melFrom0to1, melTo0to1 }; }

// At 44100 Hz a change of settings glides over about 23 ms.
constexpr int transitionSamples = 1024;
}

CompressorDetectorFilter::CompressorDetectorFilter()
    : enabledParam ("intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f)),
      freqParam ("Freq", melRange()),
      resParam ("Res", juce::NormalisableRange<float> (0.1f, 2.0f))
{
    enabledParam.setName ("Enabled");
    enabledParam.midiMode = 1;
    enabledParam.updateValue (1.0f, true, 0.0);

    freqParam.setUnits ("Hz");
    freqParam.valueObject->getDefaultProps().defaultValue = 0.5f;
    freqParam.updateValue (freqParam.convertTo0to1 (8000.1f), true, 0.0);

    resParam.valueObject->getDefaultProps().defaultValue = 0.5f;
    resParam.updateValue (resParam.convertTo0to1 (1.0f), true, 0.0);

    filter.reset (Dsp::RBJ::createSmoothed (Dsp::RBJ::lowPass, 2, transitionSamples));
    frequency = (double) freqParam.valueObject->getValue();
    q = juce::jlimit (0.05, 15.0, (double) resParam.valueObject->getValue());
}

CompressorDetectorFilter::~CompressorDetectorFilter() = default;

// The two targets are stored separately, so a block may see the new frequency with the old Q; the
// next block's comparison catches up.
void CompressorDetectorFilter::parametersChanged()
{
    frequency = (double) freqParam.valueObject->getValue();
    // The resonance control maps its normalised position onto Q = 2^(8v - 4) (1/16 .. 16).
    q = std::pow (2.0, 8.0 * (double) resParam.getValue() - 4.0);
}

void CompressorDetectorFilter::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Real targets are positive, so -1 matches neither and the next block must redesign for the
    // new sample rate.
    appliedFrequency = appliedQ = -1.0;
    filter->setParam (0, sampleRate);
    filter->doSetParams();
    filter->reset();
}

void CompressorDetectorFilter::reset()
{
    filter->reset();
}

void CompressorDetectorFilter::process (juce::AudioBuffer<float>& buffer)
{
    const double f = frequency.load(), quality = q.load();
    if (f != appliedFrequency || quality != appliedQ)
    {
        auto& p = filter->params();
        p[0] = sampleRate;
        p[1] = Dsp::limitFrequency (sampleRate, f > 0.0 ? f : 20.0);
        p[2] = juce::jlimit (0.05, 16.0, quality);
        filter->doSetParams();
        // Remembers the requested values, not the limited ones; otherwise a limited frequency
        // would look changed in every block.
        appliedFrequency = f;
        appliedQ = quality;
    }

    // Checked after the redesign, so mono or empty blocks still take up new settings but pass
    // unfiltered.
    if (buffer.getNumChannels() < 2 || buffer.getNumSamples() == 0)
        return;
    float* channels[2] { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    filter->process (buffer.getNumSamples(), channels);
}

double CompressorDetectorFilter::getMagnitudeAt (double hz) const
{
    // A throwaway design leaves the running filter's state alone and shows the target settings,
    // not the glide towards them.
    std::unique_ptr<Dsp::Filter> design (Dsp::RBJ::createPlain (Dsp::RBJ::lowPass, 1));
    auto& p = design->params();
    p[0] = sampleRate;
    p[1] = Dsp::limitFrequency (sampleRate, frequency.load());
    p[2] = juce::jlimit (0.05, 16.0, q.load());
    design->doSetParams();
    return std::abs (design->response (hz / sampleRate));
}
