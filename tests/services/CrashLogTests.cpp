#include "ServicesFixture.h"
#include "services/CrashHandler.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
juce::String logText() { return CrashHandler::logFile().loadFileAsString(); }

// Writes the stack from `depth` frames down.
__attribute__ ((noinline)) int recurseAndWrite (int depth, volatile int* sink)
{
    if (depth <= 0)
        return CrashHandler::writeCurrentStack() ? 1 : 0;
    auto result = recurseAndWrite (depth - 1, sink);
    *sink += depth; // keeps the call from becoming a jump
    return result;
}

/** Waits for a child up to a time limit; kills it when it hangs. */
int waitForChild (pid_t child, int limitMs = 20000)
{
    int status = 0;
    for (int waited = 0; waited < limitMs; waited += 10)
    {
        if (waitpid (child, &status, WNOHANG) == child)
            return status;
        juce::Thread::sleep (10);
    }
    kill (child, SIGKILL);
    waitpid (child, &status, 0);
    ADD_FAILURE() << "the child process hung";
    return status;
}
}

TEST_F (ServicesTest, CrashLogWriterTrimsAndUsesCrLfLineEnds)
{
    CrashHandler::prepare();
    ASSERT_EQ (CrashHandler::logFile(), appDir.getChildFile ("crashLog"));
    ASSERT_FALSE (appDir.exists()); // the writer creates the folders

    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "frame 0\nframe 1\nframe 2\n", "frame 0\r\nframe 1\r\nframe 2" },
        { "  \n\tframe 0\r\nframe 1  \n\n", "frame 0\r\nframe 1" },
        { "only", "only" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_TRUE (CrashHandler::writeLog (c.text, std::strlen (c.text)));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (CrashHandler::logFile().loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), c.expected); // also: no byte-order mark
    }

    // An empty (or blank) text writes nothing and keeps the last log.
    EXPECT_FALSE (CrashHandler::writeLog (" \r\n\t ", 5));
    EXPECT_EQ (logText(), "only");
}

TEST_F (ServicesTest, CrashLogHoldsAtMost128Frames)
{
    CrashHandler::prepare();
    volatile int sink = 0;
    ASSERT_EQ (recurseAndWrite (200, &sink), 1);

    auto text = logText();
    EXPECT_FALSE (text.endsWith ("\r\n"));
    auto lines = juce::StringArray::fromTokens (text, "\n", {});
    EXPECT_EQ (lines.size(), CrashHandler::maxFrames);
    for (auto& line : lines)
        EXPECT_TRUE (line == lines[lines.size() - 1] || line.endsWith ("\r")) << line;
}

TEST_F (ServicesTest, CrashHandlerIsOnlyInstalledWhenThePlatformAllowsIt)
{
    ASSERT_FALSE (platform.crashHandler);
    struct sigaction before
    {
    };
    sigaction (SIGSEGV, nullptr, &before);

    EXPECT_FALSE (CrashHandler::install());
    start(); // construction leaves the handlers alone too

    struct sigaction after
    {
    };
    sigaction (SIGSEGV, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);
}

// A real segmentation fault in a child process that built the shared data with the crash
// handler allowed: the child dies of SIGKILL after writing the log of its stack.
namespace
{
// A real invalid write; the undefined-behaviour checker must not stop it first.
__attribute__ ((no_sanitize ("undefined"), noinline)) void writeThroughNull()
{
    // The pointer itself is volatile, so the optimiser cannot prove it null and drop the write.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}
}

TEST_F (ServicesTest, SegmentationFaultWritesTheCrashLog)
{
    CrashHandler::prepare();
    ASSERT_TRUE (CrashHandler::writeLog ("an earlier crash", 16));

    auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        platform.crashHandler = true;
        {
            MySharedData data; // installs the handler
            writeThroughNull();
        }
        _exit (3); // not reached
    }

    auto status = waitForChild (child);
    ASSERT_TRUE (WIFSIGNALED (status)) << "exit status " << WEXITSTATUS (status);
    EXPECT_EQ (WTERMSIG (status), SIGKILL);

    auto text = logText();
    EXPECT_NE (text, "an earlier crash");
    auto lines = juce::StringArray::fromTokens (text, "\n", {});
    EXPECT_GE (lines.size(), 4);
    EXPECT_LE (lines.size(), CrashHandler::maxFrames);
    EXPECT_TRUE (text.contains ("brimvale_tests_services"));
    EXPECT_FALSE (text.endsWith ("\r\n"));
}
