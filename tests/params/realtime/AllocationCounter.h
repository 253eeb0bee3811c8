#pragma once

#include <atomic>
#include <cstddef>

/** Counts heap allocations, releases and blocking mutex locks made on the calling thread while a ScopedAllocationCount is alive.
    The whole test binary replaces the global allocation functions (operator new and the C
    allocator), so plug-ins loaded into it are counted too. */
namespace allocation_counter
{
    void begin();
    /** Ends counting on this thread and returns the number of allocations since begin(). */
    std::size_t end();

    struct Scope
    {
        Scope()  { begin(); }
        std::size_t finish() { done = true; return end(); }
        ~Scope() { if (! done) end(); }
        bool done = false;
    };
}
