// The rack's host state: any bytes handed to setStateInformation are refused or applied whole;
// the rack keeps processing either way.
#include "FuzzSupport.h"

#include "framework/EffectInstance.h"
#include "shell/XYPad.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;

BrimvaleProcessor& theRack()
{
    static auto* rack = [] {
        auto* r = new EffectInstance<BrimvaleProcessor>();
        r->setAsMasterProcessor (true);
        r->setRateAndBufferSizeDetails (rate, block);
        r->prepareToPlay (rate, block);
        fuzz_support::pumpUntil ([r] { return ! r->isLoading(); }, 10000);
        return r;
    }();
    return *rack;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::initialise();
    auto& rack = theRack();

    rack.setStateInformation (data, (int) size);
    fuzz_support::pumpUntil ([&] { return ! rack.isLoading(); }, 10000);
    fuzz_support::pump (2); // the slots' plug-ins are made on the message thread

    juce::AudioBuffer<float> buffer (2, block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
    juce::MidiBuffer midi;
    rack.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                __builtin_trap();
    return 0;
}
