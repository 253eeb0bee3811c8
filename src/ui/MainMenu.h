#pragma once

#include <JuceHeader.h>
#include <functional>
#include <memory>

class AP_Layout;
class ColorShifter;

/** What one of the administrator's content tools is asked to do. */
struct ContentToolRequest
{
    /** The plug-in of the editor whose menu started the tool; it owns and stops the tool. */
    juce::AudioPluginInstance& plugin;
    /** 0 refresh the current preset, 1 refresh all presets, 2 download all pack presets,
        3 export the current preset, 4 export all packs. */
    int mode = 0;
    /** The report the tool writes (emptied before the tool is made). It lies in the
        application's own folder, never among the user's files. */
    juce::File reportFile;
    /** The folder the export tools write into (not created here). */
    juce::File exportFolder;
};

/** Where the main menu's entries reach windows and tools that other parts of the system
    build. Each is set once by the part that builds the thing (normally from a static
    initialiser in its own source); an empty hook shows its entry disabled. Message thread.

    The bar's save and browse buttons go through AP_Layout::hooks() (openSavePanel,
    openPresetBrowser). */
struct MainMenuHooks
{
    /** "My Account": opens the account window for the layout's plug-in. */
    std::function<void (AP_Layout&)> openAccount;
    /** "Get Updates": opens the update panel. */
    std::function<void (AP_Layout&)> openUpdates;
    /** The content tools of the "Admin" submenu: makes the tool's thread, unstarted (null:
        nothing to do). The plug-in then starts it at background priority and owns it: the
        plug-in's teardown asks it to exit and waits for it, so the tool must check
        threadShouldExit() and must not wait for the message thread other than through a
        juce::MessageManagerLock made for its own thread. */
    std::function<std::unique_ptr<juce::Thread> (const ContentToolRequest&)> createContentTool;

    static MainMenuHooks& get();
};

/** The editor bar's main menu: the account, the audio and MIDI settings, the colour theme
    editor, the automation window, the updates and, for administrators, the "Admin" submenu.
    It is built afresh at each click and shown asynchronously; the choice is applied by
    handleResult on the layout the menu was opened from (nothing once that layout is gone).
    Message thread. */
namespace MainMenu
{
enum ItemIds
{
    accountId = 1,
    audioSettingsId = 2,
    colorsId = 3,
    automationId = 4,
    updatesId = 5,
    showDebugId = 6,
    refreshCurrentPresetId = 7,
    refreshAllPresetsId = 8,
    downloadAllPackPresetsId = 9,
    exportCurrentId = 10,
    exportAllPacksId = 11
};

/** Whether the audio and MIDI settings are offered for a processor: only when no plug-in
    wrapper made it (the standalone program's, or one the system made itself) and the process
    is not a plug-in loaded by a host, whose audio devices belong to the host. */
bool offersAudioSettings (const juce::AudioProcessor& processor);

/** The menu for the layout as it is now. */
juce::PopupMenu build (AP_Layout& layout);
/** Builds the menu and shows it at the layout's menu button. */
void show (AP_Layout& layout);
/** Applies a choice (0 or less: dismissed; above 11: nothing). */
void handleResult (int result, AP_Layout& layout);

/** The colour theme editor, placed on the layout under its bar and given the keyboard focus. */
ColorShifter* openColourEditor (AP_Layout& layout);
/** The audio and MIDI settings over the process-wide device manager, in a floating panel. */
void openAudioSettings (AP_Layout& layout);
/** The automation window for the layout's plug-in, in a floating panel. */
void openAutomation (AP_Layout& layout);
/** Starts content tool mode 0 to 4 for the layout's plug-in; false when it could not. */
bool startContentTool (AP_Layout& layout, int mode);

/** The content tools' report: "broken clip list.txt" in the application folder's "Reports". */
juce::File contentToolReportFile();
/** The export tools' folder on the desktop: "pack_installers" and U+2069 (16 characters). */
juce::File contentToolExportFolder();
} // namespace MainMenu
