#include "services/ApplicationFiles.h"
#include "services/MySharedData.h"
#include "services/StateBlockCheck.h"
#include "services/globals.h"

#include <cstring>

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

namespace
{
/** Reads an XML file the services keep through the text check. Empty or missing: null, no
    complaint. Too large, failing the check, not parsing or with another root than rootTag: the
    file is kept aside and null returned, so that the fresh file written later destroys nothing. */
std::unique_ptr<juce::XmlElement> readCheckedXml (const juce::File& file, const juce::String& rootTag, const juce::String& whatItIs)
{
    const auto size = file.existsAsFile() ? file.getSize() : 0;
    if (size <= 0)
        return nullptr;

    if (size > (juce::int64) StateBlockCheck::maxTextBytes)
    {
        keepDamagedFileAside (file, "the file is too large (" + juce::String (size) + " bytes)");
        return nullptr;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;

    juce::String why;
    std::unique_ptr<juce::XmlElement> xml;
    if (const auto checked = StateBlockCheck::checkText (bytes.getData(), bytes.getSize()); checked.failed())
        why = checked.getErrorMessage();
    else
        xml = StateBlockCheck::parseXml (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()), why);

    if (xml != nullptr && ! xml->hasTagName (rootTag))
        why = "its root is <" + xml->getTagName() + ">, not " + whatItIs;
    if (xml == nullptr || why.isNotEmpty())
    {
        keepDamagedFileAside (file, why);
        return nullptr;
    }
    return xml;
}
} // namespace

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    // A damaged text file is kept aside before the properties reader sees it (it would read
    // an empty set, and its next save would write over what the user had). The reader's own
    // binary forms ("PROP", and "CPRP" compressed), which earlier versions may have written,
    // are left to it.
    const auto file = settingsFile();
    char magic[4] {};
    bool binary = false;
    if (juce::FileInputStream in (file); in.openedOk() && in.read (magic, 4) == 4)
        binary = std::memcmp (magic, "PROP", 4) == 0 || std::memcmp (magic, "CPRP", 4) == 0;
    if (! binary)
        readCheckedXml (file, "PROPERTIES", "a settings file");

    // Built from the Settings folder explicitly: the options' own default file lies elsewhere
    // on Linux.
    return std::make_unique<juce::PropertiesFile> (file, settingsOptions());
}

//==============================================================================
juce::File damagedCopyOf (const juce::File& file)
{
    return file.getSiblingFile (file.getFileName() + ".damaged");
}

void keepDamagedFileAside (const juce::File& file, const juce::String& why)
{
    StateBlockCheck::logRefusal ("the file " + file.getFullPathName().quoted(), why);

    // An earlier damaged copy is kept too.
    auto aside = damagedCopyOf (file);
    if (aside.exists())
        aside = aside.getNonexistentSibling (false);
    if (! file.moveFileTo (aside) && ! file.copyFileTo (aside))
        juce::Logger::writeToLog ("Could not keep " + file.getFullPathName().quoted() + " aside as " + aside.getFullPathName().quoted());
}

//==============================================================================
juce::File userDataFile() { return settingsDir.getChildFile ("user"); }

juce::ValueTree readUserData()
{
    auto file = userDataFile();
    if (! file.existsAsFile())
        file.create();

    // An empty file is a fresh start. Anything else passes the state-block check and must hold
    // a user-data tree; a file that does not is kept aside, so that the next save (a fresh tree)
    // does not destroy what it held.
    const auto size = file.getSize();
    if (size <= 0)
        return juce::ValueTree ("userData");

    if (size > (juce::int64) StateBlockCheck::maxBlockBytes)
    {
        keepDamagedFileAside (file, "the file is too large (" + juce::String (size) + " bytes)");
        return juce::ValueTree ("userData");
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return juce::ValueTree ("userData");

    juce::String why;
    auto tree = StateBlockCheck::readStateBlock (bytes.getData(), bytes.getSize(), why);
    if (tree.isValid() && ! tree.hasType ("userData"))
        why = "it holds a \"" + tree.getType().toString() + "\" tree, not the user's data";
    if (why.isNotEmpty())
    {
        keepDamagedFileAside (file, why);
        return juce::ValueTree ("userData");
    }
    return tree;
}

bool writeUserData (const juce::ValueTree& tree)
{
    auto file = userDataFile();
    if (! file.getParentDirectory().createDirectory())
        return false;

    // A password never goes into the file, also one an earlier version kept in the tree.
    auto stored = tree;
    if (tree.hasProperty ("password"))
    {
        stored = tree.createCopy();
        stored.removeProperty ("password", nullptr);
    }

    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return false;
        stored.writeToStream (out);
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

    // As the user-data file: empty is a fresh start; text that fails the check, does not parse
    // or is not a plug-in list is kept aside before the list (then holding only what this
    // process adds) is written over it.
    if (auto xml = readCheckedXml (file, "KNOWNPLUGINS", "a plug-in list"))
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
