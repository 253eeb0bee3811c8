// The state block of an internal effect, its load-save thread and its settings file.
#include "framework/InternalPlugin.h"
#include "framework/ParameterScenes.h"
#include "framework/MasterChainHooks.h"
#include "services/StateBlockCheck.h"

namespace
{
enum LoadSaveMode
{
    readSettingsMode = 0,
    applyStateMode = 2,
    savePresetMode = 3
};
} // namespace

//==============================================================================
juce::Identifier InternalPlugin::getPlugID() const
{
    const auto name = getName().retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
    // An identifier cannot be empty; a name without any usable character still gives a type.
    return juce::Identifier (name.isEmpty() ? juce::String ("Plugin") : name);
}

juce::ValueTree InternalPlugin::SaveVar (bool withSession)
{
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

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    setStateFromData (data, sizeInBytes, true);
}

void InternalPlugin::setStateFromData (const void* data, int sizeInBytes, bool keepSession)
{
    stateRequested = true;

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
    if (! tree.isValid() || isShuttingDown())
        return;

    if (juce::Thread::getCurrentThread() != loadSaveThread.get() && loadSaveThread->isThreadRunning())
        loadSaveThread->stopAndWait();

    updateMetadata (tree);

    auto asset = tree.getChildWithName ("asset");
    if (asset.hasProperty ("id"))
        addAssetMetaData (asset);

    auto session = tree.getChildWithName ("session");
    if (session.isValid() && ! keepSession)
        tree.removeChild (session, nullptr);

    stateTree = tree;

    if (isMaster)
    {
        const auto version = (float) tree.getProperty ("product_version", 0).toString().getDoubleValue();
        if (version != 8.28f)
            refreshPresetMeta (false);
    }

    loadBroadcaster.sendChangeMessage();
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
    const int mode = loadSaveThread->mode.load();
    return loadSaveThread->isThreadRunning() && (mode == readSettingsMode || mode == applyStateMode);
}

bool InternalPlugin::isSaving()
{
    return loadSaveThread->isThreadRunning() && loadSaveThread->mode.load() == savePresetMode;
}

void InternalPlugin::runLoadSaveJob (int mode, juce::ValueTree tree)
{
    if (loadSaveThread->isThreadRunning() || isShuttingDown())
        return;

    loadSaveThread->mode = mode;
    loadSaveThread->tree = tree;
    loadSaveThread->startThread (juce::Thread::Priority::normal);
}

void InternalPlugin::loadSettingsIfNeeded()
{
    if (! isMaster || isShuttingDown())
        return;

    if (settingsTree.isValid() && settingsTree.getNumProperties() > 0)
        return;

    if (settingsTree.isValid())
        settingsTree.setProperty ("loaded", true, nullptr);

    settingsReadPending = true;

    if (! loadSaveThread->isThreadRunning())
    {
        loadSaveThread->mode = readSettingsMode;
        loadSaveThread->startThread (juce::Thread::Priority::normal);
    }
}

void InternalPlugin::readSettingsFile()
{
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            if (p->saveScope == 2)
                ParameterScenes::loadSettings (*p, loadSaveThread->tree);

    loadSettings();
    sendChangeMessage();
}

void InternalPlugin::PlugLoadSave::stopAndWait()
{
    signalThreadShouldExit();
    if (juce::Thread::getCurrentThread() == this)
        return;
    for (int seconds = 1; ! waitForThreadToExit (1000); ++seconds)
        if (seconds == 5)
            juce::Logger::writeToLog ("Still waiting for a load-save thread to stop"); // the owner may be half-destroyed
}

void InternalPlugin::PlugLoadSave::run()
{
    const juce::ScopedLock sl (owner.loadSaveLock);
    // The audio thread tests the loading flag once per block: a block that began before this
    // run did finishes first, so nothing on the audio thread reads what the run writes. One of
    // the readers may be the load of an effect holding this one, waiting for this run to stop:
    // asked to, the run gives up.
    if (! handover::waitForReadersUnlessExiting())
        return;
    // Between steps: asked to stop (a newer state, or teardown) the run does no more work and
    // posts nothing.
    const auto stopping = [this] { return threadShouldExit() || owner.isShuttingDown(); };
    // What the run reads of the published parameters stays alive meanwhile; a change request
    // made before the run, and still waiting, no longer marks the preset.
    const handover::ReadScope readScope;
    ++owner.loadSaveGeneration;
    const juce::ScopeGuard laterRequestsToo { [this] { ++owner.loadSaveGeneration; } };

    switch (mode.load())
    {
        case savePresetMode:
            owner.saveCurrentPreset();
            if (! stopping())
                owner.setDirty (false);
            break;

        case applyStateMode:
        {
            if (! tree.isValid() || tree.getNumChildren() == 0 || stopping())
                break;

            if (! owner.isMaster)
                ParameterScenes::load (owner.enabledParam, tree);

            const auto session = tree.getChildWithName ("session");
            for (int i = 0; i < owner.getNumParams(); ++i)
                if (auto* p = owner.getControlParameter (i))
                    if (p->saveScope == 0 || (p->saveScope == 1 && session.isValid()))
                        ParameterScenes::load (*p, tree);

            if (stopping())
                break;

            ParameterScenes::load (*owner.audioNode.volumeParam, tree);
            ParameterScenes::load (*owner.audioNode.panParam, tree);
            ParameterScenes::load (*owner.audioNode.muteParam, tree);
            ParameterScenes::load (*owner.audioNode.soloParam, tree);

            if (session.isValid())
                owner.loadSession (session);

            if (stopping())
                break;

            owner.loadScene (tree);

            if (stopping())
                break;

            if (owner.getCurrentPresetName() == owner.defaultPresetName)
                owner.setPresetOwned (true);

            if (owner.isMaster)
            {
                owner.loadSettingsIfNeeded();
                // A restore that stopped the one settings read before it finished: read the
                // settings now, after the state, so that MIDI maps, favourites and Live are not
                // lost for this instance (and not overwritten by defaults when it closes).
                if (owner.settingsReadPending && ! stopping())
                    owner.readSettingsFile();
            }

            if (stopping())
                break;

            for (size_t i = 0; i < owner.loadedValues.size(); ++i)
                if (auto* p = owner.getControlParameter ((int) i))
                    owner.loadedValues[i] = p->getValue();

            owner.setDirty (false);
            owner.sendChangeMessage();
            owner.updateHostDisplay (juce::AudioProcessor::ChangeDetails::getDefaultFlags());
            break;
        }

        case readSettingsMode:
        {
            const MidiParam::ScopedHostReportsHeld held;
            owner.readSettingsFile();
            break;
        }

        default:
            break;
    }
}

//==============================================================================
void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (isShuttingDown())
        return;

    if (source == &loadBroadcaster)
    {
        runLoadSaveJob (applyStateMode, stateTree);
    }
    else if (source == &saveBroadcaster)
    {
        runLoadSaveJob (savePresetMode, stateTree);
    }
    else if (source == &apiAdaptor)
    {
        APIAdaptorFinished();
    }
    else if (effectsHost != nullptr && source == &MasterChainHooks::get().broadcasterOf (*effectsHost))
    {
        // Slot plug-ins run on the master's own transport, which follows the master's play head.
        if (getPlayHead() != nullptr)
            MasterChainHooks::get().followPlayHead (*effectsHost, ownTransport);
    }
    else if (source == &liveParam)
    {
        setLiveMode (liveParam.valueObject != nullptr && valueOf (liveParam) != 0.0f);
    }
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
    return mapsDir.getChildFile (getName());
}

void InternalPlugin::loadSettings()
{
    if (auto* thread = juce::Thread::getCurrentThread())
        if (thread->threadShouldExit())
            return;

    const auto file = getSettingsFile();
    juce::ValueTree read;
    juce::MemoryBlock bytes;
    if (file.existsAsFile() && file.getSize() <= (juce::int64) StateBlockCheck::maxBlockBytes
        && file.loadFileAsData (bytes) && ! bytes.isEmpty())
    {
        juce::String why;
        read = StateBlockCheck::readStateBlock (bytes.getData(), bytes.getSize(), why);
        if (! read.isValid())
            StateBlockCheck::logRefusal ("the settings file " + file.getFullPathName().quoted(), why);
    }

    settingsTree = read.isValid() ? read : juce::ValueTree ("settings");
    settingsTree.setProperty ("pluginName", getName(), nullptr);

    ParameterScenes::load (liveParam, settingsTree);
    setLiveMode (valueOf (liveParam) != 0.0f);

    armToRecord = (bool) settingsTree.getProperty ("armToRec", armToRecord);

    juce::StringArray read10;
    for (int i = 0; i < 10; ++i)
        read10.insert (i, settingsTree.getProperty ("favorite" + juce::String (i), juce::String()).toString());

    // An open editor reads and edits the favourites on the message thread: a read on the
    // load-save thread hands them over there.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        favourites = read10;
    }
    else
    {
        {
            const juce::ScopedLock fl (favouritesLock);
            favouritesRead = read10;
        }
        postToMessageThread (mailFavouritesRead);
    }

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            ParameterScenes::loadSettings (*p, settingsTree);

    settingsReadPending = false;
    settingsLoaded (settingsTree);
}

void InternalPlugin::saveSettings()
{
    for (int i = 0; i < 10; ++i)
        settingsTree.setProperty ("favorite" + juce::String (i), favourites[i], nullptr);

    ParameterScenes::save (liveParam, settingsTree);
    settingsTree.setProperty ("armToRec", armToRecord, nullptr);

    for (int i = 0; i < getNumParams(); ++i)
    {
        if (auto* p = getControlParameter (i))
        {
            auto node = settingsTree.getOrCreateChildWithName (ParameterScenes::nodeName (*p), nullptr);
            node.setProperty ("inverted", p->MidiLearner::inverted, nullptr);
            if (p->saveScope == 1 || p->saveScope == 2)
                ParameterScenes::save (*p, node);
        }
    }

    if (! settingsTree.hasProperty ("pluginName"))
        return;

    const auto file = mapsDir.getChildFile (settingsTree.getProperty ("pluginName").toString());
    if (file.isDirectory())
        file.deleteRecursively();
    else if (file.existsAsFile())
        file.deleteFile();

    if (! file.create())
        return;

    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return;

    settingsTree.writeToStream (out);
    out.flush();
}
