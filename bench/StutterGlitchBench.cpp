#include "BenchSignal.h"
#include "effects/distortion/Glitch.h"
#include "effects/distortion/Stutter.h"
#include <benchmark/benchmark.h>

// CPU for one second of 48 kHz stereo, in 512-sample blocks on a 120 bpm 4/4 transport, through
// the whole stutter (triggered, its grain a fifth up and moving on every repetition, the fade
// tail and the level match running) and the whole glitch machine (every step firing by chance,
// half the repeats reversed or transposed, through its filter and pan node); argument: the
// chance of every step in tenths (0: nothing repeats, as the defaults). The glitch's second
// argument 1 runs its plain paths (every pass one after the other, every sample one at a time),
// which its fused and vector paths match to the bit.
namespace
{
void setValue (MidiParam& p, float value)
{
    p.getValueObject()->setValue (value);
}

void runSecond (InternalPlugin& fx, CustomPlayHead& transport, juce::AudioBuffer<float>& buffer,
                const BenchSignal& signal, double& ppq)
{
    constexpr int rate = 48000, block = 512;
    juce::MidiBuffer midi;
    for (int pos = 0; pos < rate; pos += block)
    {
        signal.copyBlock (buffer, pos);
        transport.position.setPpqPosition (ppq);
        ppq += block / 24000.0;
        fx.processBlock (buffer, midi);
    }
}
} // namespace

static void BM_StutterOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    EffectInstance<StutterProcessor> fx;
    CustomPlayHead transport;
    transport.position.setBpm (120.0);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&transport);
    setValue (*fx.param (StutterProcessor::freqIndex), 7.0f);
    setValue (*fx.param (StutterProcessor::moveIndex), 1.0f);
    setValue (*fx.param (StutterProcessor::lengthIndex), 0.0625f);
    fx.setDynamics (state.range (0) != 0);
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    const auto signal = BenchSignal::sine (2, rate + block);
    double ppq = 0.0;
    for (auto _ : state)
    {
        runSecond (fx, transport, buffer, signal, ppq);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_StutterOneSecondStereo48k)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void BM_GlitchOneSecondStereo48k (benchmark::State& state)
{
    constexpr int rate = 48000, block = 512;
    EffectInstance<GlitchProcessor> fx;
    CustomPlayHead transport;
    transport.position.setBpm (120.0);
    transport.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    fx.sharedData->setProcessingSpec (rate, block);
    fx.setPlayHead (&transport);
    for (int q = 0; q < ProbabilitySequencer::numSteps; ++q)
        fx.sequencer.setChance (q, 0.1f * (float) state.range (0));
    setValue (*fx.param (GlitchProcessor::reverseIndex), 50.0f);
    setValue (*fx.param (GlitchProcessor::pitchChanceIndex), 50.0f);
    setValue (*fx.param (GlitchProcessor::pitchShiftIndex), 5.0f);
    setValue (*fx.param (GlitchProcessor::lengthIndex), 0.125f);
    fx.plainPaths = state.range (1) != 0;
    // The same draws in every run, so that runs repeat the same work.
    fx.sequencer.setSeed (17);
    fx.random.setSeed (19);
    fx.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    const auto signal = BenchSignal::sine (2, rate + block);
    double ppq = 0.0;
    for (auto _ : state)
    {
        runSecond (fx, transport, buffer, signal, ppq);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
}
BENCHMARK (BM_GlitchOneSecondStereo48k)->ArgsProduct ({ { 0, 5, 10 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
