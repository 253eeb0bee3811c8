#pragma once

#include <JuceHeader.h>

#include "params/MessageThreadMailbox.h"
#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "params/ParameterAutomator.h"
#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "framework/DryDelayLine.h"
#include "ui/AudioNode.h"

#include <atomic>
#include <utility>
#include <vector>

class EffectsHost;

/** The type number of an internal effect kind: the factory's argument, the unique id of the
    catalogue's descriptions and the value every effect's constructor stores in pluginType.
    The numbers are persistent (scenes and slot descriptions carry them). */
using INTERNAL_PLUGIN_TYPE = juce::int32;

/** The base of every processor the system implements itself: the top-level processor and every
    internal effect.

    Effects never override prepareToPlay or processBlock: they implement prepareToPlay_internal
    and processBlock_internal, which the processing wrapper calls. A subclass constructor passes
    its buses, appends its parameters to the parameter array in a fixed order (the order is the
    parameter index used by the host, by links and by control points), stores its type number
    in pluginType and ends by calling initParams(). */
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::Value::Listener,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::AudioProcessorParameter::Listener,
                       private MailboxClient
{
public:
    class PlugLoadSave;
    class PresetSearcher;

    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);
    ~InternalPlugin() override;

    //==========================================================================
    // Teardown
    /** Stops every thread the effect owns (load-save, preset search, server requests) and
        those of the internal effects it holds as members, before anything of it is destroyed;
        from then on it starts no load-save work, the mailbox delivers nothing more to it and
        its parameter and change callbacks do nothing. Idempotent.

        Every destructor path runs it first: an effect made by the factory (EffectInstance)
        before its own destructor, a chain slot before it deletes its effect, and the base
        destructor at the latest. */
    void shutdown();
    /** True once shutdown has begun. */
    bool isShuttingDown() const noexcept { return shuttingDown.load (std::memory_order_acquire); }

    //==========================================================================
    // The effect factory
    /** A new internal effect of that kind with its parameters registered, or null when the
        number builds no effect (or the kind is not available in this build). The caller owns
        the result. */
    static juce::AudioPluginInstance* CreatePluginInstance (INTERNAL_PLUGIN_TYPE type);

    //==========================================================================
    // juce::AudioProcessor (the double-precision forms and the longer name query stay the
    // framework's)
    using juce::AudioPluginInstance::processBlock;
    using juce::AudioPluginInstance::processBlockBypassed;
    using juce::AudioPluginInstance::getParameterName;
    const juce::String getName() const override { return "Plugin"; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 1; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    const juce::String getParameterName (int index) override;
    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex); }
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    //==========================================================================
    // The effect contract
    /** Loads a plug-in into the first free slot of the chain (master). */
    virtual bool loadEffect (std::unique_ptr<juce::PluginDescription> description);
    /** True while the load-save thread reads the settings or applies a state. */
    virtual bool isLoading();
    /** True while the load-save thread saves the current preset. */
    virtual bool isSaving();

    virtual void prepareToPlay_internal (double sampleRate, int blockSize) = 0;
    virtual void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

    virtual bool isPresetOwned();
    virtual void setPresetOwned (bool owned);
    virtual bool isAssetOwned();
    virtual void setAssetOwned (bool owned);
    virtual void uploadAssets (bool) {}

    void valueChanged (juce::Value&) override {}
    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int index, bool gestureIsStarting) override;

    /** The effect's own editor component; createEditor wraps it. May return null. */
    virtual juce::Component* createNativeUI() = 0;
    virtual juce::Component* getDebugView();
    virtual void loadAudio (juce::File) {}
    virtual void settingsLoaded (juce::ValueTree) {}
    virtual void loadSettings();
    virtual void saveSettings();
    virtual void loadScene (juce::ValueTree) {}
    virtual void saveScene (juce::ValueTree) {}
    virtual void loadSession (juce::ValueTree) {}
    virtual void saveSession (juce::ValueTree) {}

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree& tree) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==========================================================================
    // Processing wrapper pieces that effects call themselves
    /** Learnt MIDI, automators and modulation ramps of the parameters; MIDI activity; on the
        master, program-change preset stepping and the recent-MIDI ring. */
    void processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi);
    /** The dry/wet mix with the dry copy of the block, then the output node's gains. */
    void mixToBuffer (juce::AudioBuffer<float>& buffer);

    /** The preset step a Program Change asks for: +1 (next) for a number 1 to 10 above the last
        one, -1 (previous) for 1 to 10 below, 0 otherwise and for the first one (last = -1).
        The number becomes the last one in every case. */
    static int programChangeStep (int& lastProgram, int number) noexcept;

    /** Prepares the effect at the shared sample rate and block size, as a chain slot does when
        it installs the effect. 44100 is used only while the shared rate is still 0. */
    void prepareToPlayFromSharedSetup();

    //==========================================================================
    // Transport
    /** The transport this processor runs on: its own, unless it sits in a rack, whose transport
        the rack hands it as its play head (a processor that is a rack always keeps its own). */
    CustomPlayHead& getTransport() const noexcept { return *transport.load (std::memory_order_acquire); }
    /** The transport this processor owns: a rack's own position, which the rack's block
        processing copies from the host or advances while it runs free. */
    CustomPlayHead& getOwnTransport() noexcept { return ownTransport; }

    //==========================================================================
    // Parameters
    /** Registers, in array order, every parameter of the array not yet registered with the
        processor and listens to it. A second call registers nothing new. */
    void initParams();
    /** Set by the first initParams that finds a user logged in; never reset. */
    static inline std::atomic<bool> refreshingUserData { false };
    /** Makes this processor the master (the argument is not used). A master keeps running on
        its own transport whatever play head it is handed. */
    void setAsMasterProcessor (bool = true);
    void setLiveMode (bool live);
    /** The effects chain, created first when there is none. */
    EffectsHost* getEffectsHost();

    //==========================================================================
    // State
    juce::Identifier getPlugID() const;
    juce::ValueTree SaveVar (bool withSession);
    void LoadVar (juce::ValueTree tree, bool keepSession);
    void setStateFromData (const void* data, int sizeInBytes, bool keepSession);
    void saveToTree (juce::ValueTree& parent);
    void loadFromTree (juce::ValueTree& parent);
    void loadSettingsIfNeeded();

    /** The file the settings of this plug-in are read from ("Midi Maps"/getName()). */
    juce::File getSettingsFile() const;

    //==========================================================================
    // Preset and asset functions (written with the preset code)
    juce::String getCurrentPresetName();
    bool loadPreset (juce::String name, bool = false);
    void nextPreset();
    void prevPreset();
    bool isDirty();
    void setDirty (bool dirty);
    void updateMetadata (juce::ValueTree tree);
    void addAssetMetaData (juce::ValueTree asset);
    void refreshPresetMeta (bool);
    void APIAdaptorFinished();
    void saveCurrentPreset();
    /** The current preset's metadata (the meta tree itself, shared). */
    juce::ValueTree getPresetMetaData() { return metaTree; }
    /** The "id" of the metadata's "asset" child; -1 when there is none. */
    int getAssetId();
    /** The local file of the current preset's asset; an empty File without an asset link. */
    juce::File getAssetFile();
    /** Re-reads the effect's preset folder into the preset index when asked (true), and
        tells the listeners that the index was refreshed. */
    void refreshPresetsTree (bool rescanFolder);

    //==========================================================================
    // Members (in declaration order)
    AudioNode audioNode;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** The MIDI this processor received most recently (written only while it is a rack, by its
        audio callback), which a MIDI monitor of the rack reads. */
    RecentMidiHistory recentMidi;
    bool followHost = true;
    float midiInLevel = 0.0f;
    float midiOutLevel = 0.0f;
    juce::String pendingPresetName;
    juce::ChangeBroadcaster loadBroadcaster;
    juce::ChangeBroadcaster saveBroadcaster;
    std::unique_ptr<PresetSearcher> presetSearcher;
    bool presetsRefreshed = false;
    std::atomic<float> cpuLoad { 0.0f };
    bool isMaster = false;
    juce::Array<int> heldGestures;
    bool armToRecord = false;
    int lastProgramChange = -1;
    std::unique_ptr<PlugLoadSave> loadSaveThread;
    juce::CriticalSection loadSaveLock;
    juce::ValueTree packsTree { "packs" }, presetsTree { "presets" }, metaTree { "meta" },
        stateTree { "state" }, settingsTree { "settings" };
    juce::StringArray filteredPresetNames, presetNames, favourites;
    bool loadDefaultPreset = true;
    juce::String defaultPresetName { "Default" };
    /** Set once a state was asked for or restored (the audio thread reads it, the host's
        threads set it). */
    std::atomic<bool> stateRequested { false };
    INTERNAL_PLUGIN_TYPE pluginType = -1;
    API_Adaptor apiAdaptor;
    EffectsHost* effectsHost = nullptr;
    MidiParam enabledParam;
    MidiParam gainParam;
    MidiParam mixParam;
    juce::AudioBuffer<float> dryCopy;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    MidiParam liveParam;

    // Names other parts of the system use for the same members.
    bool& loadsDefaultPreset = loadDefaultPreset;
    std::atomic<float>& processingLoad = cpuLoad;
    bool& masterFlag = isMaster;
    bool& presetIndexBuilt = presetsRefreshed;
    juce::Array<ParamGroup>& parameterGroups = paramGroups;

    /** Set by the debug view of the editor frame's menu; the XY pad then shows its frame rate. */
    static inline std::atomic<bool> showDebug { false };

    /** The current value of a parameter in its own units (0 without a value object). */
    static float valueOf (const MidiParam& p) noexcept { return p.valueObject != nullptr ? p.valueObject->getValue() : 0.0f; }

    /** Parameters registered with this processor so far (host index = array index). */
    int getNumRegisteredParams() const { return numRegistered; }

protected:
    /** Reports a new latency to the host from any thread: at once on the message thread, else
        through the mailbox (the audio thread neither locks nor allocates for it). The last
        report wins. */
    void reportLatencyFromAnyThread (int samples) noexcept;

    /** The master's dry copy is delayed by this before the dry/wet mix, by as much as the
        master's processing delays the wet signal. */
    DryDelayLine masterDryDelay;

    /** Set by a rack (and by setAsMasterProcessor): the processor never runs on a transport it
        is handed as its play head, it hands its own to its slots instead. */
    bool keepsOwnTransport = false;

    /** What the audio thread asks the message thread to do (through the mailbox, which never
        allocates or locks). Subclasses number their own kinds from firstSubclassMail. */
    enum MailKind
    {
        mailLoadDefaultPreset = 1,
        mailNextPreset,
        mailPreviousPreset,
        mailMarkDirty,
        mailFavouritesRead,
        mailChangeMessage,
        mailLatencyChanged,
        firstSubclassMail = 50
    };
    bool postToMessageThread (int kind) noexcept;
    void handleMailboxEntry (int kind) override;

    /** Marks the preset changed for a change of parameter index to newValue, from any thread:
        only atomics are touched here, the mark itself is set on the message thread (unless a
        state load or save began or ended meanwhile, or the value is a load's own echo). */
    void markChangedFromAnyThread (int index, float newValue) noexcept;

    /** A change message: sent at once on the message thread, through the mailbox elsewhere
        (one waiting at a time). */
    void changeMessageFromAnyThread() noexcept;

    /** The memory the whole object occupies (the effects it holds as members lie inside it),
        as far as the object knows it: EffectInstance reports its own, a bare object nothing. */
    virtual std::pair<const void*, size_t> getObjectExtent() const noexcept { return { nullptr, 0 }; }

private:
    friend class PlugLoadSave;

    void updateLevels (juce::Array<float>& rms, juce::Array<float>& peak, const juce::AudioBuffer<float>& buffer);
    void guardAgainstRunaway (juce::AudioBuffer<float>& buffer);
    static bool isFinite (const juce::AudioBuffer<float>& buffer) noexcept;
    void copyHostPosition();
    void advanceFreeRunningPosition (int numSamples);
    void runAutomatorStep (MidiParam& p, int numSamples);
    void runModulationStep (MidiParam& p, int numSamples);
    /** Tells every parameter the sample rate and the automation transport it runs on. */
    void handContextToParams();
    void runLoadSaveJob (int mode, juce::ValueTree tree);
    /** Every InternalPlugin alive in the process (for finding the ones an object embeds). */
    static std::vector<InternalPlugin*>& liveEffects();
    static juce::CriticalSection& liveEffectsLock();
    void readSettingsFile();

    static juce::Path enableIcon();
    static juce::Path liveIcon();
    static juce::Colour enabledColour();
    static juce::Colour liveColour();

    double lastPpqPosition = 0.0; // the quarter-note position the shared play head falls back on
    int numRegistered = 0;
    // The host values a state load left behind: the host notifications of that load arrive on
    // the message thread after the load has finished and must not mark the preset changed.
    std::vector<std::atomic<float>> loadedValues;
    CustomPlayHead ownTransport;
    std::atomic<int> pendingLatency { 0 };
    std::atomic<CustomPlayHead*> transport { &ownTransport };
    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    juce::SpinLock gestureLock;
    juce::MidiBuffer midiCopy, effectMidi, learnScratch;
    bool settingsReadPending = false; // a settings read was asked for and has not completed
    // The preset's changed mark waits for the message thread: one request at a time, tagged with
    // the load-save generation it was asked in (every state load or save moves the generation).
    std::atomic<bool> dirtyMarkPending { false };
    std::atomic<bool> changeMessagePending { false };
    std::atomic<int> loadSaveGeneration { 0 };
    std::atomic<int> dirtyMarkGeneration { 0 };
    // The favourites a settings read off the message thread found, handed over there.
    juce::CriticalSection favouritesLock;
    juce::StringArray favouritesRead;

    std::atomic<bool> shuttingDown { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE (InternalPlugin)
};

/** The load-save thread of one plug-in: reads the settings file (mode 0), applies a state
    (mode 2) or saves the current preset (mode 3) while holding the owner's load-save lock. */
class InternalPlugin::PlugLoadSave : public juce::Thread
{
public:
    explicit PlugLoadSave (InternalPlugin& ownerToUse)
        : juce::Thread ("Plug Load-Save Thread"), owner (ownerToUse) {}
    ~PlugLoadSave() override { stopAndWait(); }

    void run() override;
    /** Asks the run to stop and waits for it to end, however long that takes: the thread is
        never killed (a forced unwind would leave the owner's locks and trees half-done). */
    void stopAndWait();

    InternalPlugin& owner;
    juce::ValueTree tree;
    std::atomic<int> mode { 0 };
};

/** The thread that re-indexes an effect's presets when asked (written with the preset code). */
class InternalPlugin::PresetSearcher : public juce::Thread
{
public:
    explicit PresetSearcher (InternalPlugin& plugin);
    ~PresetSearcher() override;
    void run() override;

    juce::WeakReference<InternalPlugin> plugin;
};
