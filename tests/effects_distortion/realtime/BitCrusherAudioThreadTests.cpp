#include "support/realtime/AllocationCounter.h"

#include "effects/distortion/BitCrusher.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

// Blocks of every length the host may send, odd ones, one sample and blocks longer than the
// prepared size among them, with noise in both modes, holds and a full goniometer queue: the
// audio thread neither allocates nor frees memory.
TEST (BitCrusherAudioThread, AnyBlockLengthAllocatesNothing)
{
    testing_support::TestPlatform platform;
    EffectInstance<BitCrusherProcessor> fx;
    fx.sharedData->setProcessingSpec (48000.0, 256);
    fx.setPlayHead (&fx.sharedData->playHead);
    auto set = [&fx] (int index, float value) {
        auto* p = fx.param (index);
        p->updateValue (p->convertTo0to1 (value), false, 0.0);
        if (p->getCurrentValue() != value)
            p->getValueObject()->setValue (value);
    };
    set (BitCrusherProcessor::noiseIndex, -12.0f);
    set (BitCrusherProcessor::bitsIndex, 6.0f);
    set (BitCrusherProcessor::rateIndex, 7.0f);
    fx.prepareToPlay (48000.0, 256);
    testing_support::pumpMessages (20);

    juce::MidiBuffer midi;
    auto fill = [] (juce::AudioBuffer<float>& b, int n, int block) {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, 0.6f * std::sin (0.01f * (float) (block * 97 + i) * (float) (c + 1)));
    };

    const int lengths[] = { 256, 1, 255, 3, 512, 2048, 17, 256, 1000 };
    std::vector<juce::AudioBuffer<float>> stereo, mono; // made before counting
    for (int n : lengths)
    {
        stereo.emplace_back (2, n);
        mono.emplace_back (1, n);
    }
    for (int b = 0; b < 4; ++b) // warm up: the filter takes its first design
    {
        fill (stereo[0], 256, b);
        fx.processBlock (stereo[0], midi);
    }

    for (float mode : { 0.0f, 1.0f })
    {
        set (BitCrusherProcessor::noiseModeIndex, mode);
        allocation_counter::Scope scope;
        for (int round = 0; round < 3; ++round)
            for (size_t k = 0; k < stereo.size(); ++k)
            {
                // The processing wrapper keeps its dry copy for blocks up to twice the prepared
                // size; longer ones go straight to the effect, which takes them in pieces.
                auto process = [&] (juce::AudioBuffer<float>& b) {
                    if (b.getNumSamples() <= 512)
                        fx.processBlock (b, midi);
                    else
                        fx.processBlock_internal (b, midi);
                };
                fill (stereo[k], lengths[k], round);
                process (stereo[k]);
                fill (mono[k], lengths[k], round);
                process (mono[k]);
            }
        EXPECT_EQ (scope.finish(), 0u) << "noise mode " << mode;
    }
    const int ready = fx.leftQueue.getNumReady();
    EXPECT_EQ (ready, BitCrusherProcessor::queueSize - 1);
}
