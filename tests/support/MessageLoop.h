#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>

namespace testing_support
{
/** Runs the message loop until the condition holds or the time runs out; false on the timeout.
    The time is only a guard against a hang: generous, so that a loaded machine still passes. */
inline bool waitFor (std::function<bool()> condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Runs the message loop until everything posted to it so far has been delivered (its queue is
    first in, first out: a message posted now arrives after them); false on the timeout. What
    those messages post in turn may still be waiting. */
inline bool deliverPosted (int timeoutMs = 20000)
{
    auto arrived = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([arrived] { arrived->store (true); });
    return waitFor ([arrived] { return arrived->load(); }, timeoutMs);
}

/** Delivers what is posted so far, then lets the message loop run for a while more. */
inline void pumpMessages (int ms = 30)
{
    deliverPosted();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until every state load asked of these internal effects has been
    applied and their load-save threads have stopped; false on the timeout. An effect that
    embeds others announces their loads before its own ends: name the outer one first. */
template <typename... Effects>
bool waitForLoads (Effects&... effects)
{
    return waitFor ([&] {
        return ((! effects.getLoadSaveThread().isStateLoadPending()
                 && ! effects.getLoadSaveThread().isThreadRunning())
                && ...);
    });
}
} // namespace testing_support
