// Every effect kind torn down while its load-save thread applies a state, in each way an effect
// can be made: by the factory (deleted as a host deletes it, or stopped first as a slot does),
// on the stack, and as a member of another effect. No load-save work of the effect, nor of the
// effects it holds, is under way once the first of its members (or of its holder's) goes.
#include "FrameworkFixtures.h"

#include "dsp/FFTKiss.h"
#include "dsp/WaveGenProcessor.h"
#include "effects/EffectFactory.h"
#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/Glitch.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/Stutter.h"
#include "effects/distortion/Vocoder.h"
#include "effects/distortion/Zozorid.h"
#include "effects/dynamics/Compressor.h"
#include "effects/dynamics/EnvFollower.h"
#include "effects/dynamics/Gater.h"
#include "effects/dynamics/Limiter.h"
#include "effects/dynamics/MBandCompressor.h"
#include "effects/eq/GraphicEQ.h"
#include "effects/eq/MultiBandEQ.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/DezEri.h"
#include "effects/filters/DynFilter.h"
#include "effects/filters/ParaEQ.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/Vibrato.h"
#include "effects/space/Delay.h"
#include "effects/space/Reverb.h"
#include "effects/space/VaveVidod.h"
#include "framework/EffectInstance.h"
#include "framework/GainProcessor.h"
#include "shell/NativeEffectBridge.h"
#include "support/LoadSaveWait.h"

#include <map>
#include <set>
#include <thread>

using namespace framework_test;

namespace
{
/** The kinds as types, for the ways of making an effect that name its class. The tests of
    those ways check that they are the factory's table: a kind added there and not here fails. */
template <typename... Kinds>
struct KindList
{
};

using TypedKinds = KindList<EnvFollowerProcessor, AutoFilterProcessor, MBandCompressorProcessor, DelayProcessor,
                            MultiBandEQProcessor, ParametricEQProcessor, FlangerProcessor, ReverbProcessor,
                            GlitchProcessor, FFTProcessor, DynFilterProcessor, ChorusProcessor, LimiterProcessor,
                            BitCrusherProcessor, OverdriveProcessor, DezEriProcessor, Vocoder, GaterProcessor,
                            RingModProcessor, TremoloProcessor, VibratoProcessor, VaveVidodProcessor,
                            CompressorProcessor, ZozoridProcessor, GraphicEQProcessor, GainProcessor, StutterProcessor>;

template <typename Kind>
struct Tag
{
    using type = Kind;
};

template <typename... Kinds, typename Function>
void forEachTypedKind (KindList<Kinds...>, Function&& f)
{
    (f (Tag<Kinds> {}), ...);
}

/** The kinds the factory builds, by type number, with their class names. */
std::map<INTERNAL_PLUGIN_TYPE, std::string> factoryKinds()
{
    std::map<INTERNAL_PLUGIN_TYPE, std::string> kinds;
    for (const auto& k : EffectFactory::kinds())
        if (k.create != nullptr)
            kinds[k.type] = k.className;
    return kinds;
}

const char* classNameOf (INTERNAL_PLUGIN_TYPE type)
{
    const auto* kind = EffectFactory::find (type);
    return kind != nullptr ? kind->className : "a kind the factory does not know";
}

/** Fails for every kind of the factory's table the typed ways did not tear down. */
void expectEveryFactoryKindIn (const std::set<INTERNAL_PLUGIN_TYPE>& torn)
{
    for (const auto& [type, className] : factoryKinds())
        EXPECT_EQ (torn.count (type), 1u) << className << " is missing from TypedKinds";
}

/** A state of the kind with every parameter moved, so that applying it loads every value and
    the scene (and so the parts of the effects the kind holds). */
juce::MemoryBlock movedState (INTERNAL_PLUGIN_TYPE type)
{
    std::unique_ptr<juce::AudioPluginInstance> source (InternalPlugin::CreatePluginInstance (type));
    auto& effect = dynamic_cast<InternalPlugin&> (*source);
    for (int i = 0; i < effect.getNumRegisteredParams(); ++i)
        if (auto* p = effect.getControlParameter (i))
            p->setValueNotifyingHost (1.0f - p->getValue());
    juce::MemoryBlock state;
    effect.getStateInformation (state);
    return state;
}

/** Hands the effect the state, and its load-save thread starts applying it now, as when the
    message asking for the load arrives. */
void startStateLoad (InternalPlugin& effect, const juce::MemoryBlock& state)
{
    effect.setStateInformation (state.getData(), (int) state.getSize());
    effect.getLoadSaveThread().getLoadBroadcaster().dispatchPendingMessages();
}

/** How far the load has come when the effect goes, one round each: just begun, a while on its
    own, and on into the loads it hands to the effects it holds (the message thread asks for
    each, then its load message starts it). */
constexpr int rounds = 3;

void letTheLoadRun (int round)
{
    if (round == 1)
    {
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
    }
    else if (round == 2)
    {
        testing_support::deliverPosted();
        testing_support::deliverPosted();
    }
}

/** What members saw as they were destroyed. */
struct Sightings
{
    int destroyed = 0;
    int watchedNotShutDown = 0;
    int runsUnderWay = 0;
};
Sightings sightings;

/** A member declared after what it watches, so destroyed before any of it: it notes whether
    the watched effect had shut down and whether any load-save run was still under way. */
struct Witness
{
    explicit Witness (InternalPlugin& e) : watched (e) {}
    ~Witness()
    {
        ++sightings.destroyed;
        if (! watched.isShuttingDown())
            ++sightings.watchedNotShutDown;
        if (LoadSaveWorker::runsUnderWay() != 0)
            ++sightings.runsUnderWay;
    }
    InternalPlugin& watched;
};

/** On the stack: the kind with one more member, its last. */
template <typename Kind>
class Witnessed : public Kind
{
public:
    InternalPlugin& loading() { return *this; }
    Witness witness { *this };
};

/** As a member: an effect holding the kind, with a member after it. */
template <typename Kind>
class HoldingOne : public TestEffect
{
public:
    HoldingOne() : TestEffect (true, "Holder") {}
    InternalPlugin& loading() { return held; }
    EffectInstance<Kind> held;
    Witness witness { held };
};

/** Makes every typed kind in that form on the stack, has the kind's load-save thread apply a
    state (form.loading() is the kind) and lets the form go, in each round. */
template <template <typename> class Form>
void tearDownEveryTypedKindAs()
{
    std::set<INTERNAL_PLUGIN_TYPE> torn;
    // Every witness counts the runs of every load-save thread: none is under way at first.
    ASSERT_TRUE (testing_support::waitForEveryLoadSave());

    forEachTypedKind (TypedKinds {}, [&] (auto tag) {
        using Kind = typename decltype (tag)::type;
        for (int round = 0; round < rounds; ++round)
        {
            sightings = {};
            INTERNAL_PLUGIN_TYPE type = -1;
            {
                EffectInstance<Form<Kind>> form;
                auto& effect = form.loading();
                type = effect.getPluginType();
                startStateLoad (effect, movedState (type));
                letTheLoadRun (round);
            }
            torn.insert (type);
            SCOPED_TRACE (classNameOf (type));
            EXPECT_EQ (sightings.destroyed, 1);
            EXPECT_EQ (sightings.watchedNotShutDown, 0) << "round " << round;
            EXPECT_EQ (sightings.runsUnderWay, 0) << "round " << round;
        }
    });

    expectEveryFactoryKindIn (torn);
}
} // namespace

TEST (TeardownStress, EveryKindTheFactoryBuildsLeavesNoWorkRunningWhenDeletedMidLoad)
{
    testing_support::TestPlatform platform;

    struct Way
    {
        const char* what;
        bool stoppedFirst;
    };
    const Way ways[] = { { "deleted, as a host deletes it", false },
                         { "stopped as a slot stops it, then deleted", true } };

    // Every check below counts the runs of every load-save thread: none is under way at first.
    ASSERT_TRUE (testing_support::waitForEveryLoadSave());

    for (const auto& [type, className] : factoryKinds())
    {
        SCOPED_TRACE (className);
        const auto state = movedState (type);
        for (const auto& way : ways)
        {
            SCOPED_TRACE (way.what);
            for (int round = 0; round < rounds; ++round)
            {
                std::unique_ptr<juce::AudioPluginInstance> instance (InternalPlugin::CreatePluginInstance (type));
                auto& effect = dynamic_cast<InternalPlugin&> (*instance);
                startStateLoad (effect, state);
                letTheLoadRun (round);

                if (way.stoppedFirst)
                {
                    NativeEffectBridge::get().stopBackgroundWork (*instance);
                    EXPECT_EQ (LoadSaveWorker::runsUnderWay(), 0) << "round " << round;
                }
                instance.reset();
                EXPECT_EQ (LoadSaveWorker::runsUnderWay(), 0) << "round " << round;
            }
        }
    }
}

TEST (TeardownStress, EveryKindOnTheStackStopsItsWorkBeforeItsFirstMemberGoes)
{
    testing_support::TestPlatform platform;
    tearDownEveryTypedKindAs<Witnessed>();
}

TEST (TeardownStress, EveryKindHeldAsAMemberStopsItsWorkBeforeAnyMemberOfItsHolderGoes)
{
    testing_support::TestPlatform platform;
    tearDownEveryTypedKindAs<HoldingOne>();
}
