#pragma once

#include <JuceHeader.h>

class InternalPlugin;

/** The settings of one internal effect kind kept in its file ("Midi Maps"/the effect's name):
    the settings tree, the ten favourites and the arm-to-record flag, read on the load-save
    thread (with the favourites handed over to the message thread) and written when the
    master goes. */
class EffectSettingsFile
{
public:
    explicit EffectSettingsFile (InternalPlugin& ownerToUse) : owner (ownerToUse) {}

    /** The file the settings are read from. */
    juce::File getFile() const;
    /** Reads the file into the settings tree and hands its values to the effect. */
    void load();
    /** Writes the effect's settings into the tree and the tree into the file. */
    void save();
    /** Master only: starts the one settings read, unless the settings are read already. */
    void loadIfNeeded();
    /** Master only: marks the one settings read as asked for (the tree carries "loaded" from
        then on) without starting it, unless the settings are read or asked for already; true
        when marked now. The caller reads them itself while isReadPending(). */
    bool markReadRequested();
    /** The load-save thread's settings read: the settings-scoped parameters, then load(). */
    void readOnLoadSaveThread();
    /** True while a settings read was asked for and has not completed. */
    bool isReadPending() const noexcept { return settingsReadPending; }
    /** The favourites a read off the message thread found take their place (message thread). */
    void takeFavouritesRead();

    juce::ValueTree& getTree() noexcept { return settingsTree; }
    /** The ten favourite entries (read and edited on the message thread). */
    juce::StringArray& getFavourites() noexcept { return favourites; }
    bool getArmToRecord() const noexcept { return armToRecord; }
    void setArmToRecord (bool arm) noexcept { armToRecord = arm; }

private:
    InternalPlugin& owner;
    juce::ValueTree settingsTree { "settings" };
    juce::StringArray favourites;
    bool armToRecord = false;
    bool settingsReadPending = false; // a settings read was asked for and has not completed
    // The favourites a settings read off the message thread found, handed over there.
    juce::CriticalSection favouritesLock;
    juce::StringArray favouritesRead;

    JUCE_DECLARE_NON_COPYABLE (EffectSettingsFile)
};
