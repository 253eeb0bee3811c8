#pragma once

#include "EditorTestSupport.h"

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"

#include <functional>

namespace account_test
{
inline bool runUntil (std::function<bool()> condition, int timeoutMs = 20000)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

inline void runFor (int milliseconds)
{
    testing_support::pumpMessages (milliseconds);
}

inline juce::MemoryBlock pngOf (juce::Colour colour, int w = 40, int h = 40)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A look-and-feel test with a loopback server as the vendor's server and the shared data's
    user data as the user the requests carry. */
class AccountWindowTest : public ui_test::StyleTest
{
protected:
    AccountWindowTest()
    {
        platform.setServerAddress (server.address());
        platform.advance (20000); // the user data is written only after 10 s of uptime
        API_Adaptor::setTimeoutScale (0.1);
        userData = shared->userData;
        shared->getProductNode().setProperty ("UISeedColor", "ff336699", nullptr);
    }

    ~AccountWindowTest() override
    {
        API_Adaptor::setTimeoutScale (1.0);
        userData = juce::ValueTree ("userData");
    }

    void logInAs (int id, const juce::String& email)
    {
        shared->userData.setProperty ("id", id, nullptr);
        shared->userData.setProperty ("userId", id, nullptr);
        shared->userData.setProperty ("email", email, nullptr);
    }

    juce::String address (const juce::String& path) const { return server.address() + path; }

    juce::StringArray notices() const { return platform.notices(); }

    /** The last request the server received for a path (other requests run alongside). */
    rest_testing::RecordedRequest lastRequestTo (const juce::String& path) const
    {
        auto all = server.requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->path == path)
                return *it;
        return {};
    }

    rest_testing::LoopbackServer server;
    juce::SharedResourcePointer<MySharedData> shared;
};

struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace account_test
