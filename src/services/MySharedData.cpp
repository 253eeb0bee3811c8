/*
 * Loads the state shared by a host process when the object is made and writes it back when it is
 * destroyed. The constructor's order matters: settings are opened after the legacy move, and the
 * plug-in list has its listener before it is filled. Later, server replies are merged into
 * userData, which the account getters read directly, and change messages from the plug-in list and
 * the device manager refresh the file or the device copy. Sample rate and block size live in two
 * atomics beside deviceSetup, and getDeviceSetup joins them.
 */
#include "services/MySharedData.h"
#include "services/ApplicationFiles.h"
#include "services/CrashHandler.h"
#include "services/PackageInstaller.h"
#include "services/SharedDataHooks.h"
#include "platform/Platform.h"

namespace
{
// A ValueTree type must be usable as an XML tag name, so blanks and signs are dropped: "My Synth
// 2" becomes "MySynth2". Names that differ just in dropped characters therefore share one node.
juce::String keepIdentifierCharacters (const juce::String& s)
{
    return s.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}
}

MySharedData::MySharedData()
{
    // 1. userData and the other members have their initial values.
    // 2. A new look-and-feel of the system becomes the framework's default; the framework
    //    deletes it at shutdown.
    if (auto& install = SharedDataHooks::installLookAndFeel())
        install();

    // 3.
    lastDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName();
    // The same pair goes into deviceSetup and the atomics, so both agree before a device has
    // reported anything.
    deviceSetup.sampleRate = 44100.0;
    deviceSetup.bufferSize = 512;
    setProcessingSpec (44100.0, 512);

    // 4.
    commandManager.registerAllCommandsForTarget (this);
    // getNextCommandTarget returns null, so the chain of targets that starts here also ends here.
    commandManager.setFirstCommandTarget (this);

    // 5. recentMidi holds its placeholders already.
    formatManager.addDefaultFormats();

    // 6. and 7.
    ApplicationFiles::moveLegacySettings();
    settingsFile = ApplicationFiles::openSettings();

    // 8.
    if (auto& create = SharedDataHooks::get().createUpdater)
        updater = create();

    // 9. Listening before the list is filled makes loading it end in a rewrite of the file.
    knownPluginList.addChangeListener (this);

    // 10. and 11.
    ApplicationFiles::readKnownPlugins (knownPluginList);
    // List changes are posted rather than delivered at once. When the constructor runs on the
    // message thread, the rewrite therefore happens after this hook too and includes what it
    // added.
    if (auto& addInternalEffects = SharedDataHooks::addInternalEffects())
        addInternalEffects (knownPluginList);

    // 12.
    CrashHandler::install();

    // 13. and 14.
    userData = ApplicationFiles::readUserData();
    if (userData.hasProperty ("directory"))
    {
        // The desktop folder set above stays unless the stored path is absolute and still exists.
        // The absolute check comes before the File is built, because JUCE asserts on relative
        // paths there.
        auto directory = userData["directory"].toString();
        if (directory.isNotEmpty() && juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
            lastDirectory = directory;
    }

    // 15. Stored from the single-precision constant, as the update window compares it so.
    getProductNode().setProperty ("version", (double) productVersion, nullptr);

    // 16.
    PackageInstaller::installPackagesIn (appDir, ApplicationFiles::protectedFiles());
}

MySharedData::~MySharedData()
{
    // Released explicitly, while the other members are still alive and before anything is written.
    updater.reset();
    knownPluginList.removeChangeListener (this);
    saveUserData();

    // Without a device manager in this run, the stored DEVICESETUP is left untouched.
    if (deviceManager != nullptr)
    {
        deviceManager->removeChangeListener (this);
        // JUCE returns null here when no device setup was explicitly chosen; the stored value is
        // then blanked, so that an older setup does not linger.
        if (auto state = deviceManager->createStateXml())
            settingsFile->setValue ("DEVICESETUP", state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            settingsFile->setValue ("DEVICESETUP", juce::var());
    }

    settingsFile->saveIfNeeded();
}

//==============================================================================
juce::String MySharedData::getCurrentProductName()
{
    juce::String name (productDisplayName);
    return name.startsWith ("KV ") ? name.substring (3) : name;
}

juce::ValueTree MySharedData::getProductNode()
{
    // A ValueTree is a handle to shared data, so properties set on the returned node change
    // userData itself. The null undo manager makes the creation not undoable.
    return userData.getOrCreateChildWithName (keepIdentifierCharacters (getCurrentProductName()), nullptr);
}

juce::String MySharedData::getEmail() const
{
    // Presence decides, not content: a stored but empty e-mail is returned as empty, without the
    // placeholder.
    return userData.hasProperty ("email") ? userData["email"].toString() : juce::String (placeholderAccountAddress);
}

int MySharedData::getUserId() const
{
    // The cast also converts an id held as text, so "42" gives 42.
    return userData.hasProperty ("id") ? (int) userData["id"] : -1;
}

juce::String MySharedData::getUserName() const
{
    if (userData.hasProperty ("name"))
        return userData["name"].toString();
    if (userData.hasProperty ("user_name"))
        return userData["user_name"].toString();
    return {};
}

void MySharedData::update_KV_UserData (juce::ValueTree reply)
{
    // Properties the reply does not mention keep their stored values, so a partial reply clears
    // nothing.
    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        auto name = reply.getPropertyName (i);
        userData.setProperty (name, reply[name], nullptr);
    }

    // A reply's children replace the stored children of the same type, so that merging the
    // same record again does not pile up stale copies that lookups by name would find first.
    juce::Array<juce::Identifier> replaced;
    for (const auto& child : reply)
    {
        auto type = child.getType();
        if (replaced.contains (type))
            continue;
        replaced.add (type);

        int insertAt = -1;
        // Walking backwards keeps the indices still to visit valid and leaves insertAt at the
        // lowest match. With stored children A, B, A, C and two new A's, indices 2 and 0 are
        // removed, and the copies go in at 0 and 1, before B and C.
        for (int i = userData.getNumChildren(); --i >= 0;)
        {
            if (userData.getChild (i).hasType (type))
            {
                userData.removeChild (i, nullptr);
                insertAt = i;
            }
        }

        for (const auto& c : reply)
        {
            if (! c.hasType (type))
                continue;
            // A node can have just one parent, so a copy is added; the reply keeps its children
            // while it is being iterated. An insertAt of -1 appends.
            userData.addChild (c.createCopy(), insertAt, nullptr);
            if (insertAt >= 0)
                ++insertAt;
        }
    }
}

juce::Array<juce::PluginDescription> MySharedData::getEffectsList()
{
    // A temporary list without listeners: filling it triggers no rewrite of the known plug-ins
    // file.
    juce::KnownPluginList effects;
    for (auto& description : knownPluginList.getTypes())
        if (! description.isInstrument)
            effects.addType (description);
    return effects.getTypes();
}

juce::StringArray MySharedData::defaultAdminAccounts()
{
    return { "admin@kestrivane.example", "content@kestrivane.example", "presets@kestrivane.example",
             "support@kestrivane.example", "studio@kestrivane.example" };
}

bool MySharedData::isUserAdmin() const
{
    if (! userData.hasProperty ("email"))
        return false;

    // Read from userData rather than through getEmail, whose placeholder would otherwise be
    // compared with the accounts when logged out.
    auto email = userData["email"].toString().trim();
    if (email.isEmpty())
        return false;

    auto accounts = defaultAdminAccounts();
    // Once the key exists, its list replaces the defaults entirely; an empty value leaves no
    // administrator.
    if (settingsFile != nullptr && settingsFile->containsKey (adminAccountsKey))
    {
        accounts = juce::StringArray::fromTokens (settingsFile->getValue (adminAccountsKey), ", \t\r\n", {});
        // Each separator splits, so "one, two" yields an empty token between comma and blank,
        // which is dropped here.
        accounts.removeEmptyStrings();
    }

    for (auto& account : accounts)
        if (email.equalsIgnoreCase (account.trim()))
            return true;
    return false;
}

LibraryManager* MySharedData::getLibrary()
{
    // A thread that finds the lock taken, for instance while another is inside create(), tries
    // again every 100 ms.
    while (! libraryLock.tryEnter())
        juce::Thread::sleep (100);

    if (library == nullptr)
        if (auto& create = SharedDataHooks::get().createLibrary)
            library = create();

    // The pointer is borrowed; this object keeps ownership. It is null while no creation hook is
    // set, and the next call then tries again.
    auto* result = library.get();
    libraryLock.exit();
    return result;
}

void MySharedData::saveUserData()
{
    // Not within the first 10 s after the computer started.
    if (platform::get().millisecondCounterHiRes() < 10000.0)
        return;

    // lastDirectory is kept outside the tree until now; the constructor restores it from this
    // property.
    userData.setProperty ("directory", lastDirectory, nullptr);
    ApplicationFiles::writeUserData (userData);
}

//==============================================================================
juce::AudioDeviceManager& MySharedData::getOrCreateDeviceManager()
{
    if (deviceManager == nullptr)
    {
        deviceManager = std::make_unique<juce::AudioDeviceManager>();
        deviceManager->addChangeListener (this);
    }
    return *deviceManager;
}

void MySharedData::setProcessingSpec (double sampleRate, int blockSize) noexcept
{
    // The two relaxed stores are independent: a reader on another thread may briefly pair a new
    // rate with an old block size.
    currentSampleRate.store (sampleRate, std::memory_order_relaxed);
    currentBlockSize.store (blockSize, std::memory_order_relaxed);
}

juce::AudioDeviceManager::AudioDeviceSetup MySharedData::getDeviceSetup() const
{
    auto setup = deviceSetup;
    setup.sampleRate = getSampleRate();
    setup.bufferSize = getBlockSize();
    return setup;
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (deviceManager != nullptr && source == deviceManager.get())
    {
        auto setup = deviceManager->getAudioDeviceSetup();
        // A rate of 0 describes no running device; the last setup and the MIDI lists are then
        // kept.
        if (setup.sampleRate == 0.0)
            return;

        deviceSetup = setup;
        setProcessingSpec (setup.sampleRate, setup.bufferSize);

        midiInputs = juce::MidiInput::getAvailableDevices();
        midiOutputs = juce::MidiOutput::getAvailableDevices();
        // Buffers are rebuilt so that index i matches device i of the new lists. The old buffers
        // are deleted, so pointers to them must not be kept across a device change.
        midiInputBuffers.clear();
        midiOutputBuffers.clear();
        for (int i = 0; i < midiInputs.size(); ++i)
            midiInputBuffers.add (new juce::MidiBuffer());
        for (int i = 0; i < midiOutputs.size(); ++i)
            midiOutputBuffers.add (new juce::MidiBuffer());
    }
    else if (source == &knownPluginList)
    {
        ApplicationFiles::writeKnownPlugins (knownPluginList);
    }
}

//==============================================================================
void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand);
    commands.add (downloadPluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
    else if (commandID == downloadPluginsCommand)
        result.setInfo ("Download Plugins", {}, "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID == managePluginsCommand)
    {
        // Without a hook nothing opens, yet the command still counts as handled.
        if (auto& open = SharedDataHooks::get().openPluginListWindow)
            open (*this);
        return true;
    }
    if (info.commandID == downloadPluginsCommand)
    {
        platform::get().openUrl (juce::URL (juce::String (vendorWebSite) + "/products/"));
        return true;
    }
    return false;
}
