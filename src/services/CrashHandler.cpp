/*
 * Writes the stack of a crashing thread to a log file. install() calls prepare(), which fills the
 * static path and opens the in-memory file, and then registers myCrashHandlerFunction. On a crash
 * that function runs writeCurrentStack(), which passes the frame texts through the in-memory file
 * into a static buffer, and writeLog() trims them, converts the line ends and writes them out. The
 * buffers are shared and unlocked, so two writers must not run at once.
 */
#include "services/CrashHandler.h"
#include "services/globals.h"
#include "platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// All of this is set up before a crash can use it.
char logPath[4096] = {};
// True only while logPath holds a complete path; writeLog() refuses to run otherwise.
std::atomic<bool> pathReady { false };
int frameTextFd = -1; // an in-memory file the frame texts are written to
// Static, so that these 128 KB do not burden the crashing thread's stack.
char frameText[CrashHandler::maxFrames * 1024];
char outputBuffer[16384];

bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool writeAll (int fd, const char* data, std::size_t length) noexcept
{
    // write() may take only part of the data or be interrupted by a signal, so the loop goes on
    // from the first unwritten byte.
    while (length > 0)
    {
        auto written = ::write (fd, data, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= (std::size_t) written;
    }
    return true;
}

// Creates every missing folder above the path (mkdir -p of its parent).
void createParentFolders (const char* path) noexcept
{
    char partial[sizeof (logPath)];
    auto length = std::strlen (path);
    if (length >= sizeof (partial))
        return;
    // Starts at 1 to pass over the root slash: "/a/b/log" makes "/a" and then "/a/b". Results are
    // ignored since a folder may already exist; a real failure shows when the log is opened.
    for (std::size_t i = 1; i < length; ++i)
    {
        if (path[i] != '/')
            continue;
        std::memcpy (partial, path, i);
        partial[i] = 0;
        ::mkdir (partial, 0755);
    }
}
}

juce::File CrashHandler::logFile()
{
    return appDir.getChildFile ("crashLog");
}

void CrashHandler::prepare()
{
    auto path = logFile().getFullPathName();
    pathReady = false;
    path.copyToUTF8 (logPath, sizeof (logPath));
    // The byte count leaves out the terminator, so 4095 bytes still fit, while a longer path was
    // cut short and must not be used.
    pathReady = path.getNumBytesAsUTF8() < sizeof (logPath);

    if (frameTextFd < 0)
        frameTextFd = ::memfd_create ("brimvale-crash-frames", MFD_CLOEXEC);

    // The first call of backtrace() loads the unwinder, which must not happen inside the handler.
    void* frames[4];
    juce::ignoreUnused (::backtrace (frames, 4));
}

bool CrashHandler::install()
{
    if (! platform::get().crashHandlerEnabled())
        return false;

    prepare();
    juce::SystemStats::setApplicationCrashHandler (myCrashHandlerFunction);
    return true;
}

bool CrashHandler::writeLog (const char* text, std::size_t length) noexcept
{
    if (! pathReady.load() || text == nullptr)
        return false;

    // Trimming only moves two indexes, so the caller's text stays unchanged and needs no
    // terminator.
    std::size_t start = 0, end = length;
    while (start < end && isBlank (text[start]))
        ++start;
    while (end > start && isBlank (text[end - 1]))
        --end;
    if (start == end)
        return false;

    createParentFolders (logPath);
    ::unlink (logPath);
    auto fd = ::open (logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    bool ok = true;
    std::size_t used = 0;
    // Empties the full buffer before adding to it. After a failed write, ok stays false and later
    // chunks are dropped.
    auto put = [&] (char c) {
        if (used == sizeof (outputBuffer))
        {
            ok = ok && writeAll (fd, outputBuffer, used);
            used = 0;
        }
        outputBuffer[used++] = c;
    };

    for (auto i = start; i < end; ++i)
    {
        auto c = text[i];
        // A lone "\r" counts as a line end too: "a\rb\r\nc" becomes "a\r\nb\r\nc".
        if (c == '\r')
        {
            if (i + 1 < end && text[i + 1] == '\n')
                continue; // written with the '\n'
            c = '\n';
        }
        if (c == '\n')
            put ('\r');
        put (c);
    }
    ok = ok && writeAll (fd, outputBuffer, used);
    ::close (fd);
    return ok;
}

bool CrashHandler::writeCurrentStack() noexcept
{
    if (frameTextFd < 0)
        return false;

    // The file is emptied first so that a shorter stack keeps no tail of an earlier one, and
    // rewound after writing because reads and writes share one offset.
    void* frames[maxFrames];
    auto numFrames = ::backtrace (frames, maxFrames);

    ::ftruncate (frameTextFd, 0);
    ::lseek (frameTextFd, 0, SEEK_SET);
    ::backtrace_symbols_fd (frames, numFrames, frameTextFd);
    ::lseek (frameTextFd, 0, SEEK_SET);

    std::size_t length = 0;
    while (length < sizeof (frameText))
    {
        auto n = ::read (frameTextFd, frameText + length, sizeof (frameText) - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += (std::size_t) n;
    }
    return writeLog (frameText, length);
}

void myCrashHandlerFunction (void*)
{
    CrashHandler::writeCurrentStack();
}
