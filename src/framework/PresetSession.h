#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>

class InternalPlugin;
namespace PresetSharing
{
class ShareAfterSave;
}

/** The preset side of one internal effect: the current preset's metadata, the last state handed
    over, the preset index and name lists, the changed mark, ownership, loading, stepping and
    saving ".fx" files, the default preset, and the thread that re-indexes the presets.

    Declared here so that the effect can hold it; its functions are written with the preset code
    (presets/PresetSession.cpp), which this folder does not include. */
class PresetSession
{
public:
    explicit PresetSession (InternalPlugin& ownerToUse);
    ~PresetSession();

    /** Creates the preset-searching thread (not started); called by the effect's constructor
        once the effect can be referred to. */
    void createSearcher();
    /** The preset-searching thread; null before createSearcher. */
    juce::Thread* getSearcher() const noexcept { return presetSearcher.get(); }
    /** Makes scanner the effect's content scanner and starts it at background priority; a
        scanner that still runs is stopped and deleted first. The effect stops the scanner
        before any part of it is destroyed. */
    void startContentScanner (std::unique_ptr<juce::Thread> scanner);
    /** The content scanner started last; null when none was. */
    juce::Thread* getContentScanner() const noexcept { return contentScanner.get(); }

    juce::String getCurrentPresetName();
    bool loadPreset (juce::String name);
    void nextPreset();
    void prevPreset();
    bool isDirty();
    void setDirty (bool dirty);
    bool isPresetOwned();
    void setPresetOwned (bool owned);
    bool isAssetOwned();
    void setAssetOwned (bool owned);
    int getAssetId();
    juce::File getAssetFile();
    void updateMetadata (juce::ValueTree tree);
    void addAssetMetaData (juce::ValueTree asset);
    void refreshPresetMeta (bool synchronous);
    void refreshAssetMeta (bool synchronous);
    void copyAssets();
    void APIAdaptorFinished();
    void saveCurrentPreset();
    /** Saves the current preset and shares it to the market once that save has written its
        file (PresetSharing::ShareAfterSave); a share still waiting for its save is given up.
        finished (may be empty) is called once the upload is asked for or given up. Message
        thread. */
    void saveAndShareCurrentPreset (std::function<void()> finished);
    /** The number of the last save that wrote its file (each save takes the next number once it
        holds the load-save lock); 0 before any did. Any thread. */
    int getLastSaveWritten() const noexcept { return lastSaveWritten.load(); }
    void refreshPresetsTree (bool rescanFolder);

    juce::ValueTree& getPacksTree() noexcept { return packsTree; }
    juce::ValueTree& getPresetsTree() noexcept { return presetsTree; }
    juce::ValueTree& getMetaTree() noexcept { return metaTree; }
    juce::ValueTree& getStateTree() noexcept { return stateTree; }
    juce::StringArray& getFilteredPresetNames() noexcept { return filteredPresetNames; }
    juce::StringArray& getPresetNames() noexcept { return presetNames; }
    const juce::String& getPendingPresetName() const noexcept { return pendingPresetName; }
    const juce::String& getDefaultPresetName() const noexcept { return defaultPresetName; }

    bool getLoadDefaultPreset() const noexcept { return loadDefaultPreset; }
    void setLoadDefaultPreset (bool load) noexcept { loadDefaultPreset = load; }
    bool getPresetsRefreshed() const noexcept { return presetsRefreshed; }
    void setPresetsRefreshed (bool refreshed) noexcept { presetsRefreshed = refreshed; }
    bool isStateRequested() const noexcept { return stateRequested.load(); }
    void setStateRequested (bool requested) noexcept { stateRequested = requested; }
    /** A state is asked for or restored (any thread): a default preset asked for before it, or
        a preset still being fetched from the market, no longer loads over it. */
    void noteStateAsked() noexcept
    {
        stateRequested = true;
        ++statesAsked;
    }
    /** Audio thread: true once, when no state was asked for yet; the default preset is then to
        be loaded (unless a state comes first). */
    bool askForDefaultPreset() noexcept
    {
        const int asked = statesAsked.load();
        if (stateRequested.load())
            return false;
        stateRequested = true;
        defaultPresetAskedAt = asked;
        return true;
    }
    /** True while no state was asked for since the default preset was. */
    bool isDefaultPresetStillWanted() const noexcept { return defaultPresetAskedAt.load() == statesAsked.load(); }

private:
    InternalPlugin& owner;
    juce::String pendingPresetName;
    std::unique_ptr<juce::Thread> presetSearcher;
    std::unique_ptr<juce::Thread> contentScanner;
    std::atomic<int> savesBegun { 0 }, lastSaveWritten { 0 };
    std::unique_ptr<PresetSharing::ShareAfterSave> pendingShare;
    bool presetsRefreshed = false;
    juce::ValueTree packsTree { "packs" }, presetsTree { "presets" }, metaTree { "meta" },
        stateTree { "state" };
    juce::StringArray filteredPresetNames, presetNames;
    bool loadDefaultPreset = true;
    juce::String defaultPresetName { "Default" };
    /** Set once a state was asked for or restored (the audio thread reads it, the host's
        threads set it). */
    std::atomic<bool> stateRequested { false };
    // The states asked for so far; their count when the default preset was asked for, and when
    // the preset being fetched was (message thread).
    std::atomic<int> statesAsked { 0 };
    std::atomic<int> defaultPresetAskedAt { -1 };
    int pendingPresetAskedAt = 0;

    JUCE_DECLARE_NON_COPYABLE (PresetSession)
};
