/*
 * Replaces the C allocator, the C++ allocation operators and pthread_mutex_lock with versions that
 * report to note() and then hand the work to glibc's internal functions. begin() resets the
 * calling thread's counter and arms it, note() adds one per event while it is armed, and end()
 * disarms it and returns the total. The state is thread-local, so begin() and end() must run on
 * the thread being measured, and other threads add nothing to its count.
 */
#include "support/realtime/AllocationCounter.h"

#include <cstdlib>
#include <execinfo.h>
#include <new>

// glibc's own entry points, called in place of malloc and the rest, because the versions defined
// below would otherwise call themselves without end.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
thread_local bool counting = false;
thread_local bool countingLocks = false;
thread_local std::size_t count = 0;

// Set BRIMVALE_ALLOCATION_TRACE=1 to print where the first counted allocation came from.
bool traceRequested()
{
    static const bool requested = std::getenv ("BRIMVALE_ALLOCATION_TRACE") != nullptr;
    return requested;
}

inline void note() noexcept
{
    if (counting)
    {
        if (++count == 1 && traceRequested())
        {
            // backtrace() may allocate, for instance when it first loads its unwinder, and those
            // calls come back through note(). Counting is off meanwhile, so the trace neither
            // recurses nor adds to the count; backtrace_symbols_fd writes straight to descriptor 2
            // without malloc.
            counting = false;
            void* frames[32];
            auto n = backtrace (frames, 32);
            backtrace_symbols_fd (frames, n, 2);
            counting = true;
        }
    }
}
}

namespace allocation_counter
{
bool active() noexcept { return true; }
void begin (bool alsoLocks)
{
    count = 0;
    countingLocks = alsoLocks;
    counting = true;
}
std::size_t end()
{
    counting = false;
    countingLocks = false;
    return count;
}
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        note();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }
    void free (void* p)
    {
        // Releasing null does nothing, so it is no event.
        if (p != nullptr) note();
        __libc_free (p);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        note();
        auto* p = __libc_memalign (alignment, size);
        // The error is the return value; *out stays as it was.
        if (p == nullptr)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }
}

void* operator new (std::size_t size)
{
    note();
    // A zero-byte request still has to yield a non-null pointer, so it asks for one byte. Going to
    // glibc directly, not through the malloc above, keeps one new at one event.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    note();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    note();
    return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    note();
    return __libc_memalign ((std::size_t) a, size == 0 ? 1 : size);
}

void operator delete (void* p) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}
void operator delete[] (void* p) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    if (p != nullptr) note();
    __libc_free (p);
}

// Blocking locks, when asked for: the framework's critical sections and std::mutex both come here.
// The real function is glibc's, reached under its internal name.
#include <pthread.h>

extern "C" int brimvale_real_pthread_mutex_lock (pthread_mutex_t*);
__asm__(".symver brimvale_real_pthread_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // note() also checks counting, so a lock counts only between begin (true) and end().
    if (countingLocks)
        note();
    return brimvale_real_pthread_mutex_lock (mutex);
}
