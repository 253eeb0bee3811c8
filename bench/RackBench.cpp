#include "BenchSignal.h"
#include "framework/EffectInstance.h"
#include "shell/EffectHost.h"
#include "shell/PluginEffects.h"
#include "shell/XYPad.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>
#include <cmath>

// CPU for one second of 48 kHz stereo through the whole rack (processing wrapper, input gain,
// chain, master mix, output stage), in blocks of 64 or 512 samples: with the chain the rack
// starts with (argument 1) and with every slot empty (argument 0).
static void BM_RackOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000;
    const int block = (int) state.range (0);
    const bool defaultChain = state.range (1) != 0;

    EffectInstance<BrimvaleProcessor> rack;
    rack.setAsMasterProcessor (true);
    rack.setPlayHead (&rack.sharedData->playHead);
    rack.setRateAndBufferSizeDetails (rate, block);
    rack.prepareToPlay (rate, block);

    // The slots' effects arrive on the message thread.
    for (int i = 0; i < 40; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    if (! defaultChain)
    {
        for (int s = 0; s < rack.chain().getNumSlots(); ++s)
            rack.chain().getSlot (s)->effect->removePlugin();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    int loaded = 0;
    for (int s = 0; s < rack.chain().getNumSlots(); ++s)
        if (rack.chain().getSlot (s)->effect->getPlugin() != nullptr)
            ++loaded;
    state.counters["loadedSlots"] = loaded;

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            rack.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_RackOneSecondStereo48k)
    ->Args ({ 64, 1 })
    ->Args ({ 512, 1 })
    ->Args ({ 64, 0 })
    ->Args ({ 512, 0 })
    ->Unit (benchmark::kMillisecond);
