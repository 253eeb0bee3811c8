// The state block of an internal effect, and the calls its load-save thread and settings file
// serve.
#include "framework/InternalPlugin.h"
#include "framework/ParameterScenes.h"
#include "services/StateBlockCheck.h"

//==============================================================================
juce::Identifier InternalPlugin::getPlugID() const
{
    const auto name = getName().retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
    // An identifier cannot be empty; a name without any usable character still gives a type.
    return juce::Identifier (name.isEmpty() ? juce::String ("Plugin") : name);
}

juce::ValueTree InternalPlugin::SaveVar (bool withSession)
{
    const auto& metaTree = presetSession.getMetaTree();
    juce::ValueTree tree (getPlugID());
    tree.copyPropertiesFrom (metaTree, nullptr);
    // Whether the preset was changed is this session's knowledge, not part of the state: a
    // state saved, restored and saved again gives the same bytes.
    tree.removeProperty ("dirty", nullptr);
    for (const auto& child : metaTree)
        tree.appendChild (child.createCopy(), nullptr);

    if (withSession)
        saveSession (tree.getOrCreateChildWithName ("session", nullptr));

    ParameterScenes::save (enabledParam, tree);

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            if (p->saveScope == 0 || (p->saveScope == 1 && withSession))
                ParameterScenes::save (*p, tree);

    ParameterScenes::save (*audioNode.volumeParam, tree);
    ParameterScenes::save (*audioNode.panParam, tree);
    ParameterScenes::save (*audioNode.muteParam, tree);
    ParameterScenes::save (*audioNode.soloParam, tree);

    saveScene (tree);
    return tree;
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    juce::MemoryOutputStream stream (destData, false);
    SaveVar (true).writeToStream (stream);
    stream.flush();
}

namespace
{
// The host restores of the rack running on this thread (the message thread) just now.
thread_local int restoresHere = 0;

// How long a host thread waits for the message thread to take its restore up before the state
// goes the load-save thread's way instead.
constexpr int restorePickUpMs = 5000;
} // namespace

bool InternalPlugin::isRestoringNow() noexcept
{
    return restoresHere > 0 && juce::MessageManager::existsAndIsCurrentThread();
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts read every parameter as the restore returns and write the values back: the rack
    // they see is restored whole (its slots' effects and their states, the controls' links,
    // the latency) before this returns. An effect in a slot takes the rack's road.
    if (! isMaster)
    {
        setStateFromData (data, sizeInBytes, true);
        return;
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        restoreHere (data, sizeInBytes);
        return;
    }

    // Slots are built on the message thread: the restore runs there while this thread waits.
    // A restore the message thread has not taken up in time is given up there and goes the
    // load-save thread's way instead (a message thread that never comes would hold the host
    // for ever).
    struct Handover
    {
        enum
        {
            waiting,
            taken,
            givenUp
        };
        std::atomic<int> state { waiting };
        juce::WaitableEvent done;
    };
    auto handover = std::make_shared<Handover>();
    juce::WeakReference<InternalPlugin> weak (this);
    const bool posted = juce::MessageManager::callAsync ([weak, handover, data, sizeInBytes] {
        int expected = Handover::waiting;
        if (! handover->state.compare_exchange_strong (expected, Handover::taken))
            return;
        if (auto* e = weak.get())
            e->restoreHere (data, sizeInBytes);
        handover->done.signal();
    });

    if (posted)
    {
        for (int waited = 0;; waited += 100)
        {
            if (handover->done.wait (100))
                return;
            int expected = Handover::waiting;
            if (waited >= restorePickUpMs && handover->state.compare_exchange_strong (expected, Handover::givenUp))
                break;
        }
    }

    juce::Logger::writeToLog ("The message thread did not take up a state restore of " + getName().quoted()
                              + ": it is applied in the background");
    setStateFromData (data, sizeInBytes, true);
}

void InternalPlugin::restoreHere (const void* data, int sizeInBytes)
{
    if (isShuttingDown())
        return;

    ++restoresHere;
    const juce::ScopeGuard left { [] { --restoresHere; } };

    // A host write arriving during the restore was made against what the restore replaces.
    for (int i = 0; i < numRegistered; ++i)
        if (auto* p = getControlParameter (i))
            p->hostWritesHeld = true;
    const juce::ScopeGuard released { [this] {
        for (int i = 0; i < numRegistered; ++i)
            if (auto* p = getControlParameter (i))
                p->hostWritesHeld = false;
    } };

    setStateFromData (data, sizeInBytes, true);
}

void InternalPlugin::setStateFromData (const void* data, int sizeInBytes, bool keepSession)
{
    presetSession.noteStateAsked();

    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The whole block is checked before any reader sees it; a block that fails changes
    // nothing, so the current state stays as it was.
    juce::String why;
    auto tree = StateBlockCheck::readStateBlock (data, (size_t) sizeInBytes, why);
    if (! tree.isValid())
    {
        StateBlockCheck::logRefusal ("a state block of " + getName().quoted() + " ("
                                         + juce::String (sizeInBytes) + " bytes)",
                                     why);
        return;
    }

    LoadVar (tree, keepSession);
}

void InternalPlugin::LoadVar (juce::ValueTree tree, bool keepSession)
{
    if (! adoptState (tree, keepSession))
        return;

    // Within a host restore of the rack, every state on the way is applied at once.
    if (isRestoringNow())
        loadSaveThread->applyNow (presetSession.getStateTree());
    else
        loadSaveThread->askStateLoad();
}

bool InternalPlugin::adoptState (juce::ValueTree tree, bool keepSession)
{
    if (! tree.isValid() || isShuttingDown())
        return false;

    if (juce::Thread::getCurrentThread() != loadSaveThread.get() && loadSaveThread->isThreadRunning())
        loadSaveThread->stopAndWait();

    updateMetadata (tree);

    auto asset = tree.getChildWithName ("asset");
    if (asset.hasProperty ("id"))
        addAssetMetaData (asset);

    auto session = tree.getChildWithName ("session");
    if (session.isValid() && ! keepSession)
        tree.removeChild (session, nullptr);

    presetSession.getStateTree() = tree;

    if (isMaster)
    {
        const auto version = (float) tree.getProperty ("product_version", 0).toString().getDoubleValue();
        if (version != 8.28f)
            refreshPresetMeta (false);
    }
    return true;
}

void InternalPlugin::saveToTree (juce::ValueTree& parent)
{
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
    auto tree = SaveVar (false);
    if (parent.isValid())
        parent.addChild (tree, 0, nullptr);
}

void InternalPlugin::loadFromTree (juce::ValueTree& parent)
{
    if (isShuttingDown())
        return;

    // A copy: the holder's tree is its own. Shared, every change this effect's work (or that
    // of the effects it embeds) makes to it would be told to the holder's listeners on that
    // work's thread, while the holder's own threads tell them theirs.
    auto child = parent.getChildWithName (getPlugID()).createCopy();

    // Run by the holder's load on its own thread: the trees, which the message thread edits
    // and listens to, are replaced on the message thread instead (the state itself is applied
    // by this effect's own load-save work either way). Holding the message thread from here
    // could wait forever: it may be waiting for the holder's load to end, to release what that
    // load reads.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        if (child.isValid())
            loadSaveThread->announceStateLoad();
        juce::WeakReference<InternalPlugin> weak (this);
        juce::MessageManager::callAsync ([weak, child] {
            auto* e = weak.get();
            if (e == nullptr || e->isShuttingDown())
                return;
            juce::ValueTree branch ("branch");
            if (child.isValid())
                branch.appendChild (child, nullptr);
            e->loadFromTree (branch);
        });
        return;
    }

    if (loadSaveThread->isThreadRunning())
        loadSaveThread->stopAndWait();

    auto& metaTree = presetSession.getMetaTree();
    auto& stateTree = presetSession.getStateTree();
    metaTree.removeListener (this);
    stateTree.removeListener (this);
    metaTree = juce::ValueTree ("meta");
    stateTree = juce::ValueTree ("state");
    metaTree.addListener (this);
    stateTree.addListener (this);

    updateMetadata (child);
    addAssetMetaData (child.getChildWithName ("asset"));

    if (child.isValid())
        LoadVar (child, false);
}

//==============================================================================
bool InternalPlugin::isLoading()
{
    return loadSaveThread->isLoading();
}

bool InternalPlugin::isSaving()
{
    return loadSaveThread->isSaving();
}

void InternalPlugin::loadSettingsIfNeeded()
{
    settings.loadIfNeeded();
}

//==============================================================================
void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (isShuttingDown())
        return;

    // The load and save broadcasters' messages go to the load-save thread itself.
    if (source == &apiAdaptor)
        APIAdaptorFinished();
    else if (source == &liveParam)
        setLiveMode (liveParam.valueObject != nullptr && valueOf (liveParam) != 0.0f);
    else
        masterChain.handleChange (source, ownTransport);
}

void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isDirty() || isLoading() || isSaving())
        return;

    for (int i = 0; i < getNumParams(); ++i)
    {
        if (auto* p = getControlParameter (i))
        {
            if (tree == p->paramState && ! p->isMetaParameter())
            {
                setDirty (true);
                return;
            }
        }
    }

    if (property.toString().equalsIgnoreCase ("dirty") && (bool) tree.getProperty (property))
        setDirty (true);
}

void InternalPlugin::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { sendChangeMessage(); }
void InternalPlugin::valueTreeParentChanged (juce::ValueTree&) { sendChangeMessage(); }
void InternalPlugin::valueTreeRedirected (juce::ValueTree&) { sendChangeMessage(); }

//==============================================================================
juce::File InternalPlugin::getSettingsFile() const
{
    return settings.getFile();
}

void InternalPlugin::loadSettings()
{
    settings.load();
}

void InternalPlugin::saveSettings()
{
    settings.save();
}
