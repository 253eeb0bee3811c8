#include "BenchSignal.h"
#include "framework/EffectInstance.h"
#include "framework/InternalPlugin.h"
#include "platform/Platform.h"
#include <benchmark/benchmark.h>

namespace
{

/** An effect that does nothing itself: what it costs is the wrapper's cost. */
class NullEffect : public InternalPlugin
{
public:
    NullEffect()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 8; ++i)
            params.add (new MidiParam ("p" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        initParams();
    }
    const juce::String getName() const override { return "Null"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
};

struct HostHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setBpm (120.0);
        p.setPpqPosition (1.0);
        p.setIsPlaying (true);
        return p;
    }
};
} // namespace

// CPU for one second of 48 kHz stereo through the processing wrapper alone (meters, MIDI and
// automation steps over 8 parameters, dry copy; for the master also the transport copy, the
// two runaway guards, the dry/wet mix and the output stage), in 512-sample blocks.
static void BM_WrapperOverheadOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    const bool master = state.range (0) != 0;

    EffectInstance<NullEffect> effect;
    HostHead head;
    if (master)
        effect.setAsMasterProcessor (true);
    while (effect.getLoadSaveThread().isThreadRunning())
        juce::Thread::sleep (1);
    effect.prepareToPlay (rate, block);
    effect.setPlayHead (&head);
    effect.mixParam.valueObject->setValue (50.0f);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
        {
            signal.copyBlock (buffer, pos);
            effect.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_WrapperOverheadOneSecondStereo48k)->ArgName ("master")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// The same second with only the test signal copied in: the part of the figure above that is
// not the wrapper's.
static void BM_SignalOnlyOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    const auto signal = BenchSignal::sine (2, rate + block);
    for (auto _ : state)
    {
        for (int pos = 0; pos < rate; pos += block)
            signal.copyBlock (buffer, pos);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_SignalOnlyOneSecondStereo48k)->Unit (benchmark::kMicrosecond);
