#include <JuceHeader.h>
#include "platform/Platform.h"
#include <benchmark/benchmark.h>

// Benchmarks build effects and the rack, whose shared data reads and writes the application
// folders: unless the caller roots them somewhere, they live in a throw-away folder, never in
// the user's real ones.
int main (int argc, char** argv)
{
    juce::File sandbox;
    if (juce::SystemStats::getEnvironmentVariable (platform::rootOverrideVariable, {}).isEmpty())
    {
        sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("brimvale-bench", "", false);
        sandbox.createDirectory();
        setenv (platform::rootOverrideVariable, sandbox.getFullPathName().toRawUTF8(), 1);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::benchmark::Initialize (&argc, argv);
        if (::benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();
    }
    if (sandbox != juce::File())
        sandbox.deleteRecursively();
    return result;
}
