#pragma once

#include <JuceHeader.h>

/** The files the process-wide services keep on disk, with their names, formats and the rules
    of reading and writing them. All functions resolve the folders afresh (see globals.h). */
namespace ApplicationFiles
{
//==========================================================================
// Settings file: settingsDir / "Brimvale.settings", the framework's properties file as XML.
juce::File settingsFile();
/** The settings file of earlier versions: appDir / "Brimvale." */
juce::File legacySettingsFile();
juce::PropertiesFile::Options settingsOptions();
/** Moves the legacy settings file into the Settings folder, replacing a file there. Does
        nothing when there is none; fails (leaving it in place) when the Settings folder does
        not exist yet. */
bool moveLegacySettings();
/** Opens the settings file; a missing or unreadable file gives an empty set. A file that fails
        the text check, does not parse or is not a properties file is kept aside first
        (keepDamagedFileAside). */
std::unique_ptr<juce::PropertiesFile> openSettings();

//==========================================================================
/** Where keepDamagedFileAside moves a file: "<name>.damaged" beside it. */
juce::File damagedCopyOf (const juce::File& file);
/** Logs the refusal and moves the file to damagedCopyOf (file) (numbered when an earlier copy
        is there), so that a fresh file written in its place destroys nothing the user had. */
void keepDamagedFileAside (const juce::File& file, const juce::String& why);

//==========================================================================
// User-data file: settingsDir / "user", the framework's binary ValueTree form.
juce::File userDataFile();
/** Creates the file empty (with its folders) unless it exists, then reads it through the
        state-block check; an empty or unreadable file, or one that holds no "userData" tree,
        gives a fresh tree of type "userData". A file refused so is kept aside first
        (keepDamagedFileAside). */
juce::ValueTree readUserData();
/** Writes the tree into a temporary file beside the user-data file and renames it over
        the old one only when the whole tree was written, so a failed save leaves the previous
        file intact. A "password" property is never written. Returns false when nothing was
        replaced. */
bool writeUserData (const juce::ValueTree& tree);

//==========================================================================
// Known plug-in list: appDir / "plugins.xml", the framework's known-plug-in-list XML.
juce::File knownPluginsFile();
/** Creates the file empty when missing; when its text passes the check, parses and holds a
        plug-in list, rebuilds the list from it. A file refused so is kept aside, the list is
        left as it was. */
void readKnownPlugins (juce::KnownPluginList& list);
/** Writes the whole list (with its blacklist). */
bool writeKnownPlugins (const juce::KnownPluginList& list);

//==========================================================================
/** The files a package must never overwrite: the settings file, the user-data file and
        "plugins.xml". */
juce::Array<juce::File> protectedFiles();
}
