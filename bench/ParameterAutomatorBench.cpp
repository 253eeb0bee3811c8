#include "params/MidiParam.h"
#include "params/ParameterAutomator.h"

#include <benchmark/benchmark.h>

// One iteration runs one second of 48 kHz audio in blocks of 512 samples through an enabled
// automator driving a beat-quantised parameter: the per-parameter cost on the audio thread.
static void BM_ParameterAutomatorSecond (benchmark::State& state)
{
    juce::SharedResourcePointer<AutomationTransport> transport;
    transport->setSampleRate (48000.0);

    MidiParam p ("Time", juce::NormalisableRange<float> (0.0f, 2000.0f));
    p.setQProps (QuantizeType::Beat, juce::NormalisableRange<float> (1.0f / 64.0f, 4.0f, 0.0f, 0.32893f), 1);
    p.valueObject->setBeatQuant (BeatQuantizations::common);
    p.automator = std::make_unique<ParameterAutomator> (&p);
    auto& a = static_cast<ParameterAutomator&> (*p.automator);
    a.depth->setValue (100.0f);
    a.setAutomating (true);

    for (auto _ : state)
    {
        for (int done = 0; done < 48000; done += 512)
            a.runAutomationBlock (512);
        benchmark::DoNotOptimize (p.getCurrentValue());
    }
    state.SetLabel ("per second of 48 kHz audio");
}
BENCHMARK (BM_ParameterAutomatorSecond)->Unit (benchmark::kMicrosecond);
