#include "support/realtime/AllocationCounter.h"
#include "ChainFixture.h"

#include "shell/NativePlugins.h"

using namespace chain_test;

// Running a slot's plug-in on the audio thread neither allocates nor frees memory, for an
// external plug-in and for an internal effect, at any block length up to the prepared size.
class SlotAudioThread : public ChainTest
{
};

TEST_F (SlotAudioThread, RunningSlotsAllocatesNothing)
{
    NativeEffectBridge::install (previousBridge); // the framework's own Gain effect
    data().setProcessingSpec (48000.0, 512);

    EffectsHost host;
    host.addEffect();
    auto external = addFake ("steady", plainScript (4));
    host.getSlot (0)->loadPlugin (external, true);
    juce::PluginDescription gain;
    for (auto& e : NativePlugins::entries())
        if (e.type == 40)
            gain = NativePlugins::describe (e);
    host.getSlot (1)->loadPlugin (gain, true);
    deliver();
    ASSERT_NE (host.getSlot (0)->effect->getPlugin(), nullptr);
    ASSERT_NE (host.getSlot (1)->effect->getPlugin(), nullptr);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto run = [&] (int n) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, 0.1f * (float) std::sin (0.01 * i));
        for (int s = 0; s < host.getNumSlots(); ++s)
            if (auto* slot = host.getSlot (s))
                slot->effect->processSlot (buffer, n, midi);
    };
    run (512); // first blocks may set things up
    deliver();

    const int lengths[] = { 512, 1, 100, 511, 64, 512, 3 };
    allocation_counter::Scope scope;
    for (int n : lengths)
        run (n);
    EXPECT_EQ (scope.finish(), 0u);

    // Only a block longer than the prepared size makes the slot's buffer grow (once).
    juce::AudioBuffer<float> longBlock (2, 1024);
    longBlock.clear();
    allocation_counter::Scope growing;
    host.getSlot (0)->effect->processSlot (longBlock, 1024, midi);
    if (allocation_counter::active())
        EXPECT_GT (growing.finish(), 0u);
    allocation_counter::Scope grown;
    host.getSlot (0)->effect->processSlot (longBlock, 1024, midi);
    EXPECT_EQ (grown.finish(), 0u);
}
