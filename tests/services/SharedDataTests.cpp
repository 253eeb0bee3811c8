/*
 * Starts the shared data object in a temporary root and checks what it loads, offers and leaves on
 * disk. Most tests follow one cycle: put files in place, call start(), look at the object, and
 * where the saved result matters, call reset() and read the files again. The order matters because
 * files are read when the object is created and settings are flushed when its last holder goes.
 * Writing the plug-in list instead depends on a posted message, so those tests run
 * deliverMessages() before they read it.
 */
#include "ServicesFixture.h"
#include "services/SharedDataHooks.h"
#include "shell/NativePlugins.h"
#include "ui/Style.h"

namespace
{
int countNative (const juce::KnownPluginList& list)
{
    int n = 0;
    for (auto& d : list.getTypes())
        n += d.pluginFormatName == NativePlugins::formatName ? 1 : 0;
    return n;
}
}

TEST_F (ServicesTest, EmptyRootCreatesTheFilesAndHoldsOnlyTheCatalogue)
{
    auto& data = start();

    EXPECT_TRUE (ApplicationFiles::knownPluginsFile().existsAsFile());
    EXPECT_TRUE (ApplicationFiles::userDataFile().existsAsFile());
    // The file is created empty. The product node checked below exists only in memory at this
    // point, so a start alone does not write the tree.
    EXPECT_EQ (ApplicationFiles::userDataFile().getSize(), 0);
    EXPECT_FALSE (ApplicationFiles::settingsFile().exists()); // nothing to save yet

    EXPECT_EQ (data.knownPluginList.getNumTypes(), (int) NativePlugins::entries().size());
    // Equal counts mean that every entry has the native format name, so nothing external slipped
    // in.
    EXPECT_EQ (countNative (data.knownPluginList), data.knownPluginList.getNumTypes());

    // userData holds only the product node with the version, stored from the float constant.
    ASSERT_EQ (data.userData.getNumChildren(), 1);
    EXPECT_EQ (data.userData.getNumProperties(), 0);
    auto product = data.userData.getChild (0);
    EXPECT_EQ (product.getType().toString(), "Brimvale");
    // 8.28f widened to double is about 8.27999973, not 8.28, so the expected value has to take the
    // same route through float. Comparing with the double 8.28 would fail.
    EXPECT_EQ ((double) product["version"], (double) 8.28f);
    // Narrowing the stored double gives back exactly the float that parsing the text "8.28" gives,
    // so comparing as floats is exact.
    EXPECT_EQ ((float) (double) product["version"], juce::String ("8.28").getFloatValue());

    // Loading the list ends in a rewrite of "plugins.xml" with the catalogue.
    deliverMessages();
    auto xml = juce::XmlDocument::parse (ApplicationFiles::knownPluginsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (xml->getNumChildElements(), (int) NativePlugins::entries().size());
    // Checked on the raw text, because the parsed XML above no longer shows which line endings the
    // file used.
    EXPECT_TRUE (ApplicationFiles::knownPluginsFile().loadFileAsString().contains ("\r\n"));
}

TEST_F (ServicesTest, FormatManagerHasTheDefaultFormatsOfThisPlatform)
{
    auto& data = start();
    juce::StringArray names;
    for (auto* f : data.formatManager.getFormats())
        names.add (f->getName());
    // Looks for names rather than a count, so further formats on a platform do not break the test.
    EXPECT_TRUE (names.contains ("VST3"));
    EXPECT_TRUE (names.contains ("LV2"));
}

TEST_F (ServicesTest, UnreadableUserDataGivesAnEmptyTree)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock contents;
    };
    const char garbage[] = "\x01\xff\xfe not a value tree";
    // sizeof also counts the terminating zero, so the garbage block ends in a zero byte.
    std::vector<Case> cases { { "zero bytes", {} }, { "garbage", juce::MemoryBlock (garbage, sizeof (garbage)) } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFile (ApplicationFiles::userDataFile(), c.contents);
        auto& data = start();
        EXPECT_TRUE (data.userData.hasType ("userData"));
        EXPECT_EQ (data.userData.getNumProperties(), 0);
        // The product node is added even when nothing could be read, so callers find it whatever
        // state the file was in.
        ASSERT_EQ (data.userData.getNumChildren(), 1);
        EXPECT_TRUE (data.userData.getChild (0).hasType ("Brimvale"));
        // Drops the object before the next case writes its file. The next start() then builds a
        // new one from those contents, and the old one cannot save over them.
        reset();
    }
}

TEST_F (ServicesTest, StoredUserDataIsReadBack)
{
    juce::ValueTree stored ("userData");
    stored.setProperty ("email", "someone@example.org", nullptr);
    stored.setProperty ("id", 42, nullptr);
    stored.setProperty ("directory", platform.root().getFullPathName(), nullptr);
    stored.appendChild (juce::ValueTree ("Compressor").setProperty ("width", 700, nullptr), nullptr);
    // Has to be on disk before start(), since the tree is read while the object is being created.
    writeTree (ApplicationFiles::userDataFile(), stored);

    auto& data = start();
    EXPECT_EQ (data.getEmail(), "someone@example.org");
    EXPECT_EQ (data.getUserId(), 42);
    EXPECT_EQ (data.lastDirectory, platform.root().getFullPathName());
    EXPECT_EQ ((int) data.userData.getChildWithName ("Compressor")["width"], 700);
    // The stored tree has no product node, so the version found here was added after loading, next
    // to the stored values.
    EXPECT_TRUE (data.getProductNode().hasProperty ("version"));
}

TEST_F (ServicesTest, CorruptOrBinarySettingsFilesAreRead)
{
    // Corrupt: an empty set, nothing reported.
    writeText (ApplicationFiles::settingsFile(), "<PROPERTIES><VALUE name=\"a\" val=");
    {
        auto& data = start();
        EXPECT_EQ (data.getSettings().getAllProperties().size(), 0);
        EXPECT_TRUE (platform.messages().empty());
        reset();
    }

    // Binary ("PROP"): read, and written back as XML once changed.
    {
        // Copies the application's own options and changes only the storage format, so the reader
        // has to recognise the format from the file itself.
        juce::PropertiesFile::Options binary = ApplicationFiles::settingsOptions();
        binary.storageFormat = juce::PropertiesFile::storeAsBinary;
        // A PropertiesFile loads an existing file when constructed. Removing the corrupt one lets
        // the writer start from nothing.
        ApplicationFiles::settingsFile().deleteFile();
        juce::PropertiesFile writer (ApplicationFiles::settingsFile(), binary);
        writer.setValue ("serverAddress", "http://127.0.0.1:1234");
        ASSERT_TRUE (writer.save());
    }
    // Guards the premise: if the writer had produced XML, the conversion checked below would prove
    // nothing.
    ASSERT_TRUE (ApplicationFiles::settingsFile().loadFileAsString().startsWith ("PROP"));
    {
        auto& data = start();
        EXPECT_EQ (data.getSettings().getValue ("serverAddress"), "http://127.0.0.1:1234");
        data.getSettings().setValue ("other", 1);
        reset();
    }
    auto xml = juce::XmlDocument::parse (ApplicationFiles::settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
}

TEST_F (ServicesTest, SettingsFileLivesInTheSettingsFolder)
{
    EXPECT_EQ (ApplicationFiles::settingsFile(), settingsDir.getChildFile ("Brimvale.settings"));
    // Keeps the tests inside the temporary root, away from the settings of whoever runs them.
    EXPECT_TRUE (ApplicationFiles::settingsFile().isAChildOf (platform.root()));
    auto& data = start();
    data.getSettings().setValue ("k", "v");
    reset();
    EXPECT_TRUE (ApplicationFiles::settingsFile().existsAsFile());
    // No device manager was created in this run, so no audio device setup is stored.
    // DeviceSetupIsStoredOnlyAfterTheAudioSettingsWereOpened covers the opposite case.
    EXPECT_FALSE (ApplicationFiles::settingsFile().loadFileAsString().contains ("DEVICESETUP"));
}

TEST_F (ServicesTest, LegacySettingsMoveOnceTheSettingsFolderExists)
{
    auto legacy = appDir.getChildFile ("Brimvale.");
    writeText (legacy, "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"old\" val=\"1\"/></PROPERTIES>");

    // First start: no Settings folder yet, so the move fails and is retried.
    start();
    // The object must really go away here, because the move is attempted while a new one is being
    // created.
    reset();
    EXPECT_TRUE (legacy.existsAsFile());

    {
        auto& data = start();
        // The file is moved, not copied: the old path is gone and its value "old" is served from
        // the new place.
        EXPECT_FALSE (legacy.exists());
        EXPECT_EQ (data.getSettings().getValue ("old"), "1");
    }
}

TEST_F (ServicesTest, KnownPluginsFileVariants)
{
    struct Case
    {
        const char* what;
        const char* xml;
        int external;
        // Null skips the blacklist check for that case.
        const char* blacklisted;
    };
    // The "wrong root" case holds a PLUGIN element and still expects 0 external entries, so a list
    // under another root tag is ignored as a whole.
    const Case cases[] = {
        { "wrong root", "<?xml version=\"1.0\"?><PLUGINLIST><PLUGIN name=\"X\" format=\"VST3\" file=\"/x.vst3\" uid=\"1\"/></PLUGINLIST>", 0, nullptr },
        { "not xml", "this is not xml", 0, nullptr },
        { "blacklist", "<?xml version=\"1.0\"?><KNOWNPLUGINS><BLACKLISTED id=\"X\"/></KNOWNPLUGINS>", 0, "X" },
        { "one external", "<?xml version=\"1.0\"?><KNOWNPLUGINS><PLUGIN name=\"Ext\" format=\"VST3\" category=\"Fx\" "
                          "manufacturer=\"M\" version=\"1\" file=\"/p/ext.vst3\" uniqueId=\"1a\" isInstrument=\"0\" "
                          "numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" uid=\"1a\"/></KNOWNPLUGINS>",
          1, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeText (ApplicationFiles::knownPluginsFile(), c.xml);
        auto& data = start();
        auto natives = (int) NativePlugins::entries().size();
        // The native entries are there whatever the file held. The "one external" case therefore
        // gives their number plus 1, the other cases just their number.
        EXPECT_EQ (data.knownPluginList.getNumTypes(), natives + c.external);
        if (c.blacklisted != nullptr)
        {
            EXPECT_TRUE (data.knownPluginList.getBlacklistedFiles().contains (c.blacklisted));
        }
        // The external entry has isInstrument="0", so it counts as an effect and both lists have
        // the same length.
        EXPECT_EQ (data.getEffectsList().size(), natives + c.external);
        deliverMessages();
        auto rewritten = juce::XmlDocument::parse (ApplicationFiles::knownPluginsFile());
        ASSERT_NE (rewritten, nullptr);
        EXPECT_TRUE (rewritten->hasTagName ("KNOWNPLUGINS"));
        reset();
    }
}

TEST_F (ServicesTest, EffectsListLeavesOutInstruments)
{
    auto& data = start();
    juce::PluginDescription synth;
    synth.name = synth.fileOrIdentifier = "Synth";
    synth.pluginFormatName = "VST3";
    synth.isInstrument = true;
    // KnownPluginList replaces an entry it takes for a duplicate, judging by file and ids. An
    // identifier and ids of its own make the synth a new entry, so the count grows by one.
    synth.uniqueId = synth.deprecatedUid = 77;
    data.knownPluginList.addType (synth);
    EXPECT_EQ (data.knownPluginList.getNumTypes(), (int) NativePlugins::entries().size() + 1);
    EXPECT_EQ (data.getEffectsList().size(), (int) NativePlugins::entries().size());
}

TEST_F (ServicesTest, AccountGetters)
{
    auto& data = start();
    // With no stored record each getter has a fallback: the placeholder address, -1 for the id and
    // an empty name.
    EXPECT_EQ (data.getEmail(), placeholderAccountAddress);
    EXPECT_EQ (data.getUserId(), -1);
    EXPECT_EQ (data.getUserName(), "");
    data.userData.setProperty ("user_name", "nick", nullptr);
    EXPECT_EQ (data.getUserName(), "nick");
    data.userData.setProperty ("name", "Full Name", nullptr);
    // "name" wins over "user_name" once both are set. "nick" is still in the tree but no longer
    // shown.
    EXPECT_EQ (data.getUserName(), "Full Name");
    EXPECT_EQ (MySharedData::getCurrentProductName(), "Brimvale");
}

TEST_F (ServicesTest, MergingARecordTwiceReplacesChildrenInsteadOfDuplicating)
{
    auto& data = start();
    juce::ValueTree reply ("response");
    reply.setProperty ("a", 1, nullptr);
    reply.appendChild (juce::ValueTree ("X").setProperty ("v", 1, nullptr), nullptr);

    data.update_KV_UserData (reply);
    reply.setProperty ("a", 2, nullptr);
    // A ValueTree node has one parent, so the merge has to copy children. Had the first merge
    // moved X out of the reply, this line would change nothing and the merged "v" would stay 1.
    reply.getChild (0).setProperty ("v", 2, nullptr);
    data.update_KV_UserData (reply);

    EXPECT_EQ ((int) data.userData["a"], 2);
    int xs = 0;
    for (const auto& c : data.userData)
        xs += c.hasType ("X") ? 1 : 0;
    EXPECT_EQ (xs, 1);
    EXPECT_EQ ((int) data.userData.getChildWithName ("X")["v"], 2);
    EXPECT_TRUE (data.userData.getChildWithName ("Brimvale").isValid()); // untouched

    // A reply with a list of same-typed children keeps them all.
    juce::ValueTree list ("response");
    list.appendChild (juce::ValueTree ("item").setProperty ("n", 1, nullptr), nullptr);
    list.appendChild (juce::ValueTree ("item").setProperty ("n", 2, nullptr), nullptr);
    data.update_KV_UserData (list);
    data.update_KV_UserData (list);
    int items = 0;
    for (const auto& c : data.userData)
        items += c.hasType ("item") ? 1 : 0;
    // Old children of a type are cleared once per merge, not once per child added. Clearing before
    // each item would leave 1, and never clearing would leave 4.
    EXPECT_EQ (items, 2);
}

TEST_F (ServicesTest, AdministratorsComeFromTheSettingsByExactAddress)
{
    auto& data = start();
    auto defaultAdmin = MySharedData::defaultAdminAccounts()[0];
    ASSERT_EQ (MySharedData::defaultAdminAccounts().size(), 5);

    struct Case
    {
        // Null removes the key, so the built-in accounts apply. Text is stored under the key and
        // replaces them.
        const char* setting;
        juce::String email;
        bool admin;
    };
    const Case cases[] = {
        { nullptr, {}, false },                        // logged out
        { nullptr, defaultAdmin, true },               // built-in default entries
        { nullptr, defaultAdmin.toUpperCase(), true }, // ignoring case
        { nullptr, "x" + defaultAdmin, false },        // look-alike containing an entry
        { nullptr, defaultAdmin.upToFirstOccurrenceOf ("@", false, false), false },
        { "boss@example.org, other@example.org", "Boss@Example.org", true },
        { "boss@example.org, other@example.org", defaultAdmin, false }, // the setting replaces the defaults
        { "", defaultAdmin, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.email + " / " + (c.setting != nullptr ? c.setting : "(no setting)"));
        if (c.setting != nullptr)
            data.getSettings().setValue (MySharedData::adminAccountsKey, c.setting);
        else
            data.getSettings().removeValue (MySharedData::adminAccountsKey);

        // All cases share one object, so the address of the case before has to be removed for the
        // logged-out one. getEmail() then falls back to the placeholder, which must not pass as an
        // administrator.
        if (c.email.isEmpty())
            data.userData.removeProperty ("email", nullptr);
        else
            data.userData.setProperty ("email", c.email, nullptr);

        EXPECT_EQ (data.isUserAdmin(), c.admin);
    }
}

TEST_F (ServicesTest, Commands)
{
    auto& data = start();
    juce::Array<juce::CommandID> ids;
    data.getAllCommands (ids);
    // Array comparison depends on order, so this fixes the sequence of the ids as well as the set.
    EXPECT_EQ (ids, (juce::Array<juce::CommandID> { 204, 208 }));

    juce::ApplicationCommandInfo info (204);
    data.getCommandInfo (204, info);
    EXPECT_EQ (info.shortName, "Manage Plugins");
    EXPECT_EQ (info.description, "Manage the plugin list");
    EXPECT_EQ (info.categoryName, "General");

    EXPECT_TRUE (data.perform (juce::ApplicationCommandTarget::InvocationInfo (208)));
    // The test platform records the launch, so the address can be checked here. Exactly one is
    // expected for one command.
    ASSERT_EQ (platform.launches().size(), 1u);
    EXPECT_EQ (platform.launches()[0].what, "url");
    EXPECT_EQ (platform.launches()[0].target, juce::String (vendorWebSite) + "/products/");

    // 300 is not among the ids listed above, and false reports it as not handled.
    EXPECT_FALSE (data.perform (juce::ApplicationCommandTarget::InvocationInfo (300)));
}

TEST_F (ServicesTest, OneObjectWhileHoldersExist)
{
    auto& first = start();
    // This second holder ends with the test body, before TearDown() drops the fixture's one, so
    // the object is destroyed there.
    juce::SharedResourcePointer<MySharedData> second;
    EXPECT_EQ (&first, &second.get());
}

TEST_F (ServicesTest, DeviceSetupIsStoredOnlyAfterTheAudioSettingsWereOpened)
{
    auto& data = start();
    EXPECT_EQ (data.getSampleRate(), 44100.0);
    EXPECT_EQ (data.getBlockSize(), 512);
    data.setProcessingSpec (48000.0, 256);
    // The processing spec shows up in the device setup although no device manager exists yet.
    EXPECT_EQ (data.getDeviceSetup().sampleRate, 48000.0);
    EXPECT_EQ (data.getDeviceSetup().bufferSize, 256);

    // getDeviceManager() only looks. getOrCreateDeviceManager() makes the manager on its first
    // call and returns the same one afterwards.
    EXPECT_EQ (data.getDeviceManager(), nullptr);
    auto& manager = data.getOrCreateDeviceManager();
    EXPECT_EQ (&data.getOrCreateDeviceManager(), &manager);
    reset();

    auto xml = juce::XmlDocument::parse (ApplicationFiles::settingsFile());
    ASSERT_NE (xml, nullptr);
    // PropertiesFile writes each value as an element with its key in the "name" attribute, hence
    // the search by attribute.
    EXPECT_NE (xml->getChildByAttribute ("name", "DEVICESETUP"), nullptr);
}

TEST_F (ServicesTest, HooksForTheLibraryAndTheUpdater)
{
    struct Record
    {
        int librariesMade = 0, librariesDeleted = 0;
        bool updaterGone = false, userSavedBeforeUpdaterGone = false;
    };
    // Static so that the deleters, which capture nothing, can reach it. It keeps its values when
    // the test is repeated in one process, so it is cleared before use.
    static Record record;
    record = {};
    int dummy = 0;

    auto& hooks = SharedDataHooks::get();
    hooks.createLibrary = [&dummy] {
        // The int only lends its address as a recognisable pointer. It is not a LibraryManager, so
        // nothing may dereference it, and the custom deleter counts instead of deleting.
        ++record.librariesMade;
        return std::shared_ptr<LibraryManager> (reinterpret_cast<LibraryManager*> (&dummy),
                                                [] (LibraryManager*) { ++record.librariesDeleted; });
    };
    hooks.createUpdater = [] {
        return std::shared_ptr<void> (new int (0), [] (void* p) {
            record.updaterGone = true;
            // Samples the file at the moment the updater is released. Start-up leaves it at zero
            // bytes, so a size above 0 would mean that the user data had been saved first.
            record.userSavedBeforeUpdaterGone = ApplicationFiles::userDataFile().getSize() > 0;
            delete static_cast<int*> (p);
        });
    };

    platform.advance (20000); // so that the user data is written at the end
    auto& data = start();
    EXPECT_NE (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // start() alone does not make the library. The first getLibrary() calls the hook, and the
    // second returns the same pointer without calling it again, so the count stays at 1.
    EXPECT_EQ (record.librariesMade, 0);
    auto* library = data.getLibrary();
    EXPECT_EQ (library, reinterpret_cast<LibraryManager*> (&dummy));
    EXPECT_EQ (data.getLibrary(), library);
    EXPECT_EQ (record.librariesMade, 1);
    reset();

    // The hooks outlive this test, and createLibrary refers to the local int. Left in place, they
    // would be used by the next test that starts the object, after that int is gone.
    hooks = {};
    EXPECT_EQ (record.librariesDeleted, 1);
    EXPECT_TRUE (record.updaterGone);
    // Together with the next check this fixes the shutdown order: the updater is released while
    // the file is still empty, and the user data is written after that.
    EXPECT_FALSE (record.userSavedBeforeUpdaterGone);
    EXPECT_GT (ApplicationFiles::userDataFile().getSize(), 0);
}
