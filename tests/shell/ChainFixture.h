#pragma once

#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "services/MySharedData.h"
#include "shell/EffectHost.h"
#include "shell/NativeEffectBridge.h"
#include "shell/PluginContainer.h"
#include "shell/PluginEffects.h"
#include "support/ProcessorStubs.h"
#include "support/TestPlatform.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

namespace chain_test
{

//==============================================================================
/** One scripted parameter of a fake external plug-in: its texts at 0 and 1 decide whether the
    slot mirrors it with a numeric range. */
struct ParamScript
{
    // Scripts are filled by position (name, lo, hi, label, default, value), so reordering these
    // fields would silently change what plainScript() builds.
    juce::String name, lo, hi, label;
    float defaultValue = 0.0f;
    float value = 0.0f;
};

// Everything needed to build one fake plug-in, or to make its creation fail.
struct PluginScript
{
    std::vector<ParamScript> params;
    juce::String failure; // the creation error, when not empty
    // 0 means "not chosen": addFake() then derives an id from the name.
    int uniqueId = 0;
};

/** The fake external plug-ins, by file name ("fake://<name>"). */
inline std::map<juce::String, PluginScript>& scripts()
{
    // Built on first use and kept for the whole process, so entries outlive a test unless they are
    // cleared; SetUp() does that.
    static std::map<juce::String, PluginScript> s;
    return s;
}

// A hosted parameter that answers from its own copy of the script; later edits to the script map
// do not reach existing instances.
class FakeParameter : public juce::AudioPluginInstance::HostedParameter
{
public:
    explicit FakeParameter (const ParamScript& s) : script (s), value (s.value) {}

    // The name doubles as the ID, so two parameters with the same name in one script would also
    // share their ID.
    juce::String getParameterID() const override { return script.name; }

    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return script.defaultValue; }
    juce::String getName (int maximumLength) const override { return script.name.substring (0, maximumLength); }
    juce::String getLabel() const override { return script.label; }
    // The text is read as a plain number, neither scaled nor clamped: "0.25" gives 0.25.
    float getValueForText (const juce::String& t) const override { return t.getFloatValue(); }
    juce::String getText (float v, int maximumLength) const override
    {
        // Only the exact end points return the scripted texts. Values between them are printed
        // with three decimals, so 0.5 reads "0.500".
        if (v == 0.0f)
            return script.lo.substring (0, maximumLength);
        if (v == 1.0f)
            return script.hi.substring (0, maximumLength);
        return juce::String (v, 3).substring (0, maximumLength);
    }

    ParamScript script;
    // Atomic, so that one thread can set the value while another reads it. It starts at the
    // script's value and then changes independently of it.
    std::atomic<float> value;
};

/** An external plug-in made of a script: stereo in and out, records every block it is given. */
class FakeInstance : public testing_support::ProcessorStubs<juce::AudioPluginInstance>
{
public:
    FakeInstance (const juce::String& file, const PluginScript& s)
        : ProcessorStubs (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          fileName (file), uniqueId (s.uniqueId)
    {
        // One parameter per script entry, in script order, so that a parameter's index equals its
        // index in the script.
        for (auto& p : s.params)
            addHostedParameter (std::make_unique<FakeParameter> (p));
        ++alive();
    }

    ~FakeInstance() override { --alive(); }

    // Number of instances now in existence. It also counts the short-lived ones made to fill in a
    // description, and nothing resets it between tests, so compare it with a value read earlier.
    static std::atomic<int>& alive()
    {
        static std::atomic<int> n { 0 };
        return n;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = fileName.fromLastOccurrenceOf ("/", false, false);
        d.pluginFormatName = "Fake";
        d.fileOrIdentifier = fileName;
        d.uniqueId = uniqueId;
        d.deprecatedUid = uniqueId;
        d.category = "Effect";
        d.manufacturerName = "Test";
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
    }

    const juce::String getName() const override { return fileName.fromLastOccurrenceOf ("/", false, false); }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        // The list is not emptied here, so blocks recorded before a second prepare still count
        // towards the 4096 reserved places.
        blockSizes.reserve (4096); // recording a block allocates nothing
    }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        blockSizes.push_back (buffer.getNumSamples());
        // Halving makes processing visible in the output: a sample of 1.0 leaves one instance as
        // 0.5 and two in series as 0.25.
        buffer.applyGain (0.5f);
    }
    bool acceptsMidi() const override { return false; }

    /** The state is the first parameter's value as text. */
    void getStateInformation (juce::MemoryBlock& data) override
    {
        data.replaceAll (juce::String (getParameters()[0]->getValue()).toRawUTF8(), 4);
    }
    void setStateInformation (const void* data, int size) override
    {
        // The raw text is kept for tests to compare, then applied to the first parameter if there
        // is one: "0.25" sets it to 0.25.
        restoredState = juce::String::fromUTF8 ((const char*) data, size);
        if (! getParameters().isEmpty())
            getParameters()[0]->setValue (restoredState.getFloatValue());
    }

    juce::String fileName;
    int uniqueId = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    std::vector<int> blockSizes;
    juce::String restoredState;
};

/** A plug-in format that builds FakeInstances from the scripts, or fails as scripted. */
class FakeFormat : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override { return "Fake"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& file) override
    {
        auto it = scripts().find (file);
        if (it == scripts().end())
            return;
        // A temporary instance fills in the description, so that scanning and loading agree on
        // every field; it is gone again when the function returns.
        FakeInstance instance (file, it->second);
        auto* d = new juce::PluginDescription();
        instance.fillInPluginDescription (*d);
        // The OwnedArray takes over deletion of the description.
        results.add (d);
    }
    bool fileMightContainThisPluginType (const juce::String& file) override { return file.startsWith ("fake://"); }
    juce::String getNameOfPluginFromIdentifier (const juce::String& file) override { return file; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

protected:
    // Calls back exactly once, before returning: with an error for an unknown name or a scripted
    // failure, otherwise with a new instance. The requested rate and block size are ignored, so
    // the instance's prepared values stay 0 until prepareToPlay() is called.
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        auto it = scripts().find (d.fileOrIdentifier);
        if (it == scripts().end())
            return callback (nullptr, "unknown fake plug-in");
        if (it->second.failure.isNotEmpty())
            return callback (nullptr, it->second.failure);
        callback (std::make_unique<FakeInstance> (d.fileOrIdentifier, it->second), {});
    }
};

//==============================================================================
/** A stand-in for an internal effect: category "Native", its own Enabled, Mix and Live
    parameters and parameter array, and a load-save thread that applies a state while holding
    its load-save lock. */
class FakeNativeEffect : public testing_support::ProcessorStubs<juce::AudioPluginInstance>,
                         public ObjectWithParamArray,
                         public juce::ChangeBroadcaster
{
public:
    // Imitates a slow state load. It holds the lock and keeps writing to the effect for at least
    // 400 ms unless told to stop, which leaves time for a test to delete or replace the effect in
    // the middle of a load.
    class LoadSave : public juce::Thread
    {
    public:
        explicit LoadSave (FakeNativeEffect& e) : juce::Thread ("Plug Load-Save Thread"), owner (e) {}
        void run() override
        {
            const juce::ScopedLock sl (owner.loadSaveLock);
            // Set only once the lock is held and cleared before it is released, so a true value
            // means the load owns the lock.
            owner.loading = true;
            // A long state: touches the effect until it is told to stop.
            for (int i = 0; i < 400 && ! threadShouldExit(); ++i)
            {
                owner.applied.push_back (i);
                juce::Thread::sleep (1);
            }
            owner.loading = false;
        }
        FakeNativeEffect& owner;
    };

    explicit FakeNativeEffect (int type)
        : ProcessorStubs (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true).withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          pluginType (type)
    {
        enabledParam.setName ("Enabled");
        enabledParam.valueObject->setValue (1.0f);
        mixParam.setName ("Mix");
        // The parameter is declared with the range 0 to 1; widening it first puts the 100 set next
        // inside its range.
        mixParam.setRange (0.0f, 100.0f);
        mixParam.valueObject->setValue (100.0f);
        // Only gain and drive are added to the array; the enabled, mix and live parameters are
        // reached through FakeBridge::partsOf().
        params.add (new MidiParam ("gain", juce::NormalisableRange<float> (0.0f, 1.0f)));
        params.getLast()->setName ("Gain");
        params.add (new MidiParam ("drive", juce::NormalisableRange<float> (0.0f, 1.0f)));
        params.getLast()->setName ("Drive");
        // Created but not started; setStateInformation() starts it.
        loadSaveThread = std::make_unique<LoadSave> (*this);
        ++alive();
    }

    ~FakeNativeEffect() override
    {
        // Has to be read before the stop below, which would hide whether the owner had already
        // ended the thread.
        threadRunningAtDeletion = loadSaveThread->isThreadRunning();
        // The member flag dies with the object, so the static counter is what a test can still
        // read afterwards.
        if (threadRunningAtDeletion)
            ++deletedWithThreadRunning();
        // The thread writes to members such as the applied list, which is destroyed before the
        // thread object because it is declared after it. The thread must therefore end here,
        // before member destruction begins.
        loadSaveThread->stopThread (3000);
        --alive();
    }

    static std::atomic<int>& alive()
    {
        static std::atomic<int> n { 0 };
        return n;
    }
    // Counts effects destroyed while their load was still running. It is never reset, so tests
    // should compare it with an earlier reading.
    static std::atomic<int>& deletedWithThreadRunning()
    {
        static std::atomic<int> n { 0 };
        return n;
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Native" + juce::String (pluginType);
        d.pluginFormatName = "custom";
        d.category = "Native";
        d.manufacturerName = "Kestrivane Software";
        d.fileOrIdentifier = d.name;
        d.uniqueId = pluginType;
        d.deprecatedUid = pluginType;
    }

    const juce::String getName() const override { return "Native" + juce::String (pluginType); }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void releaseResources() override {}
    // Records the block and leaves the audio untouched, unlike FakeInstance, which halves it.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { blockSizes.push_back (buffer.getNumSamples()); }
    bool acceptsMidi() const override { return true; }
    void getStateInformation (juce::MemoryBlock& data) override { data.replaceAll ("fake", 4); }
    void setStateInformation (const void* data, int size) override
    {
        // Stored before the thread starts, so the text is readable as soon as this call returns,
        // although the load itself carries on in the background.
        restoredState = juce::String::fromUTF8 ((const char*) data, size);
        loadSaveThread->startThread();
    }

    int pluginType;
    MidiParam enabledParam { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mixParam { "intPlugMix", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam liveParam { "intPlugLive", juce::NormalisableRange<float> (0.0f, 1.0f) };
    juce::CriticalSection loadSaveLock;
    std::unique_ptr<LoadSave> loadSaveThread;
    std::atomic<bool> loading { false };
    // Written by the load thread under loadSaveLock and not atomic: read it while holding that
    // lock or after the thread has stopped.
    std::vector<int> applied;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    std::vector<int> blockSizes;
    juce::String restoredState;
    bool threadRunningAtDeletion = false;
    int defaultPresetLoads = 0;
    bool loadDefaultPreset = true;
};

/** Builds FakeNativeEffects for types 1 to 9. */
class FakeBridge : public NativeEffectBridge
{
public:
    juce::AudioPluginInstance* create (int type) override
    {
        // Counts requests, including those for types that yield no effect.
        ++created;
        // Types 1 to 9 map to 0 to 8 and pass; type 0 becomes -1 and type 10 becomes 9, and both
        // return null.
        return juce::isPositiveAndBelow (type - 1, 9) ? new FakeNativeEffect (type) : nullptr;
    }
    // The pointers lead into the effect itself and are valid only while it lives. Any other
    // plug-in gets a default-constructed Parts.
    Parts partsOf (juce::AudioPluginInstance& p) override
    {
        Parts parts;
        if (auto* e = dynamic_cast<FakeNativeEffect*> (&p))
        {
            parts.enabled = &e->enabledParam;
            parts.mix = &e->mixParam;
            parts.live = &e->liveParam;
            parts.params = e;
            parts.broadcaster = e;
        }
        return parts;
    }
    void stopBackgroundWork (juce::AudioPluginInstance& p) override
    {
        // The load loop checks for the stop request between 1 ms sleeps, so this normally returns
        // long before the 3000 ms limit.
        if (auto* e = dynamic_cast<FakeNativeEffect*> (&p))
            e->loadSaveThread->stopThread (3000);
        // Counts calls for any plug-in, also those that have no thread to stop.
        ++stops;
    }
    bool loadsDefaultPreset (juce::AudioPluginInstance& p) override
    {
        auto* e = dynamic_cast<FakeNativeEffect*> (&p);
        return e != nullptr && e->loadDefaultPreset;
    }
    void loadDefaultPreset (juce::AudioPluginInstance& p) override
    {
        if (auto* e = dynamic_cast<FakeNativeEffect*> (&p))
            ++e->defaultPresetLoads;
    }

    int created = 0;
    int stops = 0;
};

//==============================================================================
/** A test root, the shared data, the fake format in every format manager and the fake bridge. */
class ChainTest : public ::testing::Test
{
protected:
    testing_support::TestPlatform platform;
    // Optional, so that the reference to the shared data is taken in SetUp() and dropped in
    // TearDown(), both within the lifetime of the platform declared above.
    std::optional<juce::SharedResourcePointer<MySharedData>> shared;
    FakeBridge bridge;
    NativeEffectBridge* previousBridge = nullptr;

    void SetUp() override
    {
        shared.emplace();
        // The earlier bridge is remembered because this one is a fixture member: TearDown() must
        // put the old one back before the fixture is destroyed.
        previousBridge = NativeEffectBridge::install (&bridge);
        // Each manager gets a FakeFormat of its own, since a format manager deletes the formats
        // added to it.
        KV_PluginFormatManager::extraFormats() = [] (juce::AudioPluginFormatManager& m) { m.addFormat (new FakeFormat()); };
        PluginWindow::addsToDesktop() = false;
        scripts().clear();
    }

    void TearDown() override
    {
        // Windows go first and pending messages are delivered while the formats, the bridge and
        // the shared data are still in place; then the set-up is undone in reverse.
        PluginWindows::closeAll();
        deliver();
        KV_PluginFormatManager::extraFormats() = nullptr;
        NativeEffectBridge::install (previousBridge);
        shared.reset();
    }

    MySharedData& data() { return shared->get(); }

    /** Lets posted change messages arrive. */
    static void deliver (int milliseconds = 30)
    {
        testing_support::pumpMessages (milliseconds);
    }

    /** Registers a fake external plug-in in the known list and returns its description. */
    juce::PluginDescription addFake (const juce::String& name, PluginScript script)
    {
        const auto file = "fake://" + name;
        // An explicit id wins. Otherwise the name's hash is used with its sign bit cleared, so the
        // derived id is not negative and the same name gives the same id.
        script.uniqueId = script.uniqueId != 0 ? script.uniqueId : (int) (juce::String (name).hashCode() & 0x7fffffff);
        // Adding the same name again replaces the earlier script, and instances created from then
        // on use the new one.
        scripts()[file] = script;
        FakeInstance instance (file, script);
        juce::PluginDescription d;
        instance.fillInPluginDescription (d);
        data().knownPluginList.addType (d);
        return d;
    }

    static PluginScript plainScript (int numParams)
    {
        PluginScript s;
        // The end texts "0" and "1" are plain numbers, and names count from zero: three parameters
        // are Param0, Param1 and Param2.
        for (int i = 0; i < numParams; ++i)
            s.params.push_back ({ "Param" + juce::String (i), "0", "1", "", 0.0f, 0.0f });
        return s;
    }

    static juce::PluginDescription native (int type)
    {
        // Repeats the identifying fields that FakeNativeEffect reports for the same type, without
        // building an effect and so without touching its counter.
        juce::PluginDescription d;
        d.name = "Native" + juce::String (type);
        d.pluginFormatName = "custom";
        d.category = "Native";
        d.fileOrIdentifier = d.name;
        d.uniqueId = type;
        return d;
    }

    // Both helpers return null when the slot holds nothing or a plug-in of the other kind, so a
    // test can also use them to check which kind was loaded.
    static FakeInstance* fakeIn (PluginReferencer& slot) { return dynamic_cast<FakeInstance*> (slot.effect->getPlugin()); }
    static FakeNativeEffect* nativeIn (PluginReferencer& slot) { return dynamic_cast<FakeNativeEffect*> (slot.effect->getPlugin()); }
};

} // namespace chain_test
