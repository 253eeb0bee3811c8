// An LFO saved and loaded on the message side while its blocks run on an audio thread: a save
// reads the parameters, the scene handed over and the generator's atomics, never a field the
// blocks write; a loaded scene reaches the blocks whole.
#include "dsp/WaveGenProcessor.h"
#include "framework/EffectInstance.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (WaveGenStress, SavesAndLoadsWhileBlocksRunAndMovesArrive)
{
    testing_support::TestPlatform platform;
    EffectInstance<WaveGenProcessor> lfo;
    lfo.sharedData->setProcessingSpec (48000.0, 256);
    lfo.setPlayHead (&lfo.sharedData->playHead);
    lfo.prepareToPlay (48000.0, 256);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! done)
        {
            lfo.processBlock (buffer, midi);
            ++blocks;
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();

    juce::Random random (3);
    juce::ValueTree state ("state");
    for (int round = 0; round < 300; ++round)
    {
        for (int index = 2; index <= 6; ++index)
            lfo.getControlParameter (index)->setValueNotifyingHost (random.nextFloat());
        state = juce::ValueTree ("state");
        lfo.saveScene (state);
        if (round % 7 == 0)
            lfo.loadScene (state);
        // Some blocks between rounds, so that the moves are taken while the next ones arrive.
        const int until = blocks.load() + 2;
        while (blocks.load() < until)
            std::this_thread::yield();
    }
    done = true;
    audio.join();

    // The last save is what the generator runs once it has taken what waited.
    lfo.processInternal (256);
    const auto saved = WaveGenerator::Scene::read (state.getChildWithName ("WaveGenProcessor"), {});
    const auto running = lfo.waveGenerator.getScene();
    EXPECT_EQ (running.skew, saved.skew);
    EXPECT_EQ (running.phaseTarget, saved.phaseTarget);
    EXPECT_EQ (running.blepOvertoneDepth, saved.blepOvertoneDepth);
    EXPECT_EQ (running.masterPitchOffset, saved.masterPitchOffset);
}
