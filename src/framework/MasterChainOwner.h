#pragma once

#include <JuceHeader.h>

class EffectsHost;
class InternalPlugin;
class CustomPlayHead;
class MidiParam;

/** The master's effects chain, owned by the master's InternalPlugin: created on first use
    through MasterChainHooks (the effect listens to its change messages), named and set up for
    the master, and deleted with the effect. A rack that owns its chain itself hands it over with
    set() and takes it back (set (nullptr)) before the effect goes. */
class MasterChainOwner
{
public:
    explicit MasterChainOwner (InternalPlugin& ownerToUse) : owner (ownerToUse) {}

    /** The chain, or null while there is none. */
    EffectsHost* get() const noexcept { return effectsHost; }
    /** Uses a chain the effect does not own (or none). */
    void set (EffectsHost* host) noexcept { effectsHost = host; }
    /** The chain, created first when there is none. */
    EffectsHost* getOrCreate();
    /** The master's chain, created and set up as the master's when there is none yet. */
    void setUpForMaster();
    /** Loads a plug-in into the first free slot of the chain. */
    bool loadEffect (juce::PluginDescription& description);
    /** The name the chain gives a parameter of one of its first slots. */
    juce::String nameParameter (MidiParam* p, const juce::String& name) const;
    /** A change message of the chain: its slots follow the master's own transport. */
    bool handleChange (juce::ChangeBroadcaster* source, CustomPlayHead& ownTransport);
    /** Stops listening to the chain and deletes it (the effect's destructor). */
    void release();

private:
    InternalPlugin& owner;
    EffectsHost* effectsHost = nullptr;

    JUCE_DECLARE_NON_COPYABLE (MasterChainOwner)
};
