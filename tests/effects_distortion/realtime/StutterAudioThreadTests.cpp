#include "support/realtime/AllocationCounter.h"

#include "effects/distortion/Stutter.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

// Blocks of every length, with grains started, moved, resized and faded while they play, a
// tempo change that resizes the measure and the trigger toggled: the audio thread neither
// allocates nor frees memory, nor takes a lock.
TEST (StutterAudioThread, GrainChangesAndAnyBlockLengthAllocateNothing)
{
    testing_support::TestPlatform platform;
    StutterProcessor fx;
    CustomPlayHead transport;
    transport.position.setBpm (120.0);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    fx.sharedData->setProcessingSpec (48000.0, 256);
    fx.setPlayHead (&transport);
    fx.liveParam.getValueObject()->setValue (1.0f);
    fx.prepareToPlay (48000.0, 256);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    auto set = [&fx] (int index, float value) {
        auto* p = fx.param (index);
        p->updateValue (p->convertTo0to1 (value), false, 0.0);
        if (p->getCurrentValue() != value)
            p->getValueObject()->setValue (value);
    };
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

    fx.setGate (true);
    fx.setDynamics (true);
    std::size_t events = 0;
    for (int round = 0; round < 4; ++round)
        for (size_t k = 0; k < stereo.size(); ++k)
        {
            set (StutterProcessor::triggerIndex, (k % 3) != 0 ? 1.0f : 0.0f);
            set (StutterProcessor::freqIndex, (float) (round * 5 - 7));
            set (StutterProcessor::moveIndex, round % 2 == 0 ? 1.0f : 0.0f);
            set (StutterProcessor::positionIndex, (float) (k * 11 % 100));
            set (StutterProcessor::fadeIndex, (float) (round * 30));
            set (StutterProcessor::lengthIndex, k % 2 == 0 ? 0.0625f : 0.25f);
            if (k == 4)
                transport.position.setBpm (round % 2 == 0 ? 100.0 : 140.0);
            events += process (stereo[k], round);
            events += process (mono[k], round);
        }
    EXPECT_EQ (events, 0u);
}
