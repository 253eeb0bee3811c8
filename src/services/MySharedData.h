#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <memory>

#include "services/globals.h"
#include "services/RecentMidiHistory.h"
#include "services/CustomPlayHead.h"

class LibraryManager;

/** The one object that all plug-in instances of a host process share: the user's account
    and per-product data, the settings file, the known plug-ins with the plug-in formats, the
    shared transport, the sample rate and block size, the recent MIDI, the two application
    commands, the optional audio device manager, the update checker and the local library.

    Reach it through juce::SharedResourcePointer<MySharedData>: the first holder creates it
    (loading every file), the last one destroys it (writing them back). */
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget
{
public:
    MySharedData();
    ~MySharedData() override;

    //==========================================================================
    /** "Brimvale": the display name without its "KV " prefix. Names the settings file and the
        product node of the user data. */
    static juce::String getCurrentProductName();

    /** The child of the user data named after the product; created when missing. */
    juce::ValueTree getProductNode();
    /** The logged-in e-mail, or the placeholder address when logged out. */
    juce::String getEmail() const;
    /** The logged-in user's id, -1 when logged out. */
    int getUserId() const;
    /** "name", else "user_name", else empty. */
    juce::String getUserName() const;

    /** Merges a server reply into the user data: its properties replace or join the user data's
        properties, and its children replace the user data's children of the same type (in
        place of the first of them) or are appended when there are none. */
    void update_KV_UserData (juce::ValueTree reply);

    /** The known plug-ins that are not instruments, in list order. */
    juce::Array<juce::PluginDescription> getEffectsList();

    /** Whether the logged-in e-mail is one of the administrator accounts of the settings key
        adminAccountsKey (exact match, ignoring case). This only unlocks the administrator
        menus; the server decides on every administrator request itself. */
    bool isUserAdmin() const;

    /** The process-wide library, created on first use. */
    LibraryManager* getLibrary();

    /** Writes the user data to its file (not within the first 10 s after the computer started). */
    void saveUserData();

    //==========================================================================
    /** The settings file (XML properties in the Settings folder). Message thread. */
    juce::PropertiesFile& getSettings() { return *settingsFile; }

    /** The audio device manager of the "Audio & Midi" settings, created on first call with this
        object as its change listener. Message thread. */
    juce::AudioDeviceManager& getOrCreateDeviceManager();
    juce::AudioDeviceManager* getDeviceManager() const { return deviceManager.get(); }

    /** Sample rate and block size as a rack was last prepared (each rack and its slots run at
        their own; these stand in where nothing has been prepared yet); any thread. */
    void setProcessingSpec (double sampleRate, int blockSize) noexcept;
    double getSampleRate() const noexcept { return currentSampleRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return currentBlockSize.load (std::memory_order_relaxed); }
    /** The whole device setup, with the current sample rate and block size. Message thread. */
    juce::AudioDeviceManager::AudioDeviceSetup getDeviceSetup() const;

    //==========================================================================
    // ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    enum CommandIds
    {
        managePluginsCommand = 204,
        downloadPluginsCommand = 208
    };

    /** The settings key holding the administrator accounts (e-mail addresses separated by
        commas, blanks or line ends). */
    static constexpr const char* adminAccountsKey = "adminAccounts";
    /** The accounts used while the settings name none. */
    static juce::StringArray defaultAdminAccounts();

    //==========================================================================
    // Members, in the order they are created.
    juce::ValueTree userData { "userData" };
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    /** The history a MIDI monitor that belongs to no rack shows; every rack keeps its own
        (InternalPlugin::recentMidi), which its audio callback writes. */
    RecentMidiHistory recentMidi;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    /** The transport of effects that run outside any rack and are given this one. Every rack
        runs on its own transport (InternalPlugin::getTransport), which it hands to its slots. */
    CustomPlayHead playHead;
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    juce::Array<juce::MidiDeviceInfo> midiInputs, midiOutputs;
    juce::OwnedArray<juce::MidiBuffer> midiInputBuffers, midiOutputBuffers;
    juce::String lastDirectory;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    juce::ApplicationCommandManager commandManager;
    std::shared_ptr<void> updater;
    std::shared_ptr<LibraryManager> library;
    juce::CriticalSection libraryLock;

private:
    std::atomic<double> currentSampleRate { 44100.0 };
    std::atomic<int> currentBlockSize { 512 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};
