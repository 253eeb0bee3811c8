// The load-save thread of an internal effect.
#include "framework/LoadSaveWorker.h"

#include "framework/InternalPlugin.h"
#include "framework/ParameterScenes.h"

#include <algorithm>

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
    const juce::ScopedLock jl (jobLock);
    if (owner.isShuttingDown())
        return;

    const Job job { jobMode, jobTree, stateLoadsAsked.load() };
    if (takingJobs)
    {
        // One waiting job of each mode, in the order of the modes (read, load, save); a later
        // load brings the newer tree.
        auto same = std::find_if (waitingJobs.begin(), waitingJobs.end(), [&] (const Job& j) { return j.mode == jobMode; });
        if (same != waitingJobs.end())
        {
            if (jobMode == applyStateMode)
                *same = job;
            return;
        }
        auto later = std::find_if (waitingJobs.begin(), waitingJobs.end(), [&] (const Job& j) { return j.mode > jobMode; });
        waitingJobs.insert (later, job);
        return;
    }

    // A run that no longer takes jobs is ending: only its thread's last steps are left.
    jassert (juce::Thread::getCurrentThread() != this);
    if (isThreadRunning())
        waitForThreadToExit (-1);

    jobLoadsAsked = job.loadsAsked;
    mode = jobMode;
    if (jobMode != readSettingsMode)
        tree = jobTree;
    // Counted before the start: the run may end before startThread returns.
    ++underWay;
    takingJobs = startThread (juce::Thread::Priority::normal);
    if (! takingJobs)
        --underWay;
}

void LoadSaveWorker::run()
{
    const juce::ScopeGuard ended { [] { --underWay; } };
    for (;;)
    {
        runOneJob();

        const juce::ScopedLock jl (jobLock);
        if (waitingJobs.empty() || threadShouldExit() || owner.isShuttingDown())
        {
            // Asked to stop, the run gives up the jobs still waiting (see runJob).
            for (const auto& job : waitingJobs)
                if (job.mode == applyStateMode)
                    stateLoadsDone = job.loadsAsked;
            waitingJobs.clear();
            takingJobs = false;
            return;
        }

        const auto next = waitingJobs.front();
        waitingJobs.erase (waitingJobs.begin());
        jobLoadsAsked = next.loadsAsked;
        mode = next.mode;
        if (next.mode != readSettingsMode)
            tree = next.tree;
    }
}

void LoadSaveWorker::runOneJob()
{
    const juce::ScopedLock sl (loadSaveLock);
    // However the job ends, the state loads asked before it began are dealt with.
    const juce::ScopeGuard loadsDealtWith { [this, applying = mode.load() == applyStateMode] {
        if (applying)
            stateLoadsDone = jobLoadsAsked;
    } };
    // The audio thread tests the loading flag once per block: a block that began before this
    // job did finishes first, so nothing on the audio thread reads what the job writes. One of
    // the readers may be the load of an effect holding this one, waiting for this run to stop:
    // asked to, the job gives up.
    if (! handover::waitForReadersUnlessExiting())
        return;
    // Between steps: asked to stop (a newer state, or teardown) the job does no more work and
    // posts nothing.
    const auto stopping = [this] { return threadShouldExit() || owner.isShuttingDown(); };
    // What the job reads of the published parameters stays alive meanwhile; a change request
    // made before the job, and still waiting, no longer marks the preset.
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
            // A load that ran first has read them already.
            if (! owner.settings.isReadPending())
                break;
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
