// An internal effect's state: the first byte picks the effect (those that embed other effects
// among them), the rest is handed to setStateInformation. The effect is refused or applies the
// state whole, and keeps processing.
#include "FuzzSupport.h"

#include "framework/InternalPlugin.h"

#include <array>
#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
// The auto filter (its LFO and analyser), the bit crusher (its filter), the compressor (its
// detector filter) and the gain effect.
constexpr std::array<INTERNAL_PLUGIN_TYPE, 4> types { 2, 17, 37, 40 };

InternalPlugin& effect (std::size_t which)
{
    // Kept for the life of the process, like the JUCE set-up they depend on.
    static std::array<juce::AudioPluginInstance*, types.size()> effects {};
    auto*& slot = effects[which];
    if (slot == nullptr)
    {
        slot = InternalPlugin::CreatePluginInstance (types[which]);
        slot->setRateAndBufferSizeDetails (rate, block);
        slot->prepareToPlay (rate, block);
    }
    return *dynamic_cast<InternalPlugin*> (slot);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    fuzz_support::initialise();
    auto& e = effect (data[0] % types.size());

    e.setStateInformation (data + 1, (int) (size - 1));
    fuzz_support::pump (1); // the load message starts the load-save thread
    fuzz_support::pumpUntil ([&] { return ! e.isLoading(); }, 10000);

    juce::AudioBuffer<float> buffer (juce::jmax (2, e.getTotalNumInputChannels(), e.getTotalNumOutputChannels()), block);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
    juce::MidiBuffer midi;
    e.processBlock (buffer, midi);
    return 0;
}
