#pragma once

#include <JuceHeader.h>

#include "params/MessageThreadMailbox.h"
#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "params/ParameterAutomator.h"
#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "framework/DryDelayLine.h"
#include "framework/EffectProcessing.h"
#include "framework/EffectSettingsFile.h"
#include "framework/LoadSaveWorker.h"
#include "framework/MasterChainOwner.h"
#include "framework/PresetSession.h"
#include "ui/AudioNode.h"

#include <atomic>
#include <vector>

class EffectsHost;
template <typename Effect>
class EffectInstance;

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
    in pluginType and ends by calling initParams().

    Every effect kind is abstract: only its EffectInstance is a complete object (see
    EffectInstance.h), so that its threads stop before any of its members is destroyed.

    Its work is done by members with one job each: the processing wrapper (EffectProcessing),
    the load-save thread with its lock and generation (LoadSaveWorker), the settings file
    (EffectSettingsFile), the preset session (PresetSession) and, on the master, the ownership
    of the effects chain (MasterChainOwner); the functions below hand their calls on. */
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
    /** The load-save thread of an effect. */
    using PlugLoadSave = LoadSaveWorker;
    class PresetSearcher;

    explicit InternalPlugin (const juce::AudioProcessor::BusesProperties& buses);
    ~InternalPlugin() override;

    //==========================================================================
    // Teardown
    /** Stops every thread the effect owns (load-save, preset search, server requests) and
        those of the internal effects it holds as members, before anything of it is destroyed;
        from then on it starts no load-save work, the mailbox delivers nothing more to it and
        its parameter and change callbacks do nothing. Idempotent.

        EffectInstance's destructor runs it before any destructor of the effect, and a chain
        slot before it deletes its effect. The effects it holds are found as those that lie
        inside its memory: an effect kept elsewhere (on the heap) would stop only in its own
        EffectInstance's destructor, so effects hold the effects they embed as members. */
    void shutdown();
    /** True once shutdown has begun. */
    bool isShuttingDown() const noexcept { return shuttingDown.load (std::memory_order_acquire); }

protected:
    /** shutdown's first step, while the effect is still whole: a kind that other objects call
        back on the message thread (change listeners of its own members, say) detaches from them
        here, so that no such callback reaches it while its destructors run on another thread.
        A master is called holding the message thread. */
    virtual void detachMessageThreadCallbacks() {}

public:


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
    /** Keeps a copy of block as the dry copy mixToBuffer mixes back: for an embedder that runs
        an effect's own mix (the copy is sized by the effect's preparation). Audio thread. */
    void keepDryCopy (const juce::AudioBuffer<float>& block);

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
    /** True only for the top-level processor (set by setAsMasterProcessor, never reset). */
    bool isMasterProcessor() const noexcept { return isMaster; }
    void setLiveMode (bool live);
    /** The effects chain, created first when there is none. */
    EffectsHost* getEffectsHost();
    /** The effects chain, or null while there is none (nothing is created). */
    EffectsHost* getExistingEffectsHost() const noexcept { return masterChain.get(); }
    /** The indices of the parameters whose change gesture is in progress. */
    juce::Array<int> getHeldGestures() const;

    //==========================================================================
    // State
    juce::Identifier getPlugID() const;
    juce::ValueTree SaveVar (bool withSession);
    void LoadVar (juce::ValueTree tree, bool keepSession);
    /** True on the message thread while the rack restores a state for its host: every state
        handed to an effect meanwhile is applied before the call that hands it over returns,
        and the rack builds the slots the state names at once. */
    static bool isRestoringNow() noexcept;
    void setStateFromData (const void* data, int sizeInBytes, bool keepSession);
    void saveToTree (juce::ValueTree& parent);
    void loadFromTree (juce::ValueTree& parent);
    void loadSettingsIfNeeded();

    /** The file the settings of this plug-in are read from ("Midi Maps"/getName()). */
    juce::File getSettingsFile() const;
    /** The settings read from and written to that file. */
    juce::ValueTree getSettingsTree() { return settings.getTree(); }
    /** The ten favourite entries of the settings (read and edited on the message thread). */
    juce::StringArray& getFavourites() { return settings.getFavourites(); }
    /** The arm-to-record flag of the settings. */
    bool getArmToRecord() const noexcept { return settings.getArmToRecord(); }
    void setArmToRecord (bool arm) noexcept { settings.setArmToRecord (arm); }

    /** The load-save thread (it is running while it loads or saves). */
    LoadSaveWorker& getLoadSaveThread() noexcept { return *loadSaveThread; }
    /** Held by the load-save thread for its whole run and by the preset functions; never taken
        on the audio thread. */
    juce::CriticalSection& getLoadSaveLock() noexcept { return loadSaveThread->getLock(); }
    /** The last state handed over (applied by the load-save thread). */
    juce::ValueTree getStateTree() { return presetSession.getStateTree(); }
    /** Set once a state was asked for or restored, or the default preset load was posted. */
    bool isStateRequested() const noexcept { return presetSession.isStateRequested(); }
    void setStateRequested (bool requested) noexcept { presetSession.setStateRequested (requested); }
    /** Audio thread (see PresetSession::askForDefaultPreset). */
    bool askForDefaultPreset() noexcept { return presetSession.askForDefaultPreset(); }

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
    /** Asks the server for the record of the current preset's asset (at once when synchronous,
        else queued); the record reaches the asset metadata through APIAdaptorFinished. */
    void refreshAssetMeta (bool synchronous);
    /** Copies the factory presets of this effect and the content installed for all users into
        the user's folders, where the copy is missing or older. */
    void copyAssets();
    /** Owns and starts a content scanner (at background priority), stopping and deleting the
        one started before; the effect stops it before any part of itself is destroyed. */
    void startContentScanner (std::unique_ptr<juce::Thread> scanner);
    /** The content scanner started last (running or done), or null. */
    juce::Thread* getContentScanner() const noexcept { return presetSession.getContentScanner(); }
    void APIAdaptorFinished();
    void saveCurrentPreset();
    /** Saves the current preset and, once that save has written its file, shares it to the
        market as the save panel does: the effect's assets (uploadAssets, told whether the user
        is an administrator), then the saved file with its shareable metadata. finished (may be
        empty) is called once the upload is asked for or given up. Message thread. */
    void saveAndShareCurrentPreset (std::function<void()> finished = {});
    /** The current preset's metadata (the meta tree itself, shared). */
    juce::ValueTree getPresetMetaData() { return presetSession.getMetaTree(); }
    /** The preset index: one "preset" child per preset name (the tree itself, shared). */
    juce::ValueTree getPresetsTree() { return presetSession.getPresetsTree(); }
    /** Every preset name of the effect, sorted (message thread). */
    const juce::StringArray& getPresetNames() { return presetSession.getPresetNames(); }
    /** The preset whose download is awaited before it loads; empty when none is. */
    const juce::String& getPendingPresetName() const noexcept { return presetSession.getPendingPresetName(); }
    /** The preset loaded when there is no state ("Default"). */
    const juce::String& getDefaultPresetName() const noexcept { return presetSession.getDefaultPresetName(); }
    /** While set (as it is from the start), an effect without a state loads its default preset:
        a composite effect clears it on the effects it holds. */
    bool getLoadDefaultPreset() const noexcept { return presetSession.getLoadDefaultPreset(); }
    void setLoadDefaultPreset (bool load) noexcept { presetSession.setLoadDefaultPreset (load); }
    /** Set by the first user that builds the preset index (the editor's preset selector or
        quick-launch slots). */
    bool getPresetsRefreshed() const noexcept { return presetSession.getPresetsRefreshed(); }
    void setPresetsRefreshed (bool refreshed) noexcept { presetSession.setPresetsRefreshed (refreshed); }
    /** The "id" of the metadata's "asset" child; -1 when there is none. */
    int getAssetId();
    /** The local file of the current preset's asset; an empty File without an asset link. */
    juce::File getAssetFile();
    /** Re-reads the effect's preset folder into the preset index when asked (true), and
        tells the listeners that the index was refreshed. */
    void refreshPresetsTree (bool rescanFolder);

    //==========================================================================
    // Processing
    /** Master only: true copies the host's transport into the rack's, false runs it free (the
        main editor's "Sync" button). */
    bool getFollowHost() const noexcept { return processing.getFollowHost(); }
    void setFollowHost (bool follow) noexcept { processing.setFollowHost (follow); }
    /** The activity of the incoming and outgoing MIDI, 0..1. */
    float getMidiInLevel() const noexcept { return processing.getMidiInLevel(); }
    float getMidiOutLevel() const noexcept { return processing.getMidiOutLevel(); }
    /** The processing time of the last block over the block's duration. */
    float getCpuLoad() const noexcept { return processing.getCpuLoad(); }
    /** The program number of the last Program Change the master saw; -1 none yet. */
    int getLastProgramChange() const noexcept { return processing.getLastProgramChange(); }
    /** The MIDI this processor received most recently (written only while it is a rack, by its
        audio callback), which a MIDI monitor of the rack reads. */
    const RecentMidiHistory& getRecentMidi() const noexcept { return processing.getRecentMidi(); }

    /** The effect's type number (the unique id of its description); -1 until its constructor
        sets it. */
    INTERNAL_PLUGIN_TYPE getPluginType() const noexcept { return pluginType; }
    /** The effect's own REST client. */
    API_Adaptor& getApiAdaptor() noexcept { return apiAdaptor; }

    //==========================================================================
    // Members (in declaration order)
    AudioNode audioNode;
    juce::SharedResourcePointer<MySharedData> sharedData;
    MidiParam enabledParam;
    MidiParam gainParam;
    MidiParam mixParam;
    MidiParam liveParam;

    /** Set by the debug view of the editor frame's menu; the XY pad then shows its frame rate. */
    static inline std::atomic<bool> showDebug { false };

    /** The current value of a parameter in its own units (0 without a value object). */
    static float valueOf (const MidiParam& p) noexcept { return p.valueObject != nullptr ? p.valueObject->getValue() : 0.0f; }

    /** Parameters registered with this processor so far (host index = array index). */
    int getNumRegisteredParams() const { return numRegistered; }

protected:
    /** The effect's type number: each subclass constructor sets it. */
    INTERNAL_PLUGIN_TYPE pluginType = -1;

    /** Uses a chain the rack owns itself (null: none, before the rack deletes it). */
    void setEffectsHost (EffectsHost* host) noexcept { masterChain.set (host); }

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

private:
    template <typename Effect>
    friend class EffectInstance;

    /** The memory the whole object occupies (the effects it holds as members lie inside it). */
    struct ObjectExtent
    {
        const void* begin = nullptr;
        size_t size = 0;
    };
    /** Only EffectInstance, the final class of every effect, completes it: the type is private,
        so no effect kind can, and each kind stays abstract until it is wrapped. */
    virtual ObjectExtent getObjectExtent() const noexcept = 0;
    /** Stops the effect's own threads and deliveries (shutdown's first part). */
    void stopOwnWork();

    friend class EffectProcessing;
    friend class LoadSaveWorker;
    friend class EffectSettingsFile;
    friend class PresetSession;
    friend class MasterChainOwner;

    /** LoadVar's steps before the tree is applied (stop the thread, merge the metadata, store
        the tree); false when there is nothing to apply. */
    bool adoptState (juce::ValueTree tree, bool keepSession);
    /** The rack's host restore on the message thread. */
    void restoreHere (const void* data, int sizeInBytes);

    /** Tells every parameter the sample rate and the automation transport it runs on. */
    void handContextToParams();
    /** Every InternalPlugin alive in the process (for finding the ones an object embeds). */
    static std::vector<InternalPlugin*>& liveEffects();
    static juce::CriticalSection& liveEffectsLock();

    static juce::Path enableIcon();
    static juce::Path liveIcon();
    static juce::Colour enabledColour();
    static juce::Colour liveColour();

    EffectProcessing processing { *this };
    PresetSession presetSession { *this };
    EffectSettingsFile settings { *this };
    std::unique_ptr<LoadSaveWorker> loadSaveThread;
    MasterChainOwner masterChain { *this };
    API_Adaptor apiAdaptor;
    bool isMaster = false;
    juce::Array<int> heldGestures;
    int numRegistered = 0;
    CustomPlayHead ownTransport;
    std::atomic<int> pendingLatency { 0 };
    std::atomic<CustomPlayHead*> transport { &ownTransport };
    juce::SharedResourcePointer<MessageThreadMailbox> mailbox;
    mutable juce::SpinLock gestureLock;
    std::atomic<bool> changeMessagePending { false };

    std::atomic<bool> shuttingDown { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE (InternalPlugin)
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
