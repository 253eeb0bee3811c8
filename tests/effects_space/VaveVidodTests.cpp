#include "effects/space/VaveVidod.h"
#include "services/CustomPlayHead.h"
#include "services/globals.h"

#include "ImpulseFiles.h"
#include "support/LoopbackServer.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace impulse_files;
using V = VaveVidodProcessor;

void set (MidiParam* p, float v) { p->updateValue (p->convertTo0to1 (v), true, 0.0); }

struct VaveVidodFixture : public ::testing::Test
{
    VaveVidodFixture() { fx = make(); }
    ~VaveVidodFixture() override { fx.reset(); }

    std::unique_ptr<VaveVidodProcessor> make()
    {
        auto p = std::make_unique<EffectInstance<VaveVidodProcessor>>();
        p->setPlayHead (&playHead);
        return p;
    }

    /** Writes ir into the impulse folder and makes it fx's impulse. */
    juce::File useImpulse (VaveVidodProcessor& p, const juce::String& relative, const juce::AudioBuffer<float>& ir, double rate)
    {
        const auto f = ConvolutionProcessor::impulseFolder().getChildFile (relative);
        EXPECT_TRUE (writeWav (f, ir, rate));
        p.convolver.loadImpulseFromFile (f);
        EXPECT_TRUE (waitUntil ([&] { return ! p.convolver.isLoadPending(); }));
        return f;
    }

    /** Half a second of silence: the equaliser's and the compressor's gains settle from their
        start after preparation. */
    static void warmUp (VaveVidodProcessor& p, int block)
    {
        juce::AudioBuffer<float> silence (2, (int) (p.getSampleRate() * 0.5));
        silence.clear();
        render (p, silence, block);
    }

    /** Waits until every state load asked of the reverb is applied, its equaliser's too (the
        reverb's load hands the equaliser its branch, and the wet path is silent while the
        equaliser loads), and the impulse asked for plays. */
    bool settled (VaveVidodProcessor& p)
    {
        return testing_support::waitForLoads (p, p.toneEQ) && waitUntil ([&] { return ! p.convolver.isLoadPending(); });
    }

    testing_support::TestPlatform platform;
    CustomPlayHead playHead;
    std::unique_ptr<VaveVidodProcessor> fx;
};

//==============================================================================
TEST (VaveVidodSoftClip, IsTheNormalisedCubicAndContinuous)
{
    const struct
    {
        float x, y;
    } table[] = {
        { 0.0f, 0.0f },
        { 0.25f, 0.3671875f },
        { 0.5f, 0.6875f },
        { 0.666f, 0.8512f },
        { 0.667f, 0.8521f },
        { 0.9f, 0.9855f },
        { 1.0f, 1.0f },
        { 1.5f, 1.0f },
        { -0.5f, -0.6875f },
        { -0.667f, -0.8521f },
        { -3.0f, -1.0f },
    };
    for (const auto& t : table)
        EXPECT_NEAR (V::softClip (t.x), t.y, 1.0e-4f) << t.x;

    // No jump anywhere: neighbouring inputs give neighbouring outputs.
    float worst = 0.0f;
    for (float x = -2.0f; x < 2.0f; x += 1.0e-4f)
        worst = juce::jmax (worst, std::abs (V::softClip (x + 1.0e-4f) - V::softClip (x)));
    EXPECT_LT (worst, 2.0e-4f);
    EXPECT_EQ (V::softClip (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

//==============================================================================
struct PreDelayCase
{
    double rate;
    int block;
    float ms;
    int expectedSamples;
};

class VaveVidodPreDelay : public VaveVidodFixture,
                          public ::testing::WithParamInterface<PreDelayCase>
{
};

// A unit impulse through a unit-impulse reverb at full Mix: the wet impulse sets in after the
// pre-delay (a fractional delay rounds up) plus the latency the effect reports, nothing earlier.
TEST_P (VaveVidodPreDelay, TheWetImpulseArrivesAfterThePreDelayPlusTheReportedLatency)
{
    const auto [rate, block, ms, expected] = GetParam();
    useImpulse (*fx, "unit.wav", unitImpulse(), rate);
    set (fx->param (V::mixIndex), 100.0f);
    set (fx->param (V::preDelayIndex), ms);
    fx->prepareToPlay (rate, block);
    runFor (20);
    warmUp (*fx, block);

    // The delay the parameter's stored value gives (its value may differ from ms in the last
    // bits), next to the table's.
    const double stored = fx->valueOf (V::preDelayIndex);
    const int whole = (int) std::ceil (stored * rate / 1000.0 - 1.0e-3);
    ASSERT_LE (std::abs (whole - expected), 1);

    const int latency = fx->getLatencySamples();
    const auto out = render (*fx, impulseSignal (2, whole + latency + 3 * block), block);
    for (int c = 0; c < 2; ++c)
    {
        // The onset (the tone equaliser's all-pass spreads the impulse over the next samples).
        int onset = -1;
        for (int i = 0; i < out.getNumSamples() && onset < 0; ++i)
            if (std::abs (out.getSample (c, i)) > 0.01f)
                onset = i;
        EXPECT_EQ (onset, whole + latency) << ms << " ms";
        EXPECT_LT (out.getMagnitude (c, 0, whole + latency), 1.0e-6f);
    }
    EXPECT_EQ (latency, 0);
}

INSTANTIATE_TEST_SUITE_P (Delays, VaveVidodPreDelay,
                          ::testing::Values (PreDelayCase { 48000.0, 512, 0.0f, 0 }, PreDelayCase { 48000.0, 64, 10.0f, 480 },
                                             PreDelayCase { 48000.0, 512, 10.3f, 495 }, PreDelayCase { 44100.0, 64, 200.0f, 8820 },
                                             PreDelayCase { 44100.0, 512, 123.0f, 5425 }));

TEST_F (VaveVidodFixture, ThePreDelayStaysContinuousAcrossTheWrapOfItsLine)
{
    // A 1 kHz sine through a unit impulse with 50 ms of pre-delay, for several lengths of the
    // half-second line: the output is the sine, delayed, with no step at the wraps.
    useImpulse (*fx, "unit.wav", unitImpulse(), 48000.0);
    set (fx->param (V::mixIndex), 100.0f);
    set (fx->param (V::preDelayIndex), 50.0f);
    fx->prepareToPlay (48000.0, 500);
    warmUp (*fx, 500);
    juce::AudioBuffer<float> in (2, 48000 * 2);
    for (int i = 0; i < in.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            in.setSample (c, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f));
    const auto out = render (*fx, in, 500);
    float worst = 0.0f;
    // The tone equaliser is an all-pass at 0 dB: compare with the same sine run without the
    // pre-delay, shifted by it.
    set (fx->param (V::preDelayIndex), 0.0f);
    auto plain = make();
    useImpulse (*plain, "unit.wav", unitImpulse(), 48000.0);
    set (plain->param (V::mixIndex), 100.0f);
    plain->prepareToPlay (48000.0, 500);
    warmUp (*plain, 500);
    const auto reference = render (*plain, in, 500);
    for (int i = 2400 + 4800; i < in.getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (out.getSample (0, i) - reference.getSample (0, i - 2400)));
    EXPECT_LT (worst, 1.0e-3f);
    EXPECT_GT (out.getMagnitude (0, 4800, 4800), 0.05f);
}

struct OutCase
{
    float outDb;
    float gain; // of the dry input before the clip
};

class VaveVidodDryOut : public VaveVidodFixture,
                        public ::testing::WithParamInterface<OutCase>
{
};

// At Mix 0 the block is the dry input scaled by Out and soft-clipped.
TEST_P (VaveVidodDryOut, TheDryInputScaledByOutThenClipped)
{
    const auto [outDb, g] = GetParam();
    useImpulse (*fx, "unit.wav", unitImpulse(), 48000.0);
    set (fx->param (V::mixIndex), 0.0f);
    set (fx->param (V::outIndex), outDb);
    fx->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> in (2, 4096);
    for (int i = 0; i < 4096; ++i)
        for (int c = 0; c < 2; ++c)
            in.setSample (c, i, 0.9f * std::sin ((float) i * 0.05f));

    const auto out = render (*fx, in, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (out.getSample (c, i), V::softClip (g * in.getSample (c, i)), 1.0e-4f) << i;
}

INSTANTIATE_TEST_SUITE_P (Gains, VaveVidodDryOut,
                          ::testing::Values (OutCase { 0.0f, 1.0f }, OutCase { -6.0f, 0.501187f }, OutCase { 6.0f, 1.995262f },
                                             OutCase { -80.0f, 1.0e-4f }));

TEST_F (VaveVidodFixture, WhileTheFeedbackMuteIsOnTheBlockIsSilentAndAfterItSoundsAgain)
{
    useImpulse (*fx, "unit.wav", unitImpulse(), 48000.0);
    set (fx->param (V::mixIndex), 0.0f);
    fx->prepareToPlay (48000.0, 256);
    auto in = noiseTail (256, 1);
    fx->feedbackMuted = true;
    EXPECT_EQ (render (*fx, in, 256).getMagnitude (0, 256), 0.0f);
    fx->feedbackMuted = false;
    EXPECT_GT (render (*fx, in, 256).getMagnitude (0, 256), 0.1f);
}

//==============================================================================
TEST_F (VaveVidodFixture, APresetWithAnImpulseFromTheMediaFolderRestoresItOnAFreshRoot)
{
    const auto ir = noiseTail (3000, 11);
    const auto file = useImpulse (*fx, "halls/Room One.wav", ir, 48000.0);
    ASSERT_EQ (fx->convolver.getImpulsePath(), file.getFullPathName());

    const auto tree = fx->SaveVar (false);
    const auto text = tree.toXmlString();
    EXPECT_TRUE (text.contains ("halls/Room One.wav"));
    EXPECT_FALSE (text.contains (platform.root().getFullPathName())); // no local path travels
    juce::MemoryBlock state;
    fx->getStateInformation (state);
    fx.reset();

    testing_support::TestPlatform freshRoot;
    ASSERT_NE (freshRoot.root(), platform.root());
    const auto moved = ConvolutionProcessor::impulseFolder().getChildFile ("halls/Room One.wav");
    ASSERT_TRUE (writeWav (moved, ir, 48000.0));

    auto restored = make();
    restored->prepareToPlay (48000.0, 512);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (settled (*restored));
    ASSERT_GT (restored->convolver.getNumPublished(), 0);
    EXPECT_EQ (restored->convolver.getImpulsePath(), moved.getFullPathName());

    // And it sounds: the wet part at full Mix is the normalised impulse.
    set (restored->param (V::mixIndex), 100.0f);
    warmUp (*restored, 512);
    const auto out = render (*restored, impulseSignal (2, 4096), 512);
    EXPECT_GT (out.getMagnitude (0, 0, 3000), 0.01f);
    restored.reset();
}

TEST_F (VaveVidodFixture, WithTheServerDownAPresetNamingAMarketImpulseKeepsTheReverbPlaying)
{
    platform.setServerAddress ("http://127.0.0.1:" + juce::String (rest_testing::LoopbackServer::closedPort()));
    const auto file = useImpulse (*fx, "halls/first.wav", unitImpulse(), 48000.0);
    fx->prepareToPlay (48000.0, 512);

    // The preset's asset is a market clip that is not here and cannot be fetched.
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 5, nullptr);
    asset.setProperty ("preview_link", API_Adaptor::serverUrl ("clips/VaveVidod/gone.wav").toString (false), nullptr);
    fx->addAssetMetaData (asset);
    juce::MemoryBlock state;
    fx->getStateInformation (state);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    fx->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (settled (*fx));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);

    set (fx->param (V::mixIndex), 100.0f);
    warmUp (*fx, 256);
    const auto first = render (*fx, impulseSignal (2, 4096), 256);
    EXPECT_GT (first.getMagnitude (0, 0, 4096), 0.05f);
    for (int round = 0; round < 3; ++round)
    {
        runFor (50);
        const auto out = render (*fx, impulseSignal (2, 4096), 256);
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (out.getSample (0, i), first.getSample (0, i), 1.0e-4f) << round << " " << i;
    }
    EXPECT_EQ (fx->convolver.getImpulsePath(), file.getFullPathName());
}

/** A market that takes uploaded clips, and nobody logged in until the test says so. */
struct SharingFixture : public VaveVidodFixture
{
    SharingFixture()
    {
        platform.setServerAddress (server.address());
        server.answer ("/audioclip/upload_audio/", rest_testing::Reply::json (R"({"id": 77, "download_link": "x"})"));
        userData = juce::ValueTree ("userData");
    }
    ~SharingFixture() override { userData = savedUser; }

    rest_testing::LoopbackServer server;
    const juce::ValueTree savedUser = userData;
};

TEST_F (SharingFixture, SharingUploadsTheImpulseOnlyForALoggedInUserWithAnImpulse)
{
    fx->uploadAssets (true); // nobody logged in, no impulse
    useImpulse (*fx, "mine.wav", unitImpulse(), 48000.0);
    fx->uploadAssets (true); // an impulse, still nobody logged in
    EXPECT_EQ (server.count ("/audioclip/upload_audio/"), 0);

    userData.setProperty ("id", 12, nullptr);
    fx->uploadAssets (false);
    ASSERT_EQ (server.count ("/audioclip/upload_audio/"), 1);
    const auto request = server.requests().back();
    EXPECT_EQ (request.field ("user_id"), "12");
    EXPECT_EQ (request.field ("title"), "mine");
    EXPECT_EQ (request.field ("pack"), "VaveVidod");
    ASSERT_EQ (request.files.size(), 1u);
    EXPECT_EQ (request.files[0].field, "audio_file");
    EXPECT_EQ (fx->getAssetId(), 77);
}

// A preset from the market may name any path as its impulse: only files inside the impulse
// folders are opened, and only those are ever uploaded when a preset is shared.
TEST_F (SharingFixture, OnlyImpulsesInsideTheImpulseFoldersAreOpenedOrShared)
{
    userData.setProperty ("id", 12, nullptr);
    fx->prepareToPlay (48000.0, 512);

    const auto secret = platform.root().getChildFile ("home").getChildFile ("voice memo.wav");
    ASSERT_TRUE (writeWav (secret, noiseTail (2000, 3), 48000.0));
    for (const auto& named : { secret.getFullPathName(), "C:" + secret.getFullPathName().replaceCharacter ('/', '\\') })
    {
        SCOPED_TRACE (named);
        juce::ValueTree scene ("scene");
        scene.setProperty ("convFile", named, nullptr);
        fx->loadScene (scene);
        runFor (100);
        EXPECT_EQ (fx->convolver.getNumPublished(), 0);
        EXPECT_TRUE (fx->convolver.getImpulsePath().isEmpty());
        fx->uploadAssets (false);
    }

    // The user's own choice plays, but is not shared; a downloaded impulse is.
    fx->convolver.loadImpulseFromFile (secret);
    ASSERT_TRUE (settled (*fx));
    EXPECT_EQ (fx->convolver.getImpulsePath(), secret.getFullPathName());
    fx->uploadAssets (false);
    EXPECT_EQ (server.count ("/audioclip/upload_audio/"), 0);

    const auto downloaded = downloadDirectory.getChildFile ("clips/VaveVidod/hall.wav");
    ASSERT_TRUE (writeWav (downloaded, noiseTail (2000, 4), 48000.0));
    fx->convolver.loadImpulseFromFile (downloaded);
    ASSERT_TRUE (settled (*fx));
    fx->uploadAssets (false);
    ASSERT_EQ (server.count ("/audioclip/upload_audio/"), 1);
    EXPECT_EQ (server.requests().back().field ("title"), "hall");
}
} // namespace
