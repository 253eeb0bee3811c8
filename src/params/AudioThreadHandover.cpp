#include "params/AudioThreadHandover.h"

#include <thread>
#include <vector>

namespace
{
// A reader cell: taken by one ReadScope at a time; epoch is the publication epoch the scope
// entered in (0 while the cell is free or not yet pinned).
struct alignas (64) ReaderCell
{
    std::atomic<bool> taken { false };
    std::atomic<std::uint64_t> epoch { 0 };
    std::atomic<juce::Thread::ThreadID> thread { nullptr };
};

constexpr int numCells = 256;

struct Retired
{
    std::uint64_t epoch;
    std::function<void()> release;
};

// Plain static storage for what the audio thread touches (no construction order, no
// destruction at exit); the retire list lives as long as the process.
ReaderCell cells[numCells];
std::atomic<std::uint64_t> globalEpoch { 1 };

struct RetireList
{
    juce::CriticalSection lock;
    std::vector<Retired> entries;
};

RetireList& retireList()
{
    static auto* list = new RetireList(); // never destroyed: retirements may come at exit
    return *list;
}

// The calling thread's identity in the cells (only compared with itself, in this file). On
// x86-64 Linux it is the first word of the thread control block, which the ABI has point at
// the block itself: read in one instruction, where the portable form is two calls, once for
// every scope (a nested one included).
inline juce::Thread::ThreadID currentThread() noexcept
{
#if defined(__x86_64__) && defined(__linux__)
    void* self;
    asm("mov %%fs:0, %0"
        : "=r"(self));
    return self;
#else
    return juce::Thread::getCurrentThreadId();
#endif
}

// The cell a thread's scopes try first. A thread's outermost scope usually holds it, and a
// scope nested inside one that does needs no cell of its own (see ReadScope).
int homeCell (juce::Thread::ThreadID thread) noexcept
{
    auto x = (std::uint64_t) reinterpret_cast<std::uintptr_t> (thread);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return (int) (x % (std::uint64_t) numCells);
}

// The lowest epoch a live reader entered in (other threads only when skipCallingThread),
// or the maximum when none is reading.
std::uint64_t oldestReader (bool skipCallingThread) noexcept
{
    const auto self = currentThread();
    auto oldest = std::numeric_limits<std::uint64_t>::max();
    for (auto& cell : cells)
    {
        const auto e = cell.epoch.load (std::memory_order_seq_cst);
        if (e == 0)
            continue;
        if (skipCallingThread && cell.thread.load (std::memory_order_relaxed) == self)
            continue;
        oldest = juce::jmin (oldest, e);
    }
    return oldest;
}
} // namespace

namespace handover
{
ReadScope::ReadScope() noexcept
{
    const auto self = currentThread();
    const int home = homeCell (self);

    // A scope of this thread that holds its home cell is alive and outlives this one (scopes
    // of a thread end in reverse order): its pin blocks every release retired since it began,
    // and whatever this scope reads was published after it, so this scope takes no cell.
    // Only this thread pins a cell with its own id; another thread's pin, once seen, shows
    // that thread's id (it stores the id before the pin).
    {
        auto& h = cells[home];
        if (h.epoch.load (std::memory_order_acquire) != 0 && h.thread.load (std::memory_order_relaxed) == self)
            return;
    }

    // More than numCells scopes at once do not happen (one or two per running callback);
    // should they, the scope waits for a cell rather than read unprotected.
    for (int i = home;; i = (i + 1) % numCells)
    {
        auto& c = cells[i];
        if (! c.taken.load (std::memory_order_relaxed)
            && ! c.taken.exchange (true, std::memory_order_acquire))
        {
            cell = i;
            break;
        }
    }

    auto& c = cells[cell];
    c.thread.store (self, std::memory_order_relaxed);
    // Pinned before any published pointer is read (all sequentially consistent): a writer that
    // retires after this store sees the pin; one that retired before it has already published
    // the replacement this scope will read.
    c.epoch.store (globalEpoch.load (std::memory_order_seq_cst), std::memory_order_seq_cst);
}

ReadScope::~ReadScope() noexcept
{
    if (cell < 0)
        return; // nested in a scope of this thread that still pins
    auto& c = cells[cell];
    // The unpin needs release only: a reclaim or a wait that reads this 0 (with sequentially
    // consistent loads, which acquire) synchronises with it, so every read this scope made of
    // a published object happens before that release runs. A load that sees the cell still
    // pinned only keeps the releases waiting. No load can see a 0 from before this scope's
    // pin: the pin comes after the claim, which acquired the last owner's unpin.
    c.epoch.store (0, std::memory_order_release);
    c.taken.store (false, std::memory_order_release);
}

void retire (std::function<void()> release)
{
    if (! release)
        return;

    auto& list = retireList();
    const juce::ScopedLock sl (list.lock);
    // Stamped with the epoch before the increment: readers that entered in it or earlier may
    // hold the object; readers that enter later read the replacement.
    const auto stamp = globalEpoch.fetch_add (1, std::memory_order_seq_cst);
    list.entries.push_back ({ stamp, std::move (release) });
}

int reclaim()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return 0;

    std::vector<Retired> ready;
    {
        auto& list = retireList();
        const juce::ScopedLock sl (list.lock);
        if (list.entries.empty())
            return 0;

        const auto oldest = oldestReader (false);
        auto firstBlocked = list.entries.begin();
        while (firstBlocked != list.entries.end() && firstBlocked->epoch < oldest)
            ++firstBlocked;

        ready.assign (std::make_move_iterator (list.entries.begin()), std::make_move_iterator (firstBlocked));
        list.entries.erase (list.entries.begin(), firstBlocked);
    }

    // Run outside the lock: a release may retire further objects.
    for (auto& r : ready)
        r.release();
    return (int) ready.size();
}

int numWaiting()
{
    auto& list = retireList();
    const juce::ScopedLock sl (list.lock);
    return (int) list.entries.size();
}

void waitForReaders()
{
    const auto stamp = globalEpoch.fetch_add (1, std::memory_order_seq_cst);
    while (oldestReader (true) <= stamp)
        std::this_thread::yield();
}

bool waitForReadersUnlessExiting()
{
    auto* thread = juce::Thread::getCurrentThread();
    const auto stamp = globalEpoch.fetch_add (1, std::memory_order_seq_cst);
    while (oldestReader (true) <= stamp)
    {
        if (thread != nullptr && thread->threadShouldExit())
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace handover
