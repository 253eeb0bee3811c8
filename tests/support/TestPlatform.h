#pragma once

#include "platform/Platform.h"

#include <atomic>
#include <vector>

namespace testing_support
{

/** A platform for tests: both "Application Support" folders live in a fresh temporary root,
    the clock only moves when the test moves it, messages and launches are recorded instead
    of shown, the display list is fixed and the server address is whatever the test sets.

    Constructing one installs it; destroying it restores the previous platform and deletes
    the temporary root. */
class TestPlatform : public platform::Platform
{
public:
    TestPlatform();
    ~TestPlatform() override;

    struct Message
    {
        platform::MessageKind kind;
        juce::String title, text;
    };

    struct Launch
    {
        juce::String what; // "url", "file", "reveal"
        juce::String target;
    };

    // Root folders ------------------------------------------------------------
    juce::File root() const { return rootFolder; }
    juce::File userApplicationSupport() const override { return root().getChildFile ("user"); }
    juce::File systemApplicationSupport() const override { return root().getChildFile ("system"); }
    juce::File userPluginFolder (const juce::String& formatName) const override;
    juce::File temporaryFolder() const override { return root().getChildFile ("tmp"); }

    // Clock ---------------------------------------------------------------------
    juce::int64 currentTimeMillis() const override { return wallClock.load(); }
    double millisecondCounterHiRes() const override { return (double) monotonic.load() / 1000.0; }
    /** Moves both clocks forward. */
    void advance (double milliseconds);
    void setWallClock (juce::int64 millisSinceEpoch) { wallClock = millisSinceEpoch; }

    // Message sink --------------------------------------------------------------
    void showMessage (platform::MessageKind kind, const juce::String& title, const juce::String& message) override;
    void askYesNo (const juce::String& title, const juce::String& question, std::function<void (bool)> answer) override;
    std::vector<Message> messages() const;
    void clearMessages();
    /** Notices are recorded (from any thread) instead of shown, in the order they came. */
    void showNotice (const juce::String& text) override;
    juce::StringArray notices() const;
    /** The answer askYesNo gives. */
    bool yesNoAnswer = true;

    // Launchers -----------------------------------------------------------------
    bool openUrl (const juce::URL& url) override;
    bool openFile (const juce::File& file) override;
    bool revealFile (const juce::File& file) override;
    void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& wildcards,
                     bool forSaving, bool folders, std::function<void (const juce::File&)> result) override;
    std::vector<Launch> launches() const;
    /** What chooseFile answers (an empty File means cancelled). */
    juce::File chosenFile;

    // Display -------------------------------------------------------------------
    juce::Array<juce::Rectangle<int>> monitorAreas (bool userArea) const override;
    double displayScale() const override { return scale; }
    juce::Array<juce::Rectangle<int>> monitors { juce::Rectangle<int> (0, 0, 1920, 1080) };
    double scale = 1.0;

    // Server and switches ---------------------------------------------------------
    juce::String serverAddress() const override;
    void setServerAddress (const juce::String& address);
    bool crashHandlerEnabled() const override { return crashHandler; }
    bool updaterTidyUpEnabled() const override { return updaterTidyUp; }
    bool crashHandler = false;
    bool updaterTidyUp = false;

private:
    juce::File rootFolder;
    std::atomic<juce::int64> wallClock { 1767225600000 }; // 2026-01-01 00:00:00 UTC
    std::atomic<juce::int64> monotonic { 1000000 };       // microseconds
    mutable juce::CriticalSection lock;
    std::vector<Message> recordedMessages;
    juce::StringArray recordedNotices;
    std::vector<Launch> recordedLaunches;
    juce::String server { "http://127.0.0.1:9" };
    platform::ScopedPlatform installer;
};

/** A folder below the build tree where tests write PNGs and other files for a person to
    look at; created on demand. */
juce::File testOutputFolder (const juce::String& subfolder = {});

} // namespace testing_support
