// A preset whose file is not on the machine is fetched from the market first.
#include "params/MessageThreadMailbox.h"
#include "support/LoopbackServer.h"
#include "PresetFixtures.h"

using namespace presets_test;

namespace
{
struct MarketPresetTest : public PresetTest
{
    rest_testing::LoopbackServer server;

    MarketPresetTest() { platform.setServerAddress (server.address()); }

    /** The bytes of a preset file saved by an effect of the same kind, then removed. */
    juce::MemoryBlock presetFileBytes (const juce::String& name, float value)
    {
        EffectInstance<PresetEffect> source;
        source.setValue (0, value);
        const auto file = savePreset (source, name);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        file.deleteFile();
        return bytes;
    }
};
} // namespace

TEST_F (MarketPresetTest, AMissingPresetIsDownloadedAndThenLoaded)
{
    server.answer ("/presets/download_preset/", rest_testing::Reply::file (presetFileBytes ("From Market", 8.0f)));

    EffectInstance<PresetEffect> e;
    auto& adaptor = e.getApiAdaptor();
    {
        // Asked again once the client's worker has taken the download from its queue, before
        // the download has started (the worker waits for the lock held here): nothing new.
        const juce::ScopedLock held (adaptor.downloadLock);
        EXPECT_FALSE (e.loadPreset ("From Market")); // not yet: it is fetched first
        EXPECT_EQ (e.getPendingPresetName(), "From Market");
        ASSERT_TRUE (waitFor ([&] {
            const juce::ScopedLock sl (adaptor.requestLock);
            return adaptor.requests.isEmpty();
        }));
        EXPECT_FALSE (e.loadPreset ("From Market"));
    }

    ASSERT_TRUE (waitFor ([&] { return e.getCurrentPresetName() == "From Market"; }, 10000));
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (e.value (0), 8.0f);
    EXPECT_TRUE (e.getPendingPresetName().isEmpty());
    ASSERT_TRUE (waitFor ([&] {
        const juce::ScopedLock sl (adaptor.requestLock);
        return adaptor.requests.isEmpty() && ! adaptor.isThreadRunning() && ! adaptor.isDownloading ({});
    }));
    EXPECT_EQ (server.count ("/presets/download_preset/"), 1);

    const auto request = server.requests().front();
    auto field = [&request] (const char* key) {
        for (const auto& [k, v] : request.query)
            if (k == key)
                return v;
        return request.field (key);
    };
    EXPECT_EQ (field ("preset_name"), "From Market");
    EXPECT_EQ (field ("product_name"), "Preset Test");

    // It is kept where the folder search finds it.
    EXPECT_TRUE (PresetFile::find ("Preset Test", "From Market").existsAsFile());
}

TEST_F (MarketPresetTest, ADownloadThatIsNotAPresetIsRefusedAndNotKept)
{
    server.answer ("/presets/download_preset/", rest_testing::Reply::text ("{\"error\": \"no such preset\"}"));

    EffectInstance<PresetEffect> e;
    e.setValue (0, 3.0f);
    e.getPresetMetaData().setProperty ("name", "Mine", nullptr);
    EXPECT_FALSE (e.loadPreset ("Missing"));

    ASSERT_TRUE (waitFor ([&] { return messagesTitled ("Preset Not Loaded") == 1; }, 10000));
    EXPECT_EQ (e.getCurrentPresetName(), "Mine");
    EXPECT_EQ (e.value (0), 3.0f);
    EXPECT_FALSE (PresetFile::find ("Preset Test", "Missing").existsAsFile());
}

TEST_F (MarketPresetTest, TheServersRecordOfTheCurrentPresetIsMergedIntoItsMetadata)
{
    server.answer ("/presets/get_preset/",
                   rest_testing::Reply::json ("{\"preset\": {\"name\": \"Warm\", \"id\": 12, \"comments\": \"from the market\","
                                              " \"download_link\": \"https://127.0.0.1/not-a-preset.zip\"}}"));

    EffectInstance<PresetEffect> e;
    e.getPresetMetaData().setProperty ("name", "Warm", nullptr);
    e.refreshPresetMeta (false);

    ASSERT_TRUE (waitFor ([&] { return e.getPresetMetaData().hasProperty ("comments"); }, 10000));
    EXPECT_EQ (e.getPresetMetaData()["comments"].toString(), "from the market");
    EXPECT_EQ ((int) e.getPresetMetaData()["id"], 12);
    EXPECT_FALSE (e.getPresetMetaData().hasProperty ("download_link")); // only links to preset files

    ASSERT_EQ (server.count ("/presets/get_preset/"), 1);
    const auto request = server.requests().front();
    EXPECT_EQ (request.field ("preset_name"), "Warm");
    EXPECT_EQ (request.field ("product_name"), "Preset Test");
    EXPECT_EQ (request.field ("user_email"), ""); // nobody is logged in
}

TEST_F (MarketPresetTest, TheUsersRecordAskedAtStartIsMergedOnlyWhenItIsTheLoggedInAccounts)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const auto logInByAddressOnly = [&] {
        shared->userData.removeAllProperties (nullptr);
        shared->userData.setProperty ("email", "ann@example.com", nullptr);
    };
    logInByAddressOnly();
    server.answer ("/registration/get_user_info/",
                   rest_testing::Reply::json (R"({"id": 7, "userId": 7, "email": "Ann@Example.com", "name": "Ann", "password": "hunter2"})"));

    // The first effect of a process with a user but no user id asks for the record.
    InternalPlugin::refreshingUserData = false;
    EffectInstance<PresetEffect> e;
    ASSERT_TRUE (waitFor ([&] { return shared->userData.hasProperty ("userId"); }, 10000));
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_EQ (shared->getUserName(), "Ann");
    EXPECT_FALSE (shared->userData.hasProperty ("password"));
    ASSERT_EQ (server.count ("/registration/get_user_info/"), 1);
    EXPECT_EQ (server.requests().front().field ("user_email"), "ann@example.com");

    // A record of another address (the user changed meanwhile), or of none, changes nothing.
    const std::vector<std::pair<const char*, const char*>> refused {
        { "another account", R"({"id": 8, "userId": 8, "email": "bob@example.com", "name": "Bob"})" },
        { "no address", R"({"id": 9, "userId": 9, "name": "Nobody"})" },
    };
    for (const auto& [what, record] : refused)
    {
        logInByAddressOnly();
        e.getApiAdaptor().saveResponse (API_Adaptor::serverUrl ("registration/get_user_info/").withParameter ("user_email", "ann@example.com"), record);
        e.APIAdaptorFinished();
        EXPECT_FALSE (shared->userData.hasProperty ("userId")) << what;
        EXPECT_FALSE (shared->userData.hasProperty ("name")) << what;
        EXPECT_TRUE (e.getApiAdaptor().copyOfResponses().isEmpty()) << what; // taken, not left to age
    }
    shared->userData.removeAllProperties (nullptr);
}

namespace
{
struct NoPosition : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};
} // namespace

// The master's first block asks for the default preset. It loads, from the machine or from the
// market, unless a state (here one without a preset name) is restored before it arrives.
TEST_F (MarketPresetTest, TheDefaultPresetGivesWayToAStateRestoredBeforeItArrives)
{
    const auto defaultBytes = presetFileBytes ("Default", 9.0f);
    server.answer ("/presets/download_preset/", rest_testing::Reply::file (defaultBytes));

    EffectInstance<PresetEffect> source;
    source.setValue (0, 4.0f);
    juce::MemoryBlock restored;
    source.getStateInformation (restored);

    struct Case
    {
        const char* what;
        bool onMachine, restore;
        float expected;
        const char* expectedName;
    };
    const Case cases[] = {
        { "on the machine, nothing restored", true, false, 9.0f, "Default" },
        { "on the machine, a state restored first", true, true, 4.0f, "" },
        { "from the market, nothing restored", false, false, 9.0f, "Default" },
        { "from the market, a state restored while it downloads", false, true, 4.0f, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // No copy of the default preset from the case before is left (a download is kept).
        for (auto kept = PresetFile::find ("Preset Test", "Default"); kept.existsAsFile(); kept = PresetFile::find ("Preset Test", "Default"))
            ASSERT_TRUE (kept.deleteFile());
        if (c.onMachine)
            ASSERT_TRUE (PresetFile::effectFolder ("Preset Test").getChildFile ("Default.fx").replaceWithData (defaultBytes.getData(), defaultBytes.getSize()));
        const int downloadsBefore = server.count ("/presets/download_preset/");

        EffectInstance<PresetEffect> master;
        master.setAsMasterProcessor();
        ASSERT_TRUE (waitForLoad (master)); // the settings read
        NoPosition playHead;
        master.setPlayHead (&playHead);
        master.prepareToPlay (48000.0, 64);
        server.holdReplies (true);

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        master.processBlock (buffer, midi);

        if (! c.onMachine)
        {
            // The block's request is taken up: the preset is being fetched.
            juce::SharedResourcePointer<MessageThreadMailbox>()->drain();
            ASSERT_TRUE (waitFor ([&] { return server.count ("/presets/download_preset/") > downloadsBefore; }));
            EXPECT_EQ (master.getPendingPresetName(), "Default");
        }
        if (c.restore)
            master.setStateInformation (restored.getData(), (int) restored.getSize());

        server.holdReplies (false);
        juce::SharedResourcePointer<MessageThreadMailbox>()->drain();
        ASSERT_TRUE (waitFor ([&] { return master.getPendingPresetName().isEmpty(); }));
        if (! c.restore)
            ASSERT_TRUE (waitFor ([&] { return master.getCurrentPresetName() == "Default"; }));
        ASSERT_TRUE (waitForLoad (master));
        EXPECT_EQ (master.value (0), c.expected);
        EXPECT_EQ (master.getCurrentPresetName(), juce::String (c.expectedName));
    }
}
