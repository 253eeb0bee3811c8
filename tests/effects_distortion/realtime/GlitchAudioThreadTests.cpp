#include "support/realtime/AllocationCounter.h"

#include "effects/distortion/Glitch.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

// Blocks of every length with repeats firing on every step, reversed and transposed, the
// filter in and out of the path and a tempo change that resizes the recording: the audio
// thread neither allocates nor frees memory, nor takes a lock.
TEST (GlitchAudioThread, RepeatsAndAnyBlockLengthAllocateNothing)
{
    testing_support::TestPlatform platform;
    GlitchProcessor fx;
    CustomPlayHead transport;
    transport.position.setBpm (120.0);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    fx.sharedData->setProcessingSpec (48000.0, 256);
    fx.setPlayHead (&transport);
    fx.prepareToPlay (48000.0, 256);
    for (int q = 0; q < 16; ++q)
        fx.sequencer.setChance (q, 0.8f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    auto set = [&fx] (int index, float value) {
        auto* p = fx.param (index);
        p->updateValue (p->convertTo0to1 (value), false, 0.0);
        if (p->getCurrentValue() != value)
            p->getValueObject()->setValue (value);
    };
    set (GlitchProcessor::reverseIndex, 50.0f);
    set (GlitchProcessor::pitchChanceIndex, 50.0f);
    set (GlitchProcessor::pitchShiftIndex, 7.0f);
    set (GlitchProcessor::lengthIndex, 0.125f);

    const int lengths[] = { 256, 1, 255, 3, 512, 2048, 17, 256, 1000 };
    std::vector<juce::AudioBuffer<float>> stereo, mono;
    for (int n : lengths)
    {
        stereo.emplace_back (2, n);
        mono.emplace_back (1, n);
    }
    juce::MidiBuffer midi;
    double ppq = 0.0;
    auto process = [&] (juce::AudioBuffer<float>& b, int round) {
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
    };
    for (int b = 0; b < 4; ++b) // warm up: the filter takes its first design
        process (stereo[0], b);

    std::size_t events = 0;
    for (int round = 0; round < 6; ++round)
        for (size_t k = 0; k < stereo.size(); ++k)
        {
            set (GlitchProcessor::filterEnabledIndex, round % 2 == 0 ? 1.0f : 0.0f);
            set (GlitchProcessor::filterMixIndex, round % 3 == 0 ? 100.0f : 40.0f);
            if (k == 4)
                transport.position.setBpm (round % 2 == 0 ? 100.0 : 140.0);
            events += process (stereo[k], round);
            events += process (mono[k], round);
        }
    EXPECT_EQ (events, 0u);
}
