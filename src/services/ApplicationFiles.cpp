#include "services/ApplicationFiles.h"
#include "services/MySharedData.h"
#include "services/globals.h"

namespace ApplicationFiles
{

juce::File settingsFile() { return settingsDir.getChildFile (MySharedData::getCurrentProductName() + ".settings"); }
juce::File legacySettingsFile() { return appDir.getChildFile (MySharedData::getCurrentProductName() + "."); }

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = MySharedData::getCurrentProductName();
    options.filenameSuffix = ".settings";
    options.folderName = juce::String (vendorFolderName) + "/Settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

bool moveLegacySettings()
{
    auto legacy = legacySettingsFile();
    if (! legacy.existsAsFile())
        return false;
    return legacy.moveFileTo (settingsFile());
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    // Built from the Settings folder explicitly: the options' own default file lies elsewhere
    // on Linux.
    return std::make_unique<juce::PropertiesFile> (settingsFile(), settingsOptions());
}

//==============================================================================
juce::File userDataFile() { return settingsDir.getChildFile ("user"); }

juce::ValueTree readUserData()
{
    auto file = userDataFile();
    if (! file.existsAsFile())
        file.create();

    juce::ValueTree tree;
    if (juce::FileInputStream in (file); in.openedOk() && in.getTotalLength() > 0)
        tree = juce::ValueTree::readFromStream (in);

    // Anything but a user-data tree (an empty file, or bytes that only happen to decode) is
    // not the user's data.
    if (! tree.hasType ("userData"))
        tree = juce::ValueTree ("userData");
    return tree;
}

bool writeUserData (const juce::ValueTree& tree)
{
    auto file = userDataFile();
    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return false;
        tree.writeToStream (out);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

//==============================================================================
juce::File knownPluginsFile() { return appDir.getChildFile ("plugins.xml"); }

void readKnownPlugins (juce::KnownPluginList& list)
{
    auto file = knownPluginsFile();
    if (! file.existsAsFile())
        file.create();

    if (auto xml = juce::XmlDocument::parse (file))
        list.recreateFromXml (*xml);
}

bool writeKnownPlugins (const juce::KnownPluginList& list)
{
    auto file = knownPluginsFile();
    if (! file.getParentDirectory().createDirectory())
        return false;
    if (auto xml = list.createXml())
        return xml->writeTo (file);
    return false;
}

//==============================================================================
juce::Array<juce::File> protectedFiles()
{
    return { settingsFile(), userDataFile(), knownPluginsFile() };
}

} // namespace ApplicationFiles
