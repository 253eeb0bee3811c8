#pragma once

#include <JuceHeader.h>

#include "framework/DryDelayLine.h"
#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "services/MySharedData.h"
#include "ui/AudioNode.h"

#include <functional>
#include <memory>

class EffectsHost;

//==============================================================================
/** The plug-in formats one external load goes through: the framework's default formats (VST3
    and LV2 on Linux, AudioUnit and VST3 on macOS) with the shared data, which gives the sample
    rate and block size. A fresh one is built for every load and destroyed after it. */
class KV_PluginFormatManager : public juce::AudioPluginFormatManager
{
public:
    KV_PluginFormatManager();
    ~KV_PluginFormatManager();

    /** The first format, in the manager's order, whose name is the description's format name
        and that might hold the description's file or identifier; null when none. */
    juce::AudioPluginFormat* findFormatFor (const juce::PluginDescription& description) const;

    /** Called on every new manager after the default formats are added: tests add their own
        formats here. Empty normally. */
    static std::function<void (juce::AudioPluginFormatManager&)>& extraFormats();

    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    JUCE_DECLARE_NON_COPYABLE (KV_PluginFormatManager)
};

//==============================================================================
/** The processing node of one chain slot: it owns the slot's plug-in (an internal effect or an
    external plug-in), the slot's own "enabled", "Mix" and "Live" parameters, the slot parameters
    that mirror the plug-in's parameters, the slot tree that scenes store and restore, and the
    slot lock that keeps the chain run on the audio thread and the loading on the message thread
    apart. It is an AudioNode, so every slot also has the node's level parameters and meters.

    Every install, replacement and removal of the plug-in happens under the slot lock, on the
    message thread; an outgoing plug-in is deleted after the slot lock is released, once its
    background work has stopped, so that no lock of the slot or of the plug-in is held while it
    is destroyed. */
class PluginEffect : public juce::AudioProcessorListener,
                     public juce::ReferenceCountedObject,
                     public AudioNode,
                     public juce::ChangeBroadcaster,
                     public ObjectWithParamArray,
                     public juce::ChangeListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginEffect>;

    explicit PluginEffect (EffectsHost* owner);
    ~PluginEffect() override;

    //==========================================================================
    /** Installs an internal effect built by the factory (message thread); the node takes
        ownership. The previous plug-in, if any, is removed and deleted. */
    void setPlugin (juce::AudioPluginInstance* p);
    /** Empties the node: closes the plug-in's windows, switches "enabled" off and deletes the
        plug-in. Nothing when empty, or when the calling thread is being stopped. */
    void removePlugin();
    /** Rewires "enabled", "Mix" and the slot parameters to the loaded plug-in. */
    void linkParameters();
    void setLiveMode (bool live);
    /** True when a plug-in is loaded whose own description has the category "Native". */
    bool isNativeEffect();

    /** Installs an external plug-in that is already prepared and listened to, under the slot
        lock, and returns the plug-in it replaces (closed windows, no longer listened to) for
        disposeOf, once the lock is released. */
    std::unique_ptr<juce::AudioPluginInstance> swapPlugin (std::unique_ptr<juce::AudioPluginInstance> p);
    /** The emptying steps of removePlugin without the deletion (message thread): under the slot
        lock, closes the plug-in's windows, stops listening to it, switches "enabled" off,
        clears the identifier and sends a change message. Returns the plug-in for disposeOf. */
    std::unique_ptr<juce::AudioPluginInstance> releasePlugin();
    /** Brings the slot parameters of an external plug-in to the plug-in's current values. */
    void pullParameterValues();
    /** Deletes a plug-in the node no longer holds: stops its background work, suspends and
        releases it, then deletes it. Holds no lock of the slot. */
    static void disposeOf (std::unique_ptr<juce::AudioPluginInstance> p);

    juce::AudioPluginInstance* getPlugin() const noexcept { return plugin.get(); }

    /** The slot's dry signal, delayed by the plug-in's latency before the slot's wet/dry mix
        (the rack sets the delay on the message thread whenever a latency changes). */
    DryDelayLine dryDelay;

    /** Audio thread, under the slot lock (taken here; it is re-entrant): copies the first
        numSamples samples of input into the node's own buffer and lets the plug-in process
        exactly those numSamples samples. Returns a view of the processed audio (numSamples
        long, with at least input's channels), or an empty buffer when the node is empty or
        another thread holds the plug-in's callback lock (the audio thread never waits for it). The
        node's buffer is sized when a plug-in is installed; only a block longer than that, or
        a plug-in with more channels, makes it grow here. */
    juce::AudioBuffer<float> processSlot (const juce::AudioBuffer<float>& input, int numSamples, juce::MidiBuffer& midi);

    //==========================================================================
    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override;

    // juce::ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // ObjectWithParamArray
    ParameterValueObject* getParamAsValue (int i) override;

    virtual bool hasCustomUI() { return false; }

    //==========================================================================
    EffectsHost* owner = nullptr;
    // The shared data (sample rate, block size, play head) is the AudioNode's sharedData.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetMix;
    juce::ValueTree stateTree { "plugEffectNode" };
    juce::CriticalSection slotLock;
    MidiParam enabledParam { "enabled", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam mixParam { "Mix", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam liveParam { "Live", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String pluginIdentifier;

    /** The look of "enabled" outside and inside live mode. */
    static juce::Colour enabledColour() { return juce::Colours::gold.withAlpha ((juce::uint8) 0x80); }
    static juce::Colour liveColour() { return juce::Colours::lightblue; }

    /** What the rack that owns the slot gives its plug-ins: rate, block size and transport. */
    double rackSampleRate() const noexcept;
    int rackBlockSize() const noexcept;
    bool rackIsNonRealtime() const noexcept;
    CustomPlayHead& rackTransport() const noexcept;

    /** Room the slot's parameter array has from the start: the chain run walks the array on the
        audio thread without the slot lock, so a load must add parameters without moving it. */
    static constexpr int reservedSlotParameters = 512;

private:
    void appendSlotParameter();
    void sizeSlotBuffer (const juce::AudioPluginInstance& p);

    juce::AudioBuffer<float> slotBuffer;
    std::atomic<bool> nativeLoaded { false };

    JUCE_DECLARE_NON_COPYABLE (PluginEffect)
};

//==============================================================================
/** The handle of one chain slot: which plug-in the slot should hold, the slot's node, and ten
    "FX<n>.<i>" parameters that mirror the node's slot parameters.

    loadPlugin and removePlugin (message thread or load-save thread) only record the request and
    post a change message; the plug-in is created, replaced or destroyed by refreshLoadedPlugin
    on the message thread. Several requests before the message arrives give one refresh. A
    refresh that finds the slot lock held (by the audio thread in the slot's block) waits for
    nothing: it runs again a moment later, until it has linked the slot and applied its tree. */
class PluginReferencer : public juce::ChangeBroadcaster,
                         public juce::ReferenceCountedObject,
                         public juce::Value::Listener,
                         public juce::ChangeListener,
                         public ObjectWithParamArray,
                         private juce::Timer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PluginReferencer>;

    /** The slot with 1-based number slotNumber of host. */
    PluginReferencer (EffectsHost* host, int slotNumber);
    ~PluginReferencer() override;

    /** Requests desc for the slot; reset starts it without the slot tree's saved values. A
        description without a name is ignored. */
    void loadPlugin (juce::PluginDescription& desc, bool reset);
    /** Requests that the slot become empty; nothing when the node holds no plug-in. */
    void removePlugin();
    /** Message thread: makes the node hold what description asks for. */
    void refreshLoadedPlugin();
    /** Message thread: carries out the request still waiting for its message now (the message
        then finds nothing to do). */
    void applyPendingRequest() { loadTrigger.dispatchPendingMessages(); }
    /** Message thread: empties the node and renames the "FX" parameters "p.<i>". */
    void destroyPlugin();

    void valueChanged (juce::Value&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The description last requested (a copy). */
    juce::PluginDescription getDescription() const;

    PluginEffect::Ptr effect;
    /** The requested plug-in; uniqueId 0 means that no plug-in is wanted. Written under
        requestLock (requests come from the message thread and the load-save thread). */
    juce::PluginDescription description;
    juce::CriticalSection requestLock;
    juce::SharedResourcePointer<MySharedData> sharedData;
    bool removalPending = false;
    juce::String hostName { "host" };

private:
    void loadExternal (const juce::PluginDescription& wanted, const juce::String& id);
    void applySlotTree();
    /** A refresh whose slot work met the slot held elsewhere runs again (see refreshLoadedPlugin). */
    void timerCallback() override;
    static bool isNative (const juce::PluginDescription& d) { return d.category == "Native"; }

    juce::ChangeBroadcaster loadTrigger;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginReferencer)
    JUCE_DECLARE_NON_COPYABLE (PluginReferencer)
};
