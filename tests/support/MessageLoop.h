#pragma once

#include <JuceHeader.h>

#include <functional>

namespace testing_support
{
/** Lets the message loop deliver what is posted for a while. */
inline void pumpMessages (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** Runs the message loop until the condition holds or the time runs out; false on the timeout. */
inline bool waitFor (std::function<bool()> condition, int timeoutMs = 5000)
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
} // namespace testing_support
