#pragma once

#include "services/API_Adaptor.h"

#include <JuceHeader.h>
#include <atomic>
#include <functional>

class InternalPlugin;

/** The administrator's content tools on one effect, run on a thread of their own:
    0 refreshes the current preset's metadata and asset metadata from the market;
    1 loads, refreshes, saves and shares again every preset saved by a product version below 8,
      reporting each in the report file;
    2 loads every preset of every market pack of the effect but "User" (downloading the missing);
    3 exports the current preset (and its asset) into the export folder;
    4 exports every local pack of the effect into the export folder.

    The effect owns the scanner (start) and stops it before it goes; the scanner touches the
    effect only on the message thread, and gives up waiting for it when asked to stop. */
class Preset_Scanner : public juce::Thread
{
public:
    enum Mode
    {
        refreshCurrent = 0,
        refreshAll,
        downloadAllPacks,
        exportCurrent,
        exportAllPacks
    };

    /** A scanner for plugin in mode (0 to 4) that writes its report into reportFile (emptied
        now) and its exports below exportFolder. Not started. */
    Preset_Scanner (InternalPlugin& plugin, int mode, juce::File reportFile, juce::File exportFolder);
    ~Preset_Scanner() override;


    void run() override;

    /** Saves the effect's current preset and shares it again (the message thread does it). */
    bool saveSync();
    /** Copies the current preset's file, and its asset (downloaded first when missing), into
        the export folder under the preset's pack. */
    bool exportPreset();
    /** Exports every preset file of the effect, pack by pack. */
    int exportAllPacksNow();

    /** True once the mode has run to its end. */
    std::atomic<bool> done { false };

    const int mode;
    const juce::File reportFile, exportFolder;

private:
    /** Runs fn with the effect on the message thread while this thread waits; false when
        stopped first. fn must not refer to the scanner: it may run after the scanner gave up. */
    bool onMessageThread (std::function<void (InternalPlugin&)> fn);
    /** Waits until the effect has loaded its preset (or the time ran out, or stopped). */
    bool waitForLoad (const juce::String& presetName, int timeoutMs);
    void refreshMetadata();
    bool exportFile (const juce::File& presetFile, const juce::String& pack);
    void report (const juce::String& line);

    /** Made on the message thread; the scanner's thread only hands it on to calls that run
        there. */
    const juce::WeakReference<InternalPlugin> plugin;
    /** The effect's name, read once when the scanner was made. */
    const juce::String effectName;
    API_Adaptor adaptor;
    bool flag = false;

    JUCE_DECLARE_NON_COPYABLE (Preset_Scanner)
};
