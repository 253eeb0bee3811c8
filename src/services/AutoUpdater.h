#pragma once

#include <JuceHeader.h>

#include <memory>

/** Tidies the plug-in folders when it is made: when the running plug-in is installed for all
    users of the machine, the copies of the same plug-in in the current user's own plug-in
    folders are deleted, so that hosts do not load an older per-user copy instead. Only when
    the platform allows it (platform::Platform::updaterTidyUpEnabled); the running bundle
    itself is never moved or deleted. Its thread is never started. */
class AutoUpdater : public juce::Thread
{
public:
    AutoUpdater();
    ~AutoUpdater() override;

    void run() override {}

    /** The per-user copies to delete for a running bundle: userFolder / "VST" / "<name>.VST"
        and userFolder / "Components" / "<name>.component", when the bundle lies below
        commonFolder; none otherwise (nor any that holds the bundle). */
    static juce::Array<juce::File> tidyUpTargets (const juce::File& bundle, const juce::File& commonFolder,
                                                  const juce::File& userFolder);

    /** Deletes the targets that are folders (not links); returns how many went. */
    static int tidyUp (const juce::File& bundle, const juce::File& commonFolder, const juce::File& userFolder);

    /** For the shared data's updater hook (SharedDataHooks::createUpdater). */
    static std::shared_ptr<void> create();

private:
    JUCE_DECLARE_NON_COPYABLE (AutoUpdater)
};
