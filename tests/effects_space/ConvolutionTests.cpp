/*
 * Checks a convolution effect from impulse file to sound, and the rules for which files a saved
 * scene may open. Loading is asynchronous: a test asks for a load, waits until none is pending and
 * the count of published engines has risen, and only then renders audio or inspects the engine.
 * The base fixture supplies the processor and helpers for writing impulses and predicting their
 * normalised level. A derived fixture adds a loopback server that stands in for the clip service,
 * used when a scene names an impulse that is not on disk.
 */
#include "effects/space/Convolution.h"
#include "framework/EffectInstance.h"
#include "services/CustomPlayHead.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

#include "ImpulseFiles.h"
#include "support/CostWatch.h"
#include "support/FuzzSeeds.h"
#include "support/LoopbackServer.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{
using namespace impulse_files;

// The reported latency reaches the processor through the message thread.
void pumpMessagesForLatency() { runFor (20); }

struct ConvolutionFixture : public ::testing::Test
{
    ConvolutionFixture()
    {
        // The scale is set by a static call and would outlast this fixture, so the destructor puts
        // 1.0 back. It is shortened before the processor exists, so that its requests run with it
        // from the start.
        API_Adaptor::setTimeoutScale (0.1);
        conv = std::make_unique<EffectInstance<ConvolutionProcessor>>();
        conv->setPlayHead (&playHead);
    }
    ~ConvolutionFixture() override
    {
        // The processor goes first, while the play head, the platform and the short timeouts are
        // still in place.
        conv.reset();
        API_Adaptor::setTimeoutScale (1.0);
    }

    // Waits for the loader to be idle and for the count to reach atLeast. The count only tells
    // loads apart if the caller passes the earlier count plus one; with the default of 1, an
    // engine published before satisfies it at once. Idleness alone would not do, since a refused
    // load also ends idle.
    bool published (int atLeast = 1)
    {
        return waitUntil ([&] { return ! conv->isLoadPending() && conv->getNumPublished() >= atLeast; });
    }

    // The path may contain subfolders. A failed write is recorded as a test failure but the file
    // is still returned, so the caller goes on.
    juce::File writeImpulse (const juce::String& relative, const juce::AudioBuffer<float>& ir, double rate)
    {
        const auto f = ConvolutionProcessor::impulseFolder().getChildFile (relative);
        EXPECT_TRUE (writeWav (f, ir, rate));
        return f;
    }

    // Predicts the gain the loader applies: 0.125 over the root of the energy of the loudest
    // channel. A unit impulse has energy 1 and gets 0.125; energy 4 would get 0.0625. One gain
    // serves all channels, which keeps their balance. The impulse must not be silent, as that
    // would divide by zero.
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
    // The file is written at the session's rate, so no resampling alters it and the output can be
    // compared sample by sample.
    const auto file = writeImpulse ("tail.wav", ir, rate);

    conv->prepareToPlay (rate, block);
    conv->loadImpulseFromFile (file);
    ASSERT_TRUE (published());
    pumpMessagesForLatency();

    const int latency = conv->getLatencySamples();
    // The input is long enough for the latency and the whole tail to come out, with two blocks to
    // spare.
    const auto out = render (*conv, impulseSignal (2, length + latency + 2 * block), block);
    const double g = normalisation (ir);

    // Stays -1 if nothing exceeds the threshold, which then fails the comparison. The check needs
    // the tail's first sample to be louder than 1e-4 after normalisation; anything audible earlier
    // would give a smaller index.
    int firstSound = -1;
    for (int i = 0; i < out.getNumSamples() && firstSound < 0; ++i)
        if (std::abs (out.getSample (0, i)) > 1.0e-4f)
            firstSound = i;
    EXPECT_EQ (firstSound, latency);

    // The largest error over both channels, each read from the latency onwards and compared with
    // the original times the one shared gain.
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

// Samples are compared for equality at the same index, so even a tiny gain or a delay of one
// sample on the dry path would fail.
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

    // Only the block size changes here, which must not cost a rebuild.
    conv->prepareToPlay (48000.0, 256);
    EXPECT_EQ (conv->getNumPublished(), afterLoad);

    conv->prepareToPlay (96000.0, 512);
    // The count is read without waiting, so the rebuild has to be finished when prepareToPlay
    // returns, and exactly one engine may have been published.
    EXPECT_EQ (conv->getNumPublished(), afterLoad + 1);
    EXPECT_EQ (conv->getEngine()->getSampleRate(), 96000.0);
    // The same stretch of sound takes twice as many samples at 96 kHz; up to 40 samples of
    // difference are allowed.
    EXPECT_NEAR (conv->getEngine()->getImpulseLength(), 2 * length48, 40);
}

TEST_F (ConvolutionFixture, WhatIsNotAnAudioFileIsNeverLoaded)
{
    conv->prepareToPlay (48000.0, 512);
    const auto folder = ConvolutionProcessor::impulseFolder();
    const auto text = folder.getChildFile ("notes.txt");
    folder.createDirectory();
    // The content begins like a WAV file but the name does not end like one; the folder below is
    // the reverse case, an audio name on something that is not a file.
    text.replaceWithText ("RIFF");
    const auto dir = folder.getChildFile ("looks.wav");
    dir.createDirectory();

    for (const auto& f : { text, dir, folder.getChildFile ("missing.wav"), juce::File() })
        conv->loadImpulseFromFile (f);
    // A refusal announces nothing, so the test gives a wrong load time to show up before it looks
    // at the count.
    runFor (100);
    EXPECT_EQ (conv->getNumPublished(), 0);
    EXPECT_TRUE (conv->getImpulsePath().isEmpty());
}

// Impulse files from outside: a header that claims an absurd rate or layout is refused before
// anything is allocated for it, a file shorter than its header claims gives only the sound it
// holds, a refused file is not kept as the impulse's path, and after each one the loader loads
// the next impulse.
TEST_F (ConvolutionFixture, HostileImpulseFilesAreRefusedCheaplyAndTheNextImpulseLoads)
{
    conv->prepareToPlay (48000.0, 512);
    // Two files take turns as the next impulse. With only one, the path check after a refused case
    // would already hold from the round before, even if nothing had loaded.
    const juce::File good[] = { writeImpulse ("good a.wav", noiseTail (2400, 5), 48000.0),
                                writeImpulse ("good b.wav", noiseTail (2400, 6), 48000.0) };
    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good[0].loadFileAsData (goodBytes));
    testing_support::writeFuzzSeed ("impulse_file", "float-stereo-wav", goodBytes.getData(), goodBytes.getSize());

    // 2000 frames of 8-bit sound: a pulse that decays to the middle value (silence).
    juce::MemoryBlock pulse (2000);
    // The sign alternates around 128: sample 0 is 228 and sample 1 is 128 - 99 = 29. From about
    // sample 691 the amplitude falls below 1 and truncates to 0, so the rest is exact silence.
    for (int i = 0; i < 2000; ++i)
        static_cast<juce::uint8*> (pulse.getData())[i] = (juce::uint8) (128 + (i % 2 == 0 ? 1 : -1) * (int) (100.0 * std::exp (-i / 150.0)));

    // 2^31 is one more than a signed 32-bit integer holds, so reading the claim as int would turn
    // it negative.
    constexpr juce::uint32 twoGigaFrames = 0x80000000u;
    constexpr juce::int64 sparse = -1; // a sparse file of 2 GB, nothing written in it
    // No loaded impulse has length 0, so the same field can hold either a limit or the refusal,
    // which is also its default.
    constexpr int refused = 0;
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        // The limit counts samples after conversion: 2000 frames at 384 kHz shrink by a factor of
        // 8 to 250, with 2 more allowed for the edges, while 2000 frames at 48 kHz stay 2000.
        int longest = refused; // the longest impulse it may give at 48 kHz, or refused
        juce::int64 size = 0;
    } cases[] = {
        { "a WAV claiming 10 MHz and 2^31 frames", wavBytes (1, 10000000, 8, twoGigaFrames, pulse) },
        { "a WAV claiming 1 GHz and 2^31 frames", wavBytes (1, 1000000000, 8, twoGigaFrames, pulse) },
        { "a WAV claiming 7999 Hz", wavBytes (1, 7999, 8, 2000, pulse) },
        { "a WAV claiming a negative rate", wavBytes (1, -48000, 8, 2000, pulse) },
        { "a WAV claiming 65535 channels of 24 bits", wavBytes (65535, 48000, 24, twoGigaFrames, pulse) },
        { "a WAV claiming no channels", wavBytes (0, 48000, 8, 2000, pulse) },
        { "an empty file", {} },
        { "text", juce::MemoryBlock ("RIFF is not enough", 18) },
        { "2 GB of nothing", {}, refused, sparse },
        { "a WAV at 384 kHz claiming 2^31 frames but holding 2000", wavBytes (1, 384000, 8, twoGigaFrames, pulse), 2000 / 8 + 2 },
        { "an 8-bit WAV claiming 4 s but holding 2000 frames", wavBytes (1, 48000, 8, 192000, pulse), 2000 },
    };

    int next = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case reuses this one path, so only the content differs from round to round.
        const auto file = platform.root().getChildFile ("outside").getChildFile ("hostile.wav");
        file.getParentDirectory().createDirectory();
        if (c.bytes.isEmpty())
            ASSERT_TRUE (file.deleteFile() && file.create().wasOk()); // (no data would delete the file)
        else
            ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // Extending the file adds zeros without writing them. The cast matters because 2 << 30
        // does not fit in an int. This case gives no fuzz seed, as it has no bytes of its own.
        if (c.size == sparse)
            std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) 2 << 30);
        else
            testing_support::writeFuzzSeed ("impulse_file", testing_support::fuzzSeedName (c.what), c.bytes.getData(), c.bytes.getSize());

        // Taken before the load, since a refusal must leave both the count and the path as they
        // were.
        const auto publishedBefore = conv->getNumPublished();
        const auto playing = conv->getImpulsePath();
        // The wait belongs inside the measurement: the work goes on after the call returns, and
        // timing the call alone would miss it. The wait is for idleness only, because refused
        // files publish nothing.
        const auto cost = testing_support::measureCost ([&] {
            conv->loadImpulseFromFile (file);
            EXPECT_TRUE (waitUntil ([&] { return ! conv->isLoadPending(); }));
        });
        EXPECT_LT (cost.seconds, 1.0);
        // Far below what the headers claim: 2^31 frames need 2 GB even at one byte each, so
        // allocating by the header would show here.
        EXPECT_LT (cost.peakGrowthBytes, 100 * 1024 * 1024);

        if (c.longest == refused)
        {
            EXPECT_EQ (conv->getNumPublished(), publishedBefore);
            EXPECT_EQ (conv->getImpulsePath(), playing);
        }
        else
        {
            // A shortened file is still loaded, and exactly once; its length must follow the data
            // present and not the header.
            EXPECT_EQ (conv->getNumPublished(), publishedBefore + 1);
            EXPECT_EQ (conv->getImpulsePath(), file.getFullPathName());
            ASSERT_NE (conv->getEngine(), nullptr);
            EXPECT_LE (conv->getEngine()->getImpulseLength(), c.longest);
        }

        // Cases 0, 2, 4 and so on get the first file, the others the second.
        const auto& goodFile = good[next++ % 2];
        const auto publishedAfter = conv->getNumPublished();
        conv->loadImpulseFromFile (goodFile);
        // Asks for one more than the current count; otherwise an engine from an earlier round
        // would pass for this one.
        EXPECT_TRUE (published (publishedAfter + 1)) << "the next impulse did not load";
        EXPECT_EQ (conv->getImpulsePath(), goodFile.getFullPathName());
    }
}

TEST_F (ConvolutionFixture, ScenePathsStayInsideTheImpulseFolderAndNameOnlyAudioFiles)
{
    const auto inside = writeImpulse ("halls/big.wav", unitImpulse(), 48000.0);
    const auto outside = platform.root().getChildFile ("mine").getChildFile ("room.wav");
    writeWav (outside, unitImpulse(), 48000.0);
    const auto outsideText = platform.root().getChildFile ("mine").getChildFile ("room.txt");
    outsideText.replaceWithText ("x");
    ConvolutionProcessor::impulseFolder().getChildFile ("halls/readme.txt").replaceWithText ("x");
    // Absolute paths are accepted below the media and downloads folders too, not just below the
    // impulse folder, so there is one file in each to prove it.
    const auto inMedia = mediaDirectory.getChildFile ("30/clip.wav");
    writeWav (inMedia, unitImpulse(), 48000.0);
    const auto downloaded = downloadDirectory.getChildFile ("clips/VaveVidod/hall.wav");
    writeWav (downloaded, unitImpulse(), 48000.0);
    // A link inside the impulse folder to the user's own file leads out of it.
    const auto link = ConvolutionProcessor::impulseFolder().getChildFile ("halls/linked.wav");
    // Called on the target with the link as argument; true replaces a link that already exists.
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    // A file inside the folder keeps its relative path, while one from elsewhere is reduced to its
    // bare name, so a scene does not carry the user's folder names.
    EXPECT_EQ (ConvolutionProcessor::scenePathFor (inside), "halls/big.wav");
    EXPECT_EQ (ConvolutionProcessor::scenePathFor (outside), "room.wav");

    const struct
    {
        juce::String path;
        // An empty File means that the path is refused.
        juce::File expected;
    } cases[] = {
        { "halls/big.wav", inside },
        { "halls\\big.wav", inside },
        { "halls//big.wav", inside },
        { "halls/readme.txt", {} },
        { "../../mine/room.wav", {} },
        { "halls/../halls/big.wav", {} },
        { inside.getFullPathName(), inside },
        { inMedia.getFullPathName(), inMedia },
        { downloaded.getFullPathName(), downloaded },
        { outside.getFullPathName(), {} }, // the user's own file is not the market's to open
        { ConvolutionProcessor::impulseFolder().getFullPathName() + "/../../../../../../mine/room.wav", {} },
        { "halls/linked.wav", {} },
        { link.getFullPathName(), {} },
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

    // A second processor reads the scene, so the path can only come from the saved text. It is
    // checked without waiting, as it must be known as soon as loadScene returns.
    EffectInstance<ConvolutionProcessor> restored;
    restored.loadScene (scene);
    EXPECT_EQ (restored.getImpulsePath(), inside.getFullPathName());
}

//==============================================================================
struct MarketFixture : public ConvolutionFixture
{
    MarketFixture()
    {
        // Set before any scene is loaded, so that the lookups go to the loopback server.
        platform.setServerAddress (server.address());
        // Written beside the impulse folder and not into it, so the local search cannot find this
        // sound and only a download can deliver it.
        writeWav (platform.root().getChildFile ("served.wav"), noiseTail (2000, 4), 48000.0);
        juce::MemoryBlock wav;
        platform.root().getChildFile ("served.wav").loadFileAsData (wav);
        server.answer ("/clips/VaveVidod/Jfk.wav", rest_testing::Reply::file (wav, "audio/wav"));
        server.answer ("/clips/VaveVidod/Jfk_p.mp3.wav", rest_testing::Reply::file (wav, "audio/wav"));
        conv->prepareToPlay (48000.0, 512);
    }

    // Names a file that the fixture does not create, so loading has to fall back on the preset's
    // name.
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
    // The space in the preset's name becomes an underscore in the file name: "Jfk Underpass" is
    // looked for as Jfk_Underpass.wav.
    const auto local = writeImpulse ("Jfk_Underpass.wav", noiseTail (1000, 9), 48000.0);
    conv->loadScene (missingScene());
    ASSERT_TRUE (published());
    EXPECT_EQ (conv->getImpulsePath(), local.getFullPathName());
    // Leaves time for a late request, so that a count of zero means that none was sent.
    runFor (200);
    EXPECT_EQ (server.count ("/audioclip/get_audio_info/"), 0);
}

TEST_F (MarketFixture, AMissingAbsoluteImpulseIsNotLookedForElsewhere)
{
    auto scene = missingScene();
    scene.setProperty ("file", platform.root().getChildFile ("gone.wav").getFullPathName(), nullptr);
    // This file would match by the preset's name, yet must not be used: the fallback applies to
    // relative names only.
    writeImpulse ("Jfk_Underpass.wav", noiseTail (1000, 9), 48000.0);
    conv->loadScene (scene);
    runFor (300);
    EXPECT_EQ (conv->getNumPublished(), 0);
    // Without a path, requests of every kind are counted.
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
    // The server's address is known only at run time, so it is put into the reply here and not in
    // the table.
    server.answer ("/audioclip/get_audio_info/",
                   rest_testing::Reply::json (juce::String (c.json).replace ("%s", server.address())));

    conv->loadScene (missingScene());
    // Must come before requests().front(), which needs at least one request to have arrived.
    ASSERT_TRUE (server.waitForRequests (1));
    const auto request = server.requests().front();
    EXPECT_EQ (request.path, "/audioclip/get_audio_info/");
    EXPECT_EQ (request.field ("pack"), "VaveVidod");
    // The query carries the preset's name with its space, and not the file name stored in the
    // scene.
    EXPECT_EQ (request.field ("file"), "Jfk Underpass");

    if (c.expectedSubPath != nullptr)
    {
        ASSERT_TRUE (published()) << c.name;
        EXPECT_EQ (conv->getImpulsePath(), downloadDirectory.get().getChildFile (c.expectedSubPath).getFullPathName());
    }
    else
    {
        // Nothing signals that a link was turned down, so the test waits and then checks three
        // traces: no engine, no file above the downloads folder and no fetch of the clip.
        runFor (600);
        EXPECT_EQ (conv->getNumPublished(), 0) << c.name;
        EXPECT_FALSE (platform.root().getChildFile ("escaped.wav").exists());
        EXPECT_EQ (server.count ("/clips/VaveVidod/Jfk.wav"), 0);
    }
}

// In the escaping cases the dots are percent-encoded: %2e%2e decodes to a parent step at once,
// while %252e%252e first decodes to %2e%2e and only a second decoding yields the dots. A link must
// therefore be judged by the path it finally leads to.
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
        // Test names may not contain spaces, so they become underscores.
        auto s = juce::String (info.param.name).replaceCharacter (' ', '_');
        return s.toStdString();
    });

TEST_F (MarketFixture, ASlowServerNeverHoldsTheSceneLoadAndTheImpulsePlayingStays)
{
    const auto first = writeImpulse ("first.wav", unitImpulse(), 48000.0);
    conv->loadImpulseFromFile (first);
    ASSERT_TRUE (published());

    // Replies are held back before the scene is loaded, so a loadScene that waited for the answer
    // would exceed the time limit below.
    server.holdReplies (true);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    conv->loadScene (missingScene());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 250.0);

    // Still the unit impulse (normalised to 0.125), block after block.
    const auto out = render (*conv, impulseSignal (2, 2048), 512);
    // The peak is expected at sample 0, so this setup must add no delay. The next check covers the
    // other 2047 samples, where a changed impulse or a dropout would leave something behind.
    EXPECT_NEAR (out.getSample (0, 0), 0.125f, 1.0e-6f);
    EXPECT_NEAR (out.getMagnitude (0, 1, 2047), 0.0f, 1.0e-6f);
    // Lets the held request finish before the fixture is torn down.
    server.holdReplies (false);
}
} // namespace
