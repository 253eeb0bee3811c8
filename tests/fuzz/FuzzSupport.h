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
} // namespace fuzz_support

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);
