#pragma once

#include "support/realtime/AllocationCounter.h"

#include "framework/InternalPlugin.h"
#include "services/CustomPlayHead.h"
#include "support/MessageLoop.h"

#include <JuceHeader.h>

#include <cmath>
#include <functional>
#include <vector>

namespace realtime_test
{
/** An effect on a 120 bpm 4/4 transport at 48 kHz, prepared for blocks of 256 and fed blocks of
    every length a host may send (one sample, odd lengths, blocks longer than prepared), stereo
    and mono, of a sine whose phase moves with the round, while what the audio thread allocates,
    frees or locks is counted. The transport moves with the samples. */
struct TempoBlockRun
{
    explicit TempoBlockRun (InternalPlugin& effect) : fx (effect)
    {
        transport.position.setBpm (120.0);
        transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        fx.sharedData->setProcessingSpec (48000.0, 256);
        fx.setPlayHead (&transport);
        for (int n : { 256, 1, 255, 3, 512, 2048, 17, 256, 1000 })
        {
            stereo.emplace_back (2, n);
            mono.emplace_back (1, n);
        }
    }

    /** Prepares the effect and lets the messages it posts while preparing arrive. */
    void prepare()
    {
        fx.prepareToPlay (48000.0, 256);
        testing_support::pumpMessages (20);
    }

    /** Fills one block for the round and runs it; blocks longer than prepared go straight to the
        effect's own processing, as the wrapper that splits them would send them. Returns the
        allocations, frees and locks counted. */
    std::size_t process (juce::AudioBuffer<float>& b, int round)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, 0.6f * std::sin (0.01f * (float) (round * 97 + i) * (float) (c + 1)));
        transport.position.setPpqPosition (ppq);
        ppq += b.getNumSamples() / 24000.0;
        allocation_counter::begin (true);
        if (b.getNumSamples() <= 512)
            fx.processBlock (b, midi);
        else
            fx.processBlock_internal (b, midi);
        return allocation_counter::end();
    }

    /** Runs every length, stereo then mono, for each round, calling change (round, k) before the
        k-th length; returns what was counted. */
    std::size_t runRounds (int rounds, const std::function<void (int, int)>& change)
    {
        std::size_t events = 0;
        for (int round = 0; round < rounds; ++round)
            for (int k = 0; k < (int) stereo.size(); ++k)
            {
                change (round, k);
                events += process (stereo[(size_t) k], round);
                events += process (mono[(size_t) k], round);
            }
        return events;
    }

    InternalPlugin& fx;
    CustomPlayHead transport;
    std::vector<juce::AudioBuffer<float>> stereo, mono;
    juce::MidiBuffer midi;
    double ppq = 0.0;
};
} // namespace realtime_test
