// Feeds every file of the given folders (and every file given itself) to the fuzz target once:
// the seed corpus and every input that ever crashed a target run in the normal test pass.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    juce::Array<juce::File> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File f (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[i])));
        if (f.isDirectory())
        {
            auto files = f.findChildFiles (juce::File::findFiles, false);
            files.sort();
            for (const auto& file : files)
                if (! file.getFileName().startsWithChar ('.'))
                    inputs.add (file);
        }
        else if (f.existsAsFile())
        {
            inputs.add (f);
        }
    }

    fuzz_support::initialise();

    for (const auto& file : inputs)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        // An exact-size copy, as the fuzzer hands inputs over.
        std::vector<std::uint8_t> input (static_cast<const std::uint8_t*> (bytes.getData()),
                                         static_cast<const std::uint8_t*> (bytes.getData()) + bytes.getSize());
        LLVMFuzzerTestOneInput (input.data(), input.size());
        std::printf ("%-60s %8zu bytes %8.1f ms\n", file.getFileName().toRawUTF8(), input.size(),
                     juce::Time::getMillisecondCounterHiRes() - start);
    }

    std::printf ("replayed %d inputs\n", inputs.size());
    // The targets' effects, and the JUCE set-up their threads use, live for the life of the
    // process: it ends here without running static destructors under those threads.
    std::fflush (stdout);
    std::_Exit (0);
}
