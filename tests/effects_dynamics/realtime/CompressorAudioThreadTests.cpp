#include "support/realtime/AllocationCounter.h"

#include "effects/dynamics/Compressor.h"
#include "services/CustomPlayHead.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <cmath>

// A steady stream through the whole effect neither allocates nor frees memory, in any routing,
// with every option on, and neither does the reset after a block with a value that is not a number.
TEST (CompressorAudioThread, SteadyStreamAndResetAllocateNothing)
{
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    EffectInstance<CompressorProcessor> comp;
    comp.setPlayHead (&playHead);
    auto set = [&comp] (int index, float value) {
        auto* p = comp.param (index);
        p->updateValue (p->convertTo0to1 (value), false, 0.0);
    };
    set (CompressorProcessor::lookaheadIndex, 3.0f);
    set (CompressorProcessor::autoReleaseIndex, 1.0f);
    set (CompressorProcessor::feedbackIndex, 1.0f);
    comp.param (CompressorProcessor::tanhIndex)->setEnabled (true);
    set (CompressorProcessor::tanhIndex, 50.0f);
    comp.prepareToPlay (48000.0, 256);
    testing_support::pumpMessages (30);

    juce::AudioBuffer<float> buffer (4, 256);
    juce::MidiBuffer midi;
    auto fill = [&buffer] (int block) {
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.6f * std::sin (0.01f * (float) (block * 256 + i) * (float) (ch + 1)));
    };

    // The very first blocks with the sidechain's four channels allocate nothing either.
    {
        set (CompressorProcessor::sidechainIndex, 1.0f);
        for (int b = 0; b < 2; ++b)
        {
            fill (b);
            comp.processBlock (buffer, midi); // the work buffers take the four-channel size
        }
        allocation_counter::Scope scope;
        for (int b = 0; b < 4; ++b)
        {
            fill (b);
            comp.processBlock (buffer, midi);
        }
        EXPECT_EQ (scope.finish(), 0u);
        EXPECT_EQ (comp.audioNode.inputRms.size(), buffer.getNumChannels()); // every channel metered
    }

    for (int mode = 0; mode < 4; ++mode)
        for (bool midSide : { false, true })
            for (bool sidechain : { false, true })
            {
                comp.compressorMode = mode;
                comp.useMidSideMode = midSide;
                comp.sideCompBy = 1;
                set (CompressorProcessor::sidechainIndex, sidechain ? 1.0f : 0.0f);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                for (int b = 0; b < 8; ++b) // settle sizes for this routing
                {
                    fill (b);
                    comp.processBlock (buffer, midi);
                }

                allocation_counter::Scope scope;
                for (int b = 0; b < 64; ++b)
                {
                    fill (b);
                    if (b == 10)
                        buffer.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
                    comp.processBlock (buffer, midi);
                }
                EXPECT_EQ (scope.finish(), 0u) << "mode " << mode << " mid/side " << midSide << " sidechain " << sidechain;
            }
}

// Moving the RMS window's length while the stream runs (shorter and longer, to either end of its
// range) changes the window on the audio thread without a new allocation.
TEST (CompressorAudioThread, WindowLengthChangesAllocateNothing)
{
    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    EffectInstance<CompressorProcessor> comp;
    comp.setPlayHead (&playHead);
    comp.prepareToPlay (48000.0, 256);
    testing_support::pumpMessages (30);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto run = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.02f * (float) (b * 256 + i)));
            comp.processBlock (buffer, midi);
        }
    };
    run (4);

    for (float window : { 10.0f, 1000.0f, 1.0f, 300.0f })
    {
        auto* p = comp.param (CompressorProcessor::windowIndex);
        p->updateValue (p->convertTo0to1 (window), false, 0.0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        allocation_counter::Scope scope;
        run (2);
        EXPECT_EQ (scope.finish(), 0u) << "window " << window;
        ASSERT_EQ (comp.windowSize, window) << "taken from the parameter at the start of a block";
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::isfinite (buffer.getSample (ch, 255)));
    }
}
