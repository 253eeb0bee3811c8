// A ".fx" preset file: any bytes on disk are read as the preset browser reads them (the file,
// its XML, its hexadecimal state and the state block) and refused with a reason or read.
#include "FuzzSupport.h"

#include "presets/PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::initialise();

    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("brimvale-fuzz-preset", PresetFile::extension, false);
    if (! file.replaceWithData (data, size))
        return 0;

    PresetFile::Contents contents;
    if (PresetFile::read (file, contents).wasOk())
    {
        juce::String error;
        PresetFile::decodeState (contents.state, error);
    }
    return 0;
}
