#pragma once

#include "support/LoopbackServer.h"
#include "services/API_Adaptor.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace rest_testing
{

/** Runs the message loop until condition holds or timeoutMs has passed; returns condition(). */
inline bool runUntil (std::function<bool()> condition, int timeoutMs = 20000)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

/** Runs the message loop for a while (to show that something does not happen). */
inline void runFor (int milliseconds)
{
    testing_support::pumpMessages (milliseconds);
}

struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    std::atomic<int> count { 0 };
};

/** A test platform whose server is a loopback server of the test's own, with connection
    time-outs scaled down so that slow replies time out quickly. */
struct RestFixture : public ::testing::Test
{
    RestFixture()
    {
        platform.setServerAddress (server.address());
        API_Adaptor::setTimeoutScale (0.1);
        API_Adaptor::uploadingCrash = false;
        userData = juce::ValueTree ("userData");
    }

    ~RestFixture() override
    {
        API_Adaptor::setTimeoutScale (1.0);
        userData = juce::ValueTree ("userData");
    }

    /** Waits until the adaptor has nothing queued and its worker is idle. */
    static bool settle (API_Adaptor& adaptor, int timeoutMs = 20000)
    {
        return runUntil ([&] {
            const juce::ScopedLock sl (adaptor.requestLock);
            return adaptor.requests.isEmpty() && ! adaptor.isThreadRunning() && ! adaptor.isTimerRunning();
        },
                         timeoutMs);
    }

    testing_support::TestPlatform platform;
    LoopbackServer server;
};

} // namespace rest_testing
