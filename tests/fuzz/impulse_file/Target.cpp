// An impulse file: any bytes on disk are read as the convolver's loader reads them, and are
// refused with a reason or give at most four seconds of two channels.
#include "FuzzSupport.h"

#include "dsp/ImpulseFile.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::initialise();

    const auto file = fuzz_support::writeInputFile ("brimvale-fuzz-impulse", ".wav", data, size);
    if (file == juce::File())
        return 0;

    juce::AudioBuffer<float> impulse;
    double rate = 0.0;
    const auto result = ImpulseFile::read (file, impulse, rate);
    if (result.wasOk()
        && (impulse.getNumChannels() < 1 || impulse.getNumChannels() > 2 || impulse.getNumSamples() < 1
            || rate < ImpulseFile::minRate || rate > ImpulseFile::maxRate
            || impulse.getNumSamples() > (int) (ImpulseFile::maxSeconds * rate)))
        __builtin_trap();
    return 0;
}
