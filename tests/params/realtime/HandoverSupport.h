#pragma once

#include "params/AudioThreadHandover.h"

#include <JuceHeader.h>

#include <atomic>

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

/** Runs every release that is due, as the message thread's timer would. */
inline int reclaimAll()
{
    int n = 0;
    for (int run; (run = handover::reclaim()) > 0;)
        n += run;
    return n;
}
} // namespace handover_test
