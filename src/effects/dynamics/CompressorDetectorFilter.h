#pragma once

#include <JuceHeader.h>

#include "dsp/filterdesign/RBJFilters.h"
#include "params/MidiParam.h"

#include <atomic>
#include <memory>

/** The equaliser in the compressor's detector path: a resonant cookbook low-pass with its own
    switch, frequency and resonance parameters, which the compressor exposes as linked copies.

    Frequency and resonance changes arrive on any thread as plain values; the audio thread
    applies them to the filter at the start of its next block, so the filter itself is only
    ever touched by one thread at a time. */
class CompressorDetectorFilter
{
public:
    CompressorDetectorFilter();
    ~CompressorDetectorFilter();

    /** "intPlugEnabled" (shown "Enabled"), value 1. */
    MidiParam enabledParam;
    /** "Freq": 20..20000 Hz on the mel range. */
    MidiParam freqParam;
    /** "Res": 0.1..2, the filter's Q is 2^(8v - 4) of its normalised value. */
    MidiParam resParam;

    void prepare (double sampleRate, int blockSize);
    /** Filters two channels in place (audio thread). */
    void process (juce::AudioBuffer<float>& buffer);
    /** Clears the filter's memory (audio thread). */
    void reset();

    /** Takes the current Freq and Res values; the filter follows at its next block. */
    void parametersChanged();

    double getFrequency() const { return frequency.load(); }
    double getQ() const { return q.load(); }

    /** The filter's magnitude at a frequency, for displays (message thread). */
    double getMagnitudeAt (double hz) const;

private:
    std::unique_ptr<Dsp::Filter> filter;
    std::atomic<double> frequency { 8000.0 }, q { 1.0 };
    double appliedFrequency = -1.0, appliedQ = -1.0;
    double sampleRate = 44100.0;
    std::atomic<bool> resetPending { false };

    JUCE_DECLARE_NON_COPYABLE (CompressorDetectorFilter)
};
