#pragma once

#include "params/AudioThreadHandover.h"

#include <JuceHeader.h>

#include <atomic>
#include <deque>

namespace handover_test
{
/** A published object that records its own release and the thread it happened on. */
struct Tracked : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Tracked>;

    Tracked (int idToUse, std::atomic<int>& releasedCount) : id (idToUse), released (releasedCount) {}
    ~Tracked() override
    {
        canary = 0;
        releasedOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        allReleasedOnMessageThread = allReleasedOnMessageThread && releasedOnMessageThread;
        ++released;
    }

    int id;
    std::atomic<int>& released;
    std::atomic<int> canary { 0x5eed };
    bool releasedOnMessageThread = false;
    static inline std::atomic<bool> allReleasedOnMessageThread { true };
};

/** A new release counter that lives as long as the process: an object a test retires as its
    last reference goes out of scope is released by a later reclaim, perhaps in the next test,
    and still finds its counter there. */
inline std::atomic<int>& newReleaseCounter()
{
    static std::deque<std::atomic<int>> counters;
    return counters.emplace_back (0);
}

/** Runs every release that is due, as the message thread's timer would. */
inline int reclaimAll()
{
    int n = 0;
    for (int run; (run = handover::reclaim()) > 0;)
        n += run;
    return n;
}
} // namespace handover_test
