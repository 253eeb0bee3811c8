/*
 * Times two filter effects on noise through their full processBlock. Both are prepared by
 * prepareEffect and then set through setShown, which the first benchmark also calls before every
 * block and the second only during set-up. The noise is drawn inside the timed loop, so each
 * figure includes one random number per sample and channel.
 */
#include "BenchSignal.h"
#include "effects/filters/DynFilter.h"
#include "effects/filters/ParaEQ.h"
#include "services/CustomPlayHead.h"

#include <benchmark/benchmark.h>

namespace
{
// The play head belongs to the effect's own shared data; its position is set before the effect is
// given it and prepared.
template <typename Effect>
void prepareEffect (Effect& e)
{
    e.sharedData->setProcessingSpec (48000.0, 512);
    e.sharedData->playHead.position = CustomPlayHead::initialPosition();
    e.setPlayHead (&e.sharedData->playHead);
    e.prepareToPlay (48000.0, 512);
}

// Takes value in the parameter's own range, such as Hz, and normalises it to 0..1 for updateValue.
// The effect is then notified directly, with the value read back from the parameter.
void setShown (InternalPlugin& e, int index, float value)
{
    auto* p = e.getControlParameter (index);
    p->updateValue (p->convertTo0to1 (value), false, 0);
    e.parameterValueChanged (index, p->getValue());
}
} // namespace

// One second of 48 kHz stereo noise through the dynamic filter running an 8th-order
// Butterworth low pass whose frequency a host sweeps every block.
static void DynFilter_Swept8thOrder48kStereo (benchmark::State& state)
{
    EffectInstance<DynFilterProcessor> f;
    prepareEffect (f);
    f.setDesign (Dsp::Designs::butterworth, 1);
    f.setDesignParam (Dsp::idOrder, 8);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);
    int block = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b, ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            // Rises in 80 Hz steps and restarts every 50 blocks: block 0 gives 300 Hz, block 25
            // gives 2300 and block 49 gives 4220. block is not reset between iterations, so the
            // second one starts at block 94, at 3820 Hz.
            setShown (f, DynFilterProcessor::freqIndex, 300.0f + 4000.0f * (float) (block % 50) / 50.0f);
            f.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (DynFilter_Swept8thOrder48kStereo)->Unit (benchmark::kMillisecond);

// One second of 48 kHz stereo noise through the parametric EQ with all four bands boosting or
// cutting.
static void ParametricEQ_FourBands48kStereo (benchmark::State& state)
{
    EffectInstance<ParametricEQProcessor> eq;
    prepareEffect (eq);
    // Bands 0 and 2 get +6 and bands 1 and 3 get -6, so none stays at zero gain.
    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
        setShown (eq, ParametricEQProcessor::gainIndex (b), b % 2 == 0 ? 6.0f : -6.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (2);
    for (auto _ : state)
    {
        for (int b = 0; b < 48000 / 512 + 1; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            eq.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (ParametricEQ_FourBands48kStereo)->Unit (benchmark::kMillisecond);
