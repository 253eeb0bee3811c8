#include "effects/space/Convolution.h"
#include "services/CustomPlayHead.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

#include "ImpulseFiles.h"
#include "support/LoopbackServer.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace impulse_files;

// The reported latency reaches the processor through the message thread.
void pumpMessagesForLatency() { runFor (20); }

struct ConvolutionFixture : public ::testing::Test
{
    ConvolutionFixture()
    {
        API_Adaptor::setTimeoutScale (0.1);
        conv = std::make_unique<ConvolutionProcessor>();
        conv->setPlayHead (&playHead);
    }
    ~ConvolutionFixture() override
    {
        conv.reset();
        API_Adaptor::setTimeoutScale (1.0);
    }

    bool published (int atLeast = 1)
    {
        return waitUntil ([&] { return ! conv->isLoadPending() && conv->getNumPublished() >= atLeast; });
    }

    juce::File writeImpulse (const juce::String& relative, const juce::AudioBuffer<float>& ir, double rate)
    {
        const auto f = ConvolutionProcessor::impulseFolder().getChildFile (relative);
        EXPECT_TRUE (writeWav (f, ir, rate));
        return f;
    }

    static double normalisation (const juce::AudioBuffer<float>& ir)
    {
        double loudest = 0.0;
        for (int c = 0; c < ir.getNumChannels(); ++c)
        {
            double e = 0.0;
            for (int i = 0; i < ir.getNumSamples(); ++i)
                e += (double) ir.getSample (c, i) * ir.getSample (c, i);
            loudest = juce::jmax (loudest, e);
        }
        return 0.125 / std::sqrt (loudest);
    }

    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<ConvolutionProcessor> conv;
};

struct RateAndBlock
{
    double rate;
    int block;
};

class ConvolutionLatency : public ConvolutionFixture,
                           public ::testing::WithParamInterface<RateAndBlock>
{
};

// A decaying noise tail written to a WAV file, convolved with a unit impulse, comes back
// (normalised) delayed by exactly the latency the convolver reports, and nothing before it.
TEST_P (ConvolutionLatency, AnImpulseFileComesBackDelayedByTheReportedLatency)
{
    const auto [rate, block] = GetParam();
    const int length = (int) (0.6 * rate);
    const auto ir = noiseTail (length, 7);
    const auto file = writeImpulse ("tail.wav", ir, rate);

    conv->prepareToPlay (rate, block);
    conv->loadImpulseFromFile (file);
    ASSERT_TRUE (published());
    pumpMessagesForLatency();

    const int latency = conv->getLatencySamples();
    const auto out = render (*conv, impulseSignal (2, length + latency + 2 * block), block);
    const double g = normalisation (ir);

    int firstSound = -1;
    for (int i = 0; i < out.getNumSamples() && firstSound < 0; ++i)
        if (std::abs (out.getSample (0, i)) > 1.0e-4f)
            firstSound = i;
    EXPECT_EQ (firstSound, latency);

    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            worst = juce::jmax (worst, std::abs (out.getSample (c, i + latency) - g * ir.getSample (c, i)));
    EXPECT_LT (worst, 1.0e-5);
    EXPECT_EQ (conv->getImpulsePath(), file.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ConvolutionLatency,
                          ::testing::Values (RateAndBlock { 44100.0, 64 }, RateAndBlock { 44100.0, 512 },
                                             RateAndBlock { 48000.0, 64 }, RateAndBlock { 48000.0, 512 }));

TEST_F (ConvolutionFixture, WithoutAnImpulseTheInputPassesUnchanged)
{
    conv->prepareToPlay (48000.0, 256);
    auto in = noiseTail (3000, 3);
    const auto out = render (*conv, in, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i));
}

TEST_F (ConvolutionFixture, ANewRateRebuildsTheImpulseAndTheSameRateDoesNot)
{
    const auto file = writeImpulse ("room.wav", noiseTail (4800, 2), 48000.0);
    conv->prepareToPlay (48000.0, 512);
    conv->loadImpulseFromFile (file);
    ASSERT_TRUE (published());
    const int afterLoad = conv->getNumPublished();
    const int length48 = conv->getEngine()->getImpulseLength();

    conv->prepareToPlay (48000.0, 256);
    EXPECT_EQ (conv->getNumPublished(), afterLoad);

    conv->prepareToPlay (96000.0, 512);
    EXPECT_EQ (conv->getNumPublished(), afterLoad + 1);
    EXPECT_EQ (conv->getEngine()->getSampleRate(), 96000.0);
    EXPECT_NEAR (conv->getEngine()->getImpulseLength(), 2 * length48, 40);
}

TEST_F (ConvolutionFixture, WhatIsNotAnAudioFileIsNeverLoaded)
{
    conv->prepareToPlay (48000.0, 512);
    const auto folder = ConvolutionProcessor::impulseFolder();
    const auto text = folder.getChildFile ("notes.txt");
    folder.createDirectory();
    text.replaceWithText ("RIFF");
    const auto dir = folder.getChildFile ("looks.wav");
    dir.createDirectory();

    for (const auto& f : { text, dir, folder.getChildFile ("missing.wav"), juce::File() })
        conv->loadImpulseFromFile (f);
    runFor (100);
    EXPECT_EQ (conv->getNumPublished(), 0);
    EXPECT_TRUE (conv->getImpulsePath().isEmpty());
}

TEST_F (ConvolutionFixture, ScenePathsStayInsideTheImpulseFolderAndNameOnlyAudioFiles)
{
    const auto inside = writeImpulse ("halls/big.wav", unitImpulse(), 48000.0);
    const auto outside = platform.root().getChildFile ("mine").getChildFile ("room.wav");
    writeWav (outside, unitImpulse(), 48000.0);
    const auto outsideText = platform.root().getChildFile ("mine").getChildFile ("room.txt");
    outsideText.replaceWithText ("x");
    ConvolutionProcessor::impulseFolder().getChildFile ("halls/readme.txt").replaceWithText ("x");

    EXPECT_EQ (ConvolutionProcessor::scenePathFor (inside), "halls/big.wav");
    EXPECT_EQ (ConvolutionProcessor::scenePathFor (outside), "room.wav");

    const struct
    {
        juce::String path;
        juce::File expected;
    } cases[] = {
        { "halls/big.wav", inside },
        { "halls\\big.wav", inside },
        { "halls//big.wav", inside },
        { "halls/readme.txt", {} },
        { "../../mine/room.wav", {} },
        { "halls/../halls/big.wav", {} },
        { outside.getFullPathName(), outside },
        { outsideText.getFullPathName(), {} },
        { "C:\\no\\such\\room.wav", {} }, // a drive path becomes an absolute one: missing
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ConvolutionProcessor::resolveScenePath (c.path), c.expected) << c.path;
}

TEST_F (ConvolutionFixture, SavedSceneNamesTheImpulseRelativeToTheImpulseFolder)
{
    const auto inside = writeImpulse ("halls/big.wav", unitImpulse(), 48000.0);
    conv->loadImpulseFromFile (inside);
    juce::ValueTree scene ("scene");
    conv->saveScene (scene);
    EXPECT_EQ (scene["file"].toString(), "halls/big.wav");

    ConvolutionProcessor restored;
    restored.loadScene (scene);
    EXPECT_EQ (restored.getImpulsePath(), inside.getFullPathName());
}

//==============================================================================
struct MarketFixture : public ConvolutionFixture
{
    MarketFixture()
    {
        platform.setServerAddress (server.address());
        writeWav (platform.root().getChildFile ("served.wav"), noiseTail (2000, 4), 48000.0);
        juce::MemoryBlock wav;
        platform.root().getChildFile ("served.wav").loadFileAsData (wav);
        server.answer ("/clips/VaveVidod/Jfk.wav", rest_testing::Reply::file (wav, "audio/wav"));
        server.answer ("/clips/VaveVidod/Jfk_p.mp3.wav", rest_testing::Reply::file (wav, "audio/wav"));
        conv->prepareToPlay (48000.0, 512);
    }

    juce::ValueTree missingScene() const
    {
        juce::ValueTree scene ("scene");
        scene.setProperty ("file", "Jfk.wav", nullptr);
        scene.setProperty ("preset_name", "Jfk Underpass", nullptr);
        return scene;
    }

    rest_testing::LoopbackServer server;
};

TEST_F (MarketFixture, AMissingImpulseIsFirstLookedForByThePresetsNameInTheImpulseFolder)
{
    const auto local = writeImpulse ("Jfk_Underpass.wav", noiseTail (1000, 9), 48000.0);
    conv->loadScene (missingScene());
    ASSERT_TRUE (published());
    EXPECT_EQ (conv->getImpulsePath(), local.getFullPathName());
    runFor (200);
    EXPECT_EQ (server.count ("/audioclip/get_audio_info/"), 0);
}

TEST_F (MarketFixture, AMissingAbsoluteImpulseIsNotLookedForElsewhere)
{
    auto scene = missingScene();
    scene.setProperty ("file", platform.root().getChildFile ("gone.wav").getFullPathName(), nullptr);
    writeImpulse ("Jfk_Underpass.wav", noiseTail (1000, 9), 48000.0);
    conv->loadScene (scene);
    runFor (300);
    EXPECT_EQ (conv->getNumPublished(), 0);
    EXPECT_EQ (server.count(), 0);
}

struct ReplyCase
{
    const char* name;
    const char* json;            // "%s" stands for the server's address
    const char* expectedSubPath; // where the impulse lands below the downloads folder, or null
};

class MarketReplies : public MarketFixture,
                      public ::testing::WithParamInterface<ReplyCase>
{
};

// The clip query goes out with the preset's name; the link of the reply is downloaded into
// the downloads folder and loaded, unless it would leave that folder or is not a permitted
// address.
TEST_P (MarketReplies, TheReplysLinkIsDownloadedAndLoadedOnlyInsideTheDownloadsFolder)
{
    const auto& c = GetParam();
    server.answer ("/audioclip/get_audio_info/",
                   rest_testing::Reply::json (juce::String (c.json).replace ("%s", server.address())));

    conv->loadScene (missingScene());
    ASSERT_TRUE (server.waitForRequests (1));
    const auto request = server.requests().front();
    EXPECT_EQ (request.path, "/audioclip/get_audio_info/");
    EXPECT_EQ (request.field ("pack"), "VaveVidod");
    EXPECT_EQ (request.field ("file"), "Jfk Underpass");

    if (c.expectedSubPath != nullptr)
    {
        ASSERT_TRUE (published()) << c.name;
        EXPECT_EQ (conv->getImpulsePath(), downloadDirectory.get().getChildFile (c.expectedSubPath).getFullPathName());
    }
    else
    {
        runFor (600);
        EXPECT_EQ (conv->getNumPublished(), 0) << c.name;
        EXPECT_FALSE (platform.root().getChildFile ("escaped.wav").exists());
        EXPECT_EQ (server.count ("/clips/VaveVidod/Jfk.wav"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Links, MarketReplies,
    ::testing::Values (ReplyCase { "download", R"({"download_link": "%s/clips/VaveVidod/Jfk.wav"})", "clips/VaveVidod/Jfk.wav" },
                       ReplyCase { "preview only", R"({"preview_link": "%s/clips/VaveVidod/Jfk_p.mp3.wav"})", "clips/VaveVidod/Jfk_p.mp3.wav" },
                       ReplyCase { "escaping", R"({"download_link": "%s/clips/%2e%2e/%2e%2e/%2e%2e/escaped.wav"})", nullptr },
                       ReplyCase { "double escaping", R"({"download_link": "%s/clips/%252e%252e/%252e%252e/escaped.wav"})", nullptr },
                       ReplyCase { "plain http elsewhere", R"({"download_link": "http://192.0.2.1/clips/VaveVidod/Jfk.wav"})", nullptr },
                       ReplyCase { "not audio", R"({"download_link": "%s/clips/VaveVidod/Jfk.sh"})", nullptr },
                       ReplyCase { "no link", R"({"name": "Jfk"})", nullptr }),
    [] (const auto& info) {
        auto s = juce::String (info.param.name).replaceCharacter (' ', '_');
        return s.toStdString();
    });

TEST_F (MarketFixture, ASlowServerNeverHoldsTheSceneLoadAndTheImpulsePlayingStays)
{
    const auto first = writeImpulse ("first.wav", unitImpulse(), 48000.0);
    conv->loadImpulseFromFile (first);
    ASSERT_TRUE (published());

    server.holdReplies (true);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    conv->loadScene (missingScene());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 250.0);

    // Still the unit impulse (normalised to 0.125), block after block.
    const auto out = render (*conv, impulseSignal (2, 2048), 512);
    EXPECT_NEAR (out.getSample (0, 0), 0.125f, 1.0e-6f);
    EXPECT_NEAR (out.getMagnitude (0, 1, 2047), 0.0f, 1.0e-6f);
    server.holdReplies (false);
}
} // namespace
