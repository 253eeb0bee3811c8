/*
 * Prepares one process-wide JUCE environment, runs its message loop on request and turns input
 * bytes into files. initialise() comes before pump() and pumpUntil(), which must run on the thread
 * that made that first call. What it sets up stays for later inputs.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <unistd.h>

namespace fuzz_support
{
namespace
{
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace

void initialise()
{
    static const bool done = [] {
        auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getNonexistentChildFile ("brimvale-fuzz-sandbox-" + juce::Uuid().toString(), "", false);
        sandbox.createDirectory();
        // Set before JUCE starts, so code run from there on sees these values; the final 1
        // overrides inherited ones.
        setenv ("BRIMVALE_ROOT", sandbox.getFullPathName().toRawUTF8(), 1);
        setenv ("BRIMVALE_SERVER", "http://127.0.0.1:9", 1);
        setenv ("BRIMVALE_CRASH_HANDLER", "0", 1);
        setenv ("BRIMVALE_UPDATER_TIDY_UP", "0", 1);

        // Kept for the life of the process: the targets' objects live until exit.
        new juce::ScopedJuceInitialiser_GUI();
        // Static because JUCE keeps only the pointer.
        static SilentLogger logger;
        juce::Logger::setCurrentLogger (&logger);
        return true;
    }();
    juce::ignoreUnused (done);
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    // done() is tested before the clock, so a condition met during the last pump still counts as
    // success.
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (1);
    }
    return true;
}
juce::File writeInputFile (const char* name, const char* extension, const std::uint8_t* data, std::size_t size)
{
    // The process id keeps parallel runs apart: "a", 42 and ".wav" give "a-42.wav".
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String (name) + "-" + juce::String (getpid()) + extension);
    // (Writing no bytes would delete the file rather than empty it.)
    const bool written = size == 0 ? file.deleteFile() && file.create().wasOk() : file.replaceWithData (data, size);
    return written ? file : juce::File();
}
} // namespace fuzz_support
