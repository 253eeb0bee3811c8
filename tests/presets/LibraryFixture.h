#pragma once

#include "PresetFixtures.h"
#include "presets/LibraryManager.h"
#include "services/SharedDataHooks.h"
#include "support/LoopbackServer.h"

namespace presets_test
{

/** A temporary root, a loopback market and the process's library, with a user who is logged in
    when the test says so. */
struct LibraryTest : public PresetTest
{
    rest_testing::LoopbackServer server;
    /** The first effect makes the process-wide user-data handle refer to the shared data. */
    EffectInstance<PresetEffect> effect;
    juce::SharedResourcePointer<MySharedData> sharedData;

    LibraryTest()
    {
        platform.setServerAddress (server.address());
        API_Adaptor::setTimeoutScale (0.2);
        LibraryManager::install();
    }

    ~LibraryTest() override
    {
        logOut();
        API_Adaptor::setTimeoutScale (1.0);
    }

    LibraryManager& library() { return *sharedData->getLibrary(); }

    void logIn()
    {
        sharedData->userData.setProperty ("email", "buyer@example.org", nullptr);
        sharedData->userData.setProperty ("id", 42, nullptr);
        sharedData->userData.setProperty ("name", "Buyer", nullptr);
    }

    void logOut()
    {
        for (auto key : { "email", "id", "name" })
            sharedData->userData.removeProperty (key, nullptr);
    }

    /** A field of a request, from its form or its query. */
    static juce::String fieldOf (const rest_testing::RecordedRequest& r, const juce::String& key)
    {
        for (const auto& [k, v] : r.query)
            if (k == key)
                return v;
        return r.field (key);
    }

    std::vector<rest_testing::RecordedRequest> requestsTo (const juce::String& path) const
    {
        std::vector<rest_testing::RecordedRequest> found;
        for (auto& r : server.requests())
            if (r.path == path)
                found.push_back (r);
        return found;
    }
};

} // namespace presets_test
