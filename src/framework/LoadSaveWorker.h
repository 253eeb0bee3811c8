#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <vector>

class InternalPlugin;

/** The load-save thread of one internal effect ("Plug Load-Save Thread"): reads the settings
    file (mode 0), applies a state (mode 2) or saves the current preset (mode 3) while holding
    the load-save lock, and what the effect keeps of that work: the lock, the generation every
    load or save moves on, and the host values the last state load left behind.

    It listens to its two broadcasters: a message of the load broadcaster applies the effect's
    state tree, one of the save broadcaster saves the current preset. */
class LoadSaveWorker : public juce::Thread,
                       private juce::ChangeListener
{
public:
    enum Mode
    {
        readSettingsMode = 0,
        applyStateMode = 2,
        savePresetMode = 3
    };

    explicit LoadSaveWorker (InternalPlugin& ownerToUse);
    ~LoadSaveWorker() override;

    void run() override;
    /** Asks the run to stop and waits for it to end, however long that takes: the thread is
        never killed (a forced unwind would leave the owner's locks and trees half-done). */
    void stopAndWait();

    /** Applies the state tree here and now, on the message thread, while the thread is not
        running: the same steps as a run of mode 2 under the same lock, with the effect's
        blocks silent from the start (the one running then is waited for). */
    void applyNow (juce::ValueTree stateTree);

    /** True while the thread reads the settings or applies a state, or a state is applied
        by applyNow. */
    bool isLoading() const;
    /** True while the thread saves the current preset. */
    bool isSaving() const;
    /** True from the moment a state load is asked for (or announced) until the thread has
        applied it or given it up: until then the effect's values may still be the old ones. */
    bool isStateLoadPending() const { return stateLoadsDone.load() != stateLoadsAsked.load(); }

    /** Asks for the effect's state tree to be applied on this thread (through the load
        broadcaster's message). */
    void askStateLoad();
    /** Announces a state load the message thread will ask for shortly (the effect's tree is
        replaced there first). */
    void announceStateLoad() { ++stateLoadsAsked; }

    /** Runs a job in that mode on that tree on the thread (any thread may ask; nothing while
        the effect is shutting down). While the thread is busy the job waits for the work under
        way to end, which is never cut short for it: at most one job of each mode waits, a state
        load with the newest tree, and they run in the order settings read, state load, save
        (a save after the load whose metadata is already in place). A settings read keeps the
        tree the last load left, and does nothing once a load has read the settings. Jobs still
        waiting when the thread is asked to stop are given up: a stop is for a newer state,
        which asks for its own load, or for the teardown. */
    void runJob (int mode, juce::ValueTree tree);

    /** The runs of every load-save thread in the process that have been started and have not
        ended yet (a test waits for none, the loads an effect's load starts for the effects it
        embeds included). */
    static int runsUnderWay() noexcept { return underWay.load(); }
    /** Stops listening to the broadcasters (the first step of the effect's teardown). */
    void stopListening();

    /** Held by the thread for its whole run and by the preset functions; never taken on the
        audio thread. */
    juce::CriticalSection& getLock() noexcept { return loadSaveLock; }

    /** Its message makes the effect apply its state tree on this thread. */
    juce::ChangeBroadcaster& getLoadBroadcaster() noexcept { return loadBroadcaster; }
    /** Its message makes the effect save the current preset on this thread. */
    juce::ChangeBroadcaster& getSaveBroadcaster() noexcept { return saveBroadcaster; }

    /** Makes room for the host values of count registered parameters (none known yet). */
    void growLoadedValues (int count);

    juce::ValueTree tree;
    std::atomic<int> mode { 0 };

private:
    friend class InternalPlugin;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** One job of the run, in mode on tree, under the load-save lock. */
    void runOneJob();
    /** The steps of applying the state tree, ending early once stopping() is true. */
    void applyState (const std::function<bool()>& stopping);

    InternalPlugin& owner;
    juce::ChangeBroadcaster loadBroadcaster;
    juce::ChangeBroadcaster saveBroadcaster;
    juce::CriticalSection loadSaveLock;
    // The host values a state load left behind: the host notifications of that load arrive on
    // the message thread after the load has finished and must not mark the preset changed.
    std::vector<std::atomic<float>> loadedValues;
    // The preset's changed mark waits for the message thread: one request at a time, tagged with
    // the load-save generation it was asked in (every state load or save moves the generation).
    std::atomic<bool> dirtyMarkPending { false };
    std::atomic<bool> applyingHere { false };
    std::atomic<int> loadSaveGeneration { 0 };
    std::atomic<int> dirtyMarkGeneration { 0 };
    // State loads asked for, and the last of them a finished run has dealt with (the asks a run
    // began after, since its one tree is the newest).
    std::atomic<int> stateLoadsAsked { 0 };
    std::atomic<int> stateLoadsDone { 0 };
    int jobLoadsAsked = 0;

    static inline std::atomic<int> underWay { 0 };

    // The jobs asked for while the thread is busy, each with the state loads asked until then,
    // and whether the run still takes them (it stops taking them, under the lock, just before it
    // ends).
    struct Job
    {
        int mode = readSettingsMode;
        juce::ValueTree tree;
        int loadsAsked = 0;
    };
    juce::CriticalSection jobLock;
    std::vector<Job> waitingJobs;
    bool takingJobs = false;

    JUCE_DECLARE_NON_COPYABLE (LoadSaveWorker)
};
