// Every kind the effect factory builds, today's and any later one, held to the same properties
// at the rates, block sizes and channel counts hosts use. Nothing here names an effect: a kind
// joins by being buildable.
#include "../FrameworkFixtures.h"
#include "effects/EffectFactory.h"
#include "support/LoadSaveWait.h"
#include "support/realtime/AllocationCounter.h"
#include "ui/Style.h"

#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace framework_test;

namespace
{
std::vector<INTERNAL_PLUGIN_TYPE> buildableKinds()
{
    std::vector<INTERNAL_PLUGIN_TYPE> types;
    for (const auto& kind : EffectFactory::kinds())
        if (kind.create != nullptr)
            types.push_back (kind.type);
    return types;
}

/** One host setup: the rate, the largest block the effect is prepared for, the channels, and
    the sub-block sizes the host then sends (each limited to the prepared size). */
struct HostSetup
{
    const char* name;
    double rate;
    int maxBlock;
    int channels;
    std::vector<int> blocks;
};

const std::vector<HostSetup>& setups()
{
    static const std::vector<HostSetup> table {
        { "mono_22k_single_samples", 22050.0, 1, 1, { 1 } },
        { "stereo_22k_uneven", 22050.0, 333, 2, { 333, 1, 17, 200 } },
        { "mono_44k_small", 44100.0, 64, 1, { 64, 3, 64, 31 } },
        { "stereo_48k_large", 48000.0, 4096, 2, { 4096, 1, 4096, 512, 2049 } },
        { "stereo_96k_mixed", 96000.0, 1024, 2, { 1024, 7, 1000, 256 } },
        { "mono_192k_large", 192000.0, 4096, 1, { 4096, 4095, 1, 128 } },
        { "stereo_192k_small", 192000.0, 32, 2, { 32, 1, 16, 32 } },
    };
    return table;
}

void PrintTo (const HostSetup& s, std::ostream* os) { *os << s.name; }

using Case = std::tuple<INTERNAL_PLUGIN_TYPE, HostSetup>;

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    const auto* kind = EffectFactory::find (std::get<0> (info.param));
    return std::string (kind != nullptr ? kind->className : "unknown") + "_" + std::get<1> (info.param).name;
}

/** The largest sample magnitude of the first n samples; infinity when one is not finite. */
float worstSample (const juce::AudioBuffer<float>& b, int n)
{
    float worst = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
        {
            const float v = b.getSample (c, i);
            if (! std::isfinite (v))
                return std::numeric_limits<float>::infinity();
            worst = juce::jmax (worst, std::abs (v));
        }
    return worst;
}

// What "bounded" means for audio in: effects may add gain (a compressor's pre, post and make-up
// gains add up to more than 40 dB), but nothing may run away: 60 dB above a full-scale input.
constexpr float outputBound = 1000.0f;

class FactoryProperty : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        type = std::get<0> (GetParam());
        setup = std::get<1> (GetParam());
        effect = make();
        ASSERT_NE (effect, nullptr);
        // A kind that starts switched off is switched on, so that its processing is what runs.
        if (effect->enabledParam.getCurrentValue() == 0.0f)
            effect->enabledParam.updateValue (1.0f, false, 0.0);
        monoRefused = setup.channels == 1 && ! acceptsMono (*effect);
    }

    std::unique_ptr<InternalPlugin> make()
    {
        std::unique_ptr<juce::AudioPluginInstance> made (InternalPlugin::CreatePluginInstance (type));
        auto* internal = dynamic_cast<InternalPlugin*> (made.get());
        if (internal == nullptr)
            return {};
        made.release();
        std::unique_ptr<InternalPlugin> e (internal);
        waitForLoadSave (*e);
        return e;
    }

    static bool acceptsMono (InternalPlugin& e)
    {
        auto layout = e.getBusesLayout();
        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
            return false;
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        return e.checkBusesLayoutSupported (layout);
    }

    /** Prepares as a host does: the layout for the setup's channels, the rate and block size,
        a transport. */
    void prepare (InternalPlugin& e)
    {
        if (setup.channels == 1 && acceptsMono (e))
        {
            auto layout = e.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
            e.setBusesLayout (layout);
        }
        e.prepareToPlay (setup.rate, setup.maxBlock);
        e.setPlayHead (&transport);
    }

    /** The buffer the host hands over: as many channels as the effect's buses ask for, at
        least the setup's. */
    juce::AudioBuffer<float> hostBuffer (InternalPlugin& e) const
    {
        const int channels = juce::jmax (setup.channels, e.getTotalNumInputChannels(), e.getTotalNumOutputChannels());
        return juce::AudioBuffer<float> (channels, setup.maxBlock);
    }

    /** Runs the setup's sub-block sizes over and over until `seconds` have passed; `input`
        gives sample i (counted from the start) of channel c, `between` runs before each
        sub-block, `check` after it. */
    template <typename Input, typename Between, typename Check>
    void run (InternalPlugin& e, juce::AudioBuffer<float>& buffer, double seconds, Input&& input,
              Between&& between, Check&& check, juce::int64& position)
    {
        juce::MidiBuffer midi;
        const auto total = (juce::int64) (seconds * setup.rate);
        for (size_t k = 0; position < total || k == 0; ++k)
        {
            const int n = juce::jmin (setup.maxBlock, setup.blocks[k % setup.blocks.size()]);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            for (int c = 0; c < view.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample (c, i, c < setup.channels ? input (c, position + i) : 0.0f);
            between();
            midi.clear();
            e.processBlock (view, midi);
            check (view, n);
            position += n;
        }
    }

    float sine (juce::int64 i) const
    {
        return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * (double) i / setup.rate);
    }

    /** Host automation: a parameter the host sees, set to v as a host's audio thread does. */
    static void automate (InternalPlugin& e, int index, float v)
    {
        auto* p = e.getParameters()[index];
        p->setValue (v);
        p->sendValueChangedMessageToListeners (v);
    }

    INTERNAL_PLUGIN_TYPE type = 0;
    HostSetup setup;
    testing_support::TestPlatform platform;
    CustomPlayHead transport;
    std::unique_ptr<InternalPlugin> effect;
    bool monoRefused = false;
};

// The state does not depend on the host setup: once per kind.
class FactoryState : public ::testing::TestWithParam<INTERNAL_PLUGIN_TYPE>
{
protected:
    void SetUp() override
    {
        effect = make (GetParam());
        ASSERT_NE (effect, nullptr);
    }

    static std::unique_ptr<InternalPlugin> make (INTERNAL_PLUGIN_TYPE type)
    {
        std::unique_ptr<InternalPlugin> e (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (type)));
        if (e != nullptr)
            testing_support::waitForEveryLoadSave();
        return e;
    }

    testing_support::TestPlatform platform;
    std::unique_ptr<InternalPlugin> effect;
};

std::string kindName (const ::testing::TestParamInfo<INTERNAL_PLUGIN_TYPE>& info)
{
    const auto* kind = EffectFactory::find (info.param);
    return kind != nullptr ? kind->className : "unknown";
}
} // namespace

TEST_P (FactoryProperty, SilenceInGivesBoundedOutput)
{
    if (monoRefused)
        GTEST_SKIP() << "the kind takes no mono layout";
    prepare (*effect);
    auto buffer = hostBuffer (*effect);
    juce::int64 position = 0;
    float worst = 0.0f;
    run (
        *effect, buffer, 0.25, [] (int, juce::int64) { return 0.0f; }, [] {},
        [&] (const juce::AudioBuffer<float>& b, int n) { worst = juce::jmax (worst, worstSample (b, n)); }, position);
    EXPECT_LE (worst, 1.0f);
}

TEST_P (FactoryProperty, NotANumberInGivesSilenceThenRecovers)
{
    if (monoRefused)
        GTEST_SKIP() << "the kind takes no mono layout";
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (juce::String (bad).toStdString());
        auto e = make();
        prepare (*e);
        auto buffer = hostBuffer (*e);
        juce::int64 position = 0;
        run (
            *e, buffer, 0.05, [&] (int, juce::int64 i) { return sine (i); }, [] {}, [] (auto&, int) {}, position);

        // One block with a bad sample in the middle of it.
        {
            const int n = setup.maxBlock;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            for (int c = 0; c < view.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample (c, i, c < setup.channels ? sine (position + i) : 0.0f);
            view.setSample (0, n / 2, bad);
            juce::MidiBuffer midi;
            e->processBlock (view, midi);
            EXPECT_EQ (worstSample (view, n), 0.0f) << "the block with the bad sample is not silent";
            position += n;
        }

        // Then ordinary audio again: finite throughout, and sound once the effect has settled.
        float worst = 0.0f, lastLevel = 0.0f;
        run (
            *e, buffer, 0.5, [&] (int, juce::int64 i) { return sine (i); }, [] {},
            [&] (const juce::AudioBuffer<float>& b, int n) {
                worst = juce::jmax (worst, worstSample (b, n));
                lastLevel = b.getMagnitude (0, 0, n);
            },
            position);
        EXPECT_LE (worst, outputBound);
        EXPECT_GT (lastLevel, 0.0f) << "no sound after the bad block";
    }
}

TEST_P (FactoryProperty, RandomHostAutomationBetweenSubBlocksStaysBoundedAndFinite)
{
    if (monoRefused)
        GTEST_SKIP() << "the kind takes no mono layout";
    prepare (*effect);
    auto buffer = hostBuffer (*effect);
    const int numParameters = effect->getParameters().size();

    std::mt19937 random ((unsigned) type * 7919u + (unsigned) setup.maxBlock);
    std::uniform_int_distribution<int> pick (0, juce::jmax (0, numParameters - 1));
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    std::bernoulli_distribution extreme (0.3);

    juce::int64 position = 0;
    float worst = 0.0f;
    run (
        *effect, buffer, 0.5, [&] (int, juce::int64 i) { return sine (i); },
        [&] {
            for (int k = 0; k < 3 && numParameters > 0; ++k)
                automate (*effect, pick (random), extreme (random) ? (value (random) < 0.5f ? 0.0f : 1.0f) : value (random));
        },
        [&] (const juce::AudioBuffer<float>& b, int n) { worst = juce::jmax (worst, worstSample (b, n)); }, position);
    EXPECT_LE (worst, outputBound);
}

TEST_P (FactoryProperty, AfterTheFirstBlockTheAudioThreadNeitherAllocatesNorLocks)
{
    if (monoRefused)
        GTEST_SKIP() << "the kind takes no mono layout";
    prepare (*effect);
    auto buffer = hostBuffer (*effect);
    juce::int64 position = 0;

    std::size_t events = 0;
    std::thread ([&] {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), setup.maxBlock);
        first.clear();
        effect->processBlock (first, midi);

        allocation_counter::Scope scope (true);
        run (
            *effect, buffer, 0.25,
            [&] (int, juce::int64 i) { return i % 9000 == 4500 ? std::numeric_limits<float>::quiet_NaN() : sine (i); },
            [] {}, [] (auto&, int) {}, position);
        events = scope.finish();
    }).join();
    EXPECT_EQ (events, 0u);
}

TEST_P (FactoryState, SavedRestoredIntoAFreshInstanceAndSavedAgainIsIdentical)
{
    std::mt19937 random ((unsigned) GetParam());
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    for (auto* p : effect->getParameters())
        p->setValueNotifyingHost (value (random));
    ASSERT_TRUE (testing_support::waitForEveryLoadSave());

    juce::MemoryBlock first;
    effect->getStateInformation (first);
    ASSERT_GT (first.getSize(), 0u);

    // The restore is over once the loads it hands to the effects the kind embeds have ended too.
    auto fresh = make (GetParam());
    fresh->setStateInformation (first.getData(), (int) first.getSize());
    ASSERT_TRUE (testing_support::waitForEveryLoadSave());

    juce::MemoryBlock second;
    fresh->getStateInformation (second);
    EXPECT_EQ (first.toBase64Encoding(), second.toBase64Encoding());
}

// Opening an editor shows the sound; it never changes it: every parameter the host sees keeps
// its value while the editor is built, shown and closed.
TEST_P (FactoryState, OpeningTheEditorChangesNoParameter)
{
    StyleSheet::installIfMissing();
    effect->prepareToPlay (48000.0, 512);
    testing_support::pumpMessages (30);
    std::vector<float> before;
    for (auto* p : effect->getParameters())
        before.push_back (p->getValue());

    {
        std::unique_ptr<juce::Component> editor (effect->createNativeUI());
        if (editor == nullptr)
            GTEST_SKIP() << "the kind has no editor of its own";
        editor->setSize (juce::jmax (400, editor->getWidth()), juce::jmax (300, editor->getHeight()));
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        testing_support::pumpMessages (150);
    }
    testing_support::pumpMessages (30);

    const auto& params = effect->getParameters();
    ASSERT_EQ ((size_t) params.size(), before.size());
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (params[i]->getValue(), before[(size_t) i]) << i << " " << params[i]->getName (100);
}

INSTANTIATE_TEST_SUITE_P (EveryKind, FactoryState, ::testing::ValuesIn (buildableKinds()), kindName);

INSTANTIATE_TEST_SUITE_P (EveryKind, FactoryProperty,
                          ::testing::Combine (::testing::ValuesIn (buildableKinds()), ::testing::ValuesIn (setups())),
                          caseName);
