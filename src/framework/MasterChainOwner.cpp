// The master's ownership of its effects chain.
#include "framework/MasterChainOwner.h"

#include "framework/InternalPlugin.h"
#include "framework/MasterChainHooks.h"

EffectsHost* MasterChainOwner::getOrCreate()
{
    if (effectsHost == nullptr && MasterChainHooks::get().createChain)
    {
        effectsHost = MasterChainHooks::get().createChain (owner.getCallbackLock(), owner.getOwnTransport());
        MasterChainHooks::get().broadcasterOf (*effectsHost).addChangeListener (&owner);
    }
    return effectsHost;
}

void MasterChainOwner::setUpForMaster()
{
    if (effectsHost == nullptr)
        if (auto* host = getOrCreate())
            MasterChainHooks::get().setUpMasterChain (*host);
}

bool MasterChainOwner::loadEffect (juce::PluginDescription& description)
{
    auto* host = getOrCreate();
    if (host == nullptr)
        return false;
    MasterChainHooks::get().loadIntoChain (*host, description);
    return true;
}

juce::String MasterChainOwner::nameParameter (MidiParam* p, const juce::String& name) const
{
    // A parameter that belongs to one of the first four slots carries the name of the plug-in
    // loaded there.
    if (effectsHost != nullptr)
        return MasterChainHooks::get().nameParameter (*effectsHost, p, name);
    return name;
}

bool MasterChainOwner::handleChange (juce::ChangeBroadcaster* source, CustomPlayHead& ownTransport)
{
    if (effectsHost == nullptr || source != &MasterChainHooks::get().broadcasterOf (*effectsHost))
        return false;

    // Slot plug-ins run on the master's own transport, which follows the master's play head.
    if (owner.getPlayHead() != nullptr)
        MasterChainHooks::get().followPlayHead (*effectsHost, ownTransport);
    return true;
}

void MasterChainOwner::release()
{
    if (effectsHost != nullptr)
    {
        MasterChainHooks::get().broadcasterOf (*effectsHost).removeChangeListener (&owner);
        MasterChainHooks::get().deleteChain (std::exchange (effectsHost, nullptr));
    }
}
