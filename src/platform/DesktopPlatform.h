#pragma once

#include "platform/Platform.h"

namespace platform
{

/** The real machine: XDG folders on Linux, "Application Support" on macOS, JUCE's alert
    windows, launchers and display list. */
class DesktopPlatform : public Platform
{
public:
    juce::File userApplicationSupport() const override;
    juce::File systemApplicationSupport() const override;
    juce::File userPluginFolder (const juce::String& formatName) const override;
    juce::File temporaryFolder() const override;

    juce::int64 currentTimeMillis() const override;
    double millisecondCounterHiRes() const override;

    void showMessage (MessageKind kind, const juce::String& title, const juce::String& message) override;
    void askYesNo (const juce::String& title, const juce::String& question, std::function<void (bool)> answer) override;
    void showNotice (const juce::String& text) override;

    bool openUrl (const juce::URL& url) override;
    bool openFile (const juce::File& file) override;
    bool revealFile (const juce::File& file) override;
    void chooseFile (const juce::String& title, const juce::File& startFolder, const juce::String& wildcards,
                     bool forSaving, bool folders, std::function<void (const juce::File&)> result) override;

    juce::Array<juce::Rectangle<int>> monitorAreas (bool userArea) const override;
    double displayScale() const override;

    juce::String serverAddress() const override;

    bool crashHandlerEnabled() const override;
    bool updaterTidyUpEnabled() const override;

    /** The address used when neither the environment nor the settings name one. */
    static constexpr const char* defaultServerAddress = "https://api.kestrivane.example";

private:
    std::unique_ptr<juce::FileChooser> activeChooser;
};

} // namespace platform
