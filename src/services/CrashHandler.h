#pragma once

#include <JuceHeader.h>
#include <cstddef>

/** The process-wide crash handler and its crash log appDir / "crashLog".

    When the host process dies of one of the signals SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT or
    SIGSYS, the stack of the crashing thread (at most 128 frames, innermost first, one line per
    frame, lines separated by "\r\n", no line end after the last) replaces the crash log; the
    process is then killed. The REST client sends the log at the next start.

    Everything the handler needs (the log's path, a pipe for the frame texts, buffers) is
    prepared when it is installed, so that the handler itself only makes calls that are safe
    inside a signal handler. */
namespace CrashHandler
{
inline constexpr int maxFrames = 128;

/** appDir / "crashLog". */
juce::File logFile();

/** Prepares the log's path (the current appDir) and the frame capture. Called by install();
        tests call it before calling the writer directly. */
void prepare();

/** Registers the handler as the framework's crash handler, which installs it for the six
        signals without restarting interrupted system calls. Installs only when the platform
        allows a crash handler; returns whether it did. */
bool install();

/** Replaces the crash log with the text, trimmed of white space at both ends, with every
        line end written as "\r\n". Writes nothing (and keeps an old log) when the trimmed text
        is empty. Safe inside a signal handler once prepare() has run; returns whether a log was
        written. */
bool writeLog (const char* text, std::size_t length) noexcept;

/** Captures the current thread's stack and writes it with writeLog(). */
bool writeCurrentStack() noexcept;
}

/** The crash handler the framework calls from its signal handler; the argument (the signal
    number) is ignored. */
void myCrashHandlerFunction (void*);
