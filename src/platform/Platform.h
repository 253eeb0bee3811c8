#pragma once

#include <JuceHeader.h>
#include <functional>

namespace platform
{

/** Kind of a message shown to the user. */
enum class MessageKind
{
    info,
    warning,
    error
};

/** Everything the system asks of the machine it runs on: where its folders are, what time it
    is, how to tell the user something, how to hand a file or link to another program, what
    the screens look like and where the vendor's server lives.

    The desktop implementation talks to the real machine; tests install their own through
    ScopedPlatform so that no test touches the real home folder, network or desktop.
    Every call may come from any thread unless noted. */
class Platform
{
public:
    virtual ~Platform() = default;

    //==========================================================================
    // Root folders
    /** The user's "Application Support" equivalent (XDG data home on Linux). */
    virtual juce::File userApplicationSupport() const = 0;
    /** The system-wide "Application Support" equivalent (factory content). */
    virtual juce::File systemApplicationSupport() const = 0;
    /** The user's plug-in folder for a format name ("VST3", "LV2", "AU"). */
    virtual juce::File userPluginFolder (const juce::String& formatName) const = 0;
    /** Folder for temporary files of this process. */
    virtual juce::File temporaryFolder() const = 0;

    //==========================================================================
    // Clock
    /** Milliseconds since the epoch (wall clock). */
    virtual juce::int64 currentTimeMillis() const = 0;
    /** A monotonic millisecond counter with sub-millisecond resolution. */
    virtual double millisecondCounterHiRes() const = 0;
    juce::Time now() const { return juce::Time (currentTimeMillis()); }

    //==========================================================================
    // Message sink (message thread only)
    /** Shows a message the user must see (an alert window on the desktop). */
    virtual void showMessage (MessageKind kind, const juce::String& title, const juce::String& message) = 0;
    /** Asks the user a yes/no question; the answer arrives asynchronously on the message thread. */
    virtual void askYesNo (const juce::String& title, const juce::String& question,
                           std::function<void (bool)> answer) = 0;

    //==========================================================================
    // Notices
    /** Shows a short notice that pops up and fades away by itself (the system's message
        overlay): results and confirmations the user need not answer. Any thread but the
        audio thread: a call off the message thread is handed to it and never waits. */
    virtual void showNotice (const juce::String& text) = 0;

    //==========================================================================
    // Launchers (message thread only)
    /** Opens a link in the user's browser. */
    virtual bool openUrl (const juce::URL& url) = 0;
    /** Opens a file with the program the system associates with it (an installer package). */
    virtual bool openFile (const juce::File& file) = 0;
    /** Shows the file or folder in the system's file manager. */
    virtual bool revealFile (const juce::File& file) = 0;
    /** Lets the user choose a file (or a folder when folders is true); the result, an empty
        File when cancelled, arrives asynchronously on the message thread. */
    virtual void chooseFile (const juce::String& title, const juce::File& startFolder,
                             const juce::String& wildcards, bool forSaving, bool folders,
                             std::function<void (const juce::File&)> result) = 0;

    //==========================================================================
    // Display information (message thread only)
    /** The areas of all monitors, the main one first; userArea excludes task bars. Never
        empty: with no display at all a single default area is returned. */
    virtual juce::Array<juce::Rectangle<int>> monitorAreas (bool userArea) const = 0;
    /** The scale factor of the main display. */
    virtual double displayScale() const = 0;
    juce::Rectangle<int> mainDisplayArea (bool userArea = true) const { return monitorAreas (userArea).getFirst(); }

    //==========================================================================
    // Server
    /** The vendor's REST server base address as the machine configures it (no trailing
        slash). The settings file may override it; see services. */
    virtual juce::String serverAddress() const = 0;

    //==========================================================================
    // Switches
    /** Whether the crash handler may be installed in this process. */
    virtual bool crashHandlerEnabled() const = 0;
    /** Whether the updater may tidy up the user's plug-in folders at start-up. */
    virtual bool updaterTidyUpEnabled() const = 0;
};

/** The platform in use: the desktop one unless a test installed its own. */
Platform& get();

/** What shows notices on the desktop: set by the user interface (its message overlay) before
    the first notice; called from any thread but the audio thread, it must not wait for the
    message thread. While it is unset, the desktop platform shows a notice as an alert. */
std::function<void (const juce::String&)>& noticeOverlay();

/** Replaces the platform in use for the lifetime of this object (tests). Not meant to be
    nested across threads: install it before starting the code under test. */
class ScopedPlatform
{
public:
    explicit ScopedPlatform (Platform& replacement);
    ~ScopedPlatform();

private:
    Platform* previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedPlatform)
};

/** The environment variable that, when set, roots both "Application Support" folders inside
    the folder it names ("user" and "system" below it), for sandboxed runs and tests. */
inline constexpr const char* rootOverrideVariable = "BRIMVALE_ROOT";
/** The environment variable that overrides the server address. */
inline constexpr const char* serverOverrideVariable = "BRIMVALE_SERVER";

} // namespace platform
