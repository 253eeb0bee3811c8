#pragma once

#include <JuceHeader.h>

#include <cstddef>
#include <cstdint>

/** What every fuzz target needs: JUCE initialised once (the message thread is the calling
    thread), the application folders rooted in a throw-away folder, no server, no crash
    handler and a log that swallows the refusals (there is one per input). */
namespace fuzz_support
{
/** Sets everything up on the first call; later calls do nothing. */
void initialise();

/** Runs the message loop for about the given time. */
void pump (int milliseconds);

/** Runs the message loop until done() is true or the time is up; returns done(). */
bool pumpUntil (const std::function<bool()>& done, int timeoutMilliseconds);

/** The input written to a file of the process's own in the temporary folder (one per name and
    extension, rewritten for every input), for readers that read files; an empty File when it
    cannot be written. */
juce::File writeInputFile (const char* name, const char* extension, const std::uint8_t* data, std::size_t size);
} // namespace fuzz_support

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
