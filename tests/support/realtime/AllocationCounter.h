#pragma once

#include <cstddef>
#include <thread>

/** Counts what the audio thread must never do, on the calling thread while a Scope is alive:
    heap allocations and releases, and (when asked) blocking mutex locks.

    A test executable that links this replaces the process's allocation functions (operator
    new and delete, the C allocator) and pthread_mutex_lock, so plug-ins loaded into it are
    counted too. The sanitizer runtimes own those functions, so such executables stay out of
    the sanitizer pass. Set BRIMVALE_ALLOCATION_TRACE=1 to print where the first counted event
    came from. */
namespace allocation_counter
{
/** False in the thread-race build, whose runtime owns the allocation and lock functions:
        there nothing is counted (every count is 0) and tests of the counter itself skip. */
bool active() noexcept;

/** Starts counting on this thread; locks are counted only when alsoLocks is true. */
void begin (bool alsoLocks = false);
/** Ends counting on this thread and returns the number of events since begin(). */
std::size_t end();

struct Scope
{
    explicit Scope (bool alsoLocks = false) { begin (alsoLocks); }
    std::size_t finish()
    {
        done = true;
        return end();
    }
    ~Scope()
    {
        if (! done) end();
    }
    bool done = false;
};

/** Runs f on a thread of its own (standing in for the host's audio thread) and returns how
        many allocations and releases (and, when asked, blocking locks) it made there. */
template <typename Fn>
std::size_t onOwnThread (Fn&& f, bool alsoLocks = false)
{
    std::size_t n = 0;
    std::thread ([&] {
        Scope scope (alsoLocks);
        f();
        n = scope.finish();
    }).join();
    return n;
}
}
