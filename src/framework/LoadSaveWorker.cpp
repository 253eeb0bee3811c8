// The load-save thread of an internal effect.
#include "framework/LoadSaveWorker.h"

#include "framework/InternalPlugin.h"
#include "framework/ParameterScenes.h"

//==============================================================================
LoadSaveWorker::LoadSaveWorker (InternalPlugin& ownerToUse)
    : juce::Thread ("Plug Load-Save Thread"), owner (ownerToUse)
{
    loadBroadcaster.addChangeListener (this);
    saveBroadcaster.addChangeListener (this);
}

LoadSaveWorker::~LoadSaveWorker()
{
    stopListening();
    stopAndWait();
}

void LoadSaveWorker::stopAndWait()
{
    signalThreadShouldExit();
    if (juce::Thread::getCurrentThread() == this)
        return;
    for (int seconds = 1; ! waitForThreadToExit (1000); ++seconds)
        if (seconds == 5)
            juce::Logger::writeToLog ("Still waiting for a load-save thread to stop"); // the owner may be half-destroyed
}

void LoadSaveWorker::stopListening()
{
    loadBroadcaster.removeChangeListener (this);
    saveBroadcaster.removeChangeListener (this);
}

void LoadSaveWorker::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (owner.isShuttingDown())
        return;

    if (source == &loadBroadcaster)
        runJob (applyStateMode, owner.presetSession.getStateTree());
    else if (source == &saveBroadcaster)
        runJob (savePresetMode, owner.presetSession.getStateTree());
}

void LoadSaveWorker::growLoadedValues (int count)
{
    if ((int) loadedValues.size() < count)
    {
        std::vector<std::atomic<float>> grown ((size_t) count);
        for (auto& v : grown)
            v = -1.0f;
        for (size_t i = 0; i < loadedValues.size(); ++i)
            grown[i] = loadedValues[i].load();
        loadedValues.swap (grown);
    }
}

//==============================================================================
bool LoadSaveWorker::isLoading() const
{
    if (applyingHere.load())
        return true;
    const int m = mode.load();
    return isThreadRunning() && (m == readSettingsMode || m == applyStateMode);
}

bool LoadSaveWorker::isSaving() const
{
    return isThreadRunning() && mode.load() == savePresetMode;
}

void LoadSaveWorker::askStateLoad()
{
    ++stateLoadsAsked;
    loadBroadcaster.sendChangeMessage();
}

void LoadSaveWorker::runJob (int jobMode, juce::ValueTree jobTree)
{
    if (isThreadRunning() || owner.isShuttingDown())
        return;

    jobLoadsAsked = stateLoadsAsked.load();
    mode = jobMode;
    tree = jobTree;
    // Counted before the start: the run may end before startThread returns.
    ++underWay;
    if (! startThread (juce::Thread::Priority::normal))
        --underWay;
}

void LoadSaveWorker::run()
{
    const juce::ScopeGuard ended { [] { --underWay; } };
    const juce::ScopedLock sl (loadSaveLock);
    // However the run ends, the state loads asked before it began are dealt with.
    const juce::ScopeGuard loadsDealtWith { [this, applying = mode.load() == applyStateMode] {
        if (applying)
            stateLoadsDone = jobLoadsAsked;
    } };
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
    ++loadSaveGeneration;
    const juce::ScopeGuard laterRequestsToo { [this] { ++loadSaveGeneration; } };

    switch (mode.load())
    {
        case savePresetMode:
            owner.saveCurrentPreset();
            if (! stopping())
                owner.setDirty (false);
            break;

        case applyStateMode:
            applyState (stopping);
            break;

        case readSettingsMode:
        {
            const MidiParam::ScopedHostReportsHeld held;
            owner.settings.readOnLoadSaveThread();
            break;
        }

        default:
            break;
    }
}

void LoadSaveWorker::applyNow (juce::ValueTree stateTree)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread() && ! isThreadRunning());

    const juce::ScopedLock sl (loadSaveLock);
    mode = applyStateMode;
    tree = stateTree;
    // The state applied here is the newest: it deals with every load asked before it.
    const auto asked = stateLoadsAsked.load();
    const juce::ScopeGuard loadsDealtWith { [this, asked] { stateLoadsDone = asked; } };
    // From here on the blocks stay silent; the one running now ends before anything is applied.
    applyingHere = true;
    const juce::ScopeGuard applied { [this] { applyingHere = false; } };
    owner.processing.waitForBlocksBegunBefore();

    ++loadSaveGeneration;
    const juce::ScopeGuard laterRequestsToo { [this] { ++loadSaveGeneration; } };
    {
        // The values are told once, below, when all of them are the state's.
        const MidiParam::ScopedHostReportsHeld held;
        applyState ([this] { return owner.isShuttingDown(); });
    }

    if (owner.isShuttingDown())
        return;
    for (int i = 0; i < owner.getNumRegisteredParams(); ++i)
        if (auto* p = owner.getControlParameter (i))
            p->sendValueChangedMessageToListeners (p->getValue());
}

void LoadSaveWorker::applyState (const std::function<bool()>& stopping)
{
    if (! tree.isValid() || tree.getNumChildren() == 0 || stopping())
        return;

    if (! owner.isMasterProcessor())
        ParameterScenes::load (owner.enabledParam, tree);

    const auto session = tree.getChildWithName ("session");
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getControlParameter (i))
            if (p->saveScope == 0 || (p->saveScope == 1 && session.isValid()))
                ParameterScenes::load (*p, tree);

    if (stopping())
        return;

    ParameterScenes::load (*owner.audioNode.volumeParam, tree);
    ParameterScenes::load (*owner.audioNode.panParam, tree);
    ParameterScenes::load (*owner.audioNode.muteParam, tree);
    ParameterScenes::load (*owner.audioNode.soloParam, tree);

    if (session.isValid())
        owner.loadSession (session);

    if (stopping())
        return;

    owner.loadScene (tree);

    if (stopping())
        return;

    if (owner.getCurrentPresetName() == owner.getDefaultPresetName())
        owner.setPresetOwned (true);

    // The one settings read is done here, after the state, when it has not happened yet (or a
    // restore stopped it before it finished), so that MIDI maps, favourites and Live are not
    // lost for this instance (and not overwritten by defaults when it closes).
    owner.settings.markReadRequested();
    if (owner.settings.isReadPending() && ! stopping())
        owner.settings.readOnLoadSaveThread();

    if (stopping())
        return;

    for (size_t i = 0; i < loadedValues.size(); ++i)
        if (auto* p = owner.getControlParameter ((int) i))
            loadedValues[i] = p->getValue();

    owner.setDirty (false);
    owner.sendChangeMessage();
    owner.updateHostDisplay (juce::AudioProcessor::ChangeDetails::getDefaultFlags());
}
