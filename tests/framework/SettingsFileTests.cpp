#include "FrameworkFixtures.h"

#include "services/globals.h"
#include "support/MessageLoop.h"

#include <thread>

using namespace framework_test;

namespace
{
struct SettingsFile : public ::testing::Test
{
    testing_support::TestPlatform platform;

    static juce::ValueTree readFile (const juce::File& f)
    {
        juce::FileInputStream in (f);
        return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
    }

    static juce::File fileFor (const juce::String& name) { return mapsDir.getChildFile (name); }

    /** A master that has read its settings. */
    static std::unique_ptr<TestEffect> makeMaster (const juce::String& name = "Test Effect")
    {
        auto e = std::make_unique<EffectInstance<TestEffect>> (true, name);
        e->setAsMasterProcessor (true);
        waitForLoadSave (*e);
        return e;
    }
};
} // namespace

TEST_F (SettingsFile, FirstWriteHoldsNameFavouritesFlagLiveAndOneNodePerParameter)
{
    const auto file = fileFor ("Test Effect");
    ASSERT_FALSE (file.exists());

    makeMaster().reset(); // reads (no file), then writes when destroyed

    auto tree = readFile (file);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "settings");
    EXPECT_EQ (tree["pluginName"].toString(), "Test Effect");
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE (tree.hasProperty ("favorite" + juce::String (i)));
        EXPECT_TRUE (tree["favorite" + juce::String (i)].toString().isEmpty());
    }
    EXPECT_FALSE ((bool) tree["armToRec"]);
    EXPECT_FALSE (tree.hasProperty ("loaded")); // the read replaced the marked tree
    EXPECT_TRUE (tree.getChildWithName ("live").isValid());

    // Scope 0 keeps only its inversion flag (and MIDI map); scopes 1 and 2 also their scene.
    const char* ids[] = { "scopeZero", "scopeOne", "scopeTwo" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (ids[i]);
        auto node = tree.getChildWithName (ids[i]);
        ASSERT_TRUE (node.isValid());
        EXPECT_TRUE (node.hasProperty ("inverted"));
        EXPECT_EQ (node.getChildWithName (ids[i]).hasProperty ("value"), i > 0);
    }
}

TEST_F (SettingsFile, ReadingRestoresFavouritesFlagLiveAndScopedParameters)
{
    {
        auto e = makeMaster();
        e->getFavourites() = { "One", "Two" };
        e->setArmToRecord (true);
        e->liveParam.valueObject->setValue (1.0f);
        e->param (2).valueObject->setValue (8.0f);
        e->param (1).valueObject->setValue (6.0f);
        e->param (0).valueObject->setValue (4.0f);
        e->param (0).MidiLearner::inverted = true;
    }

    auto e = makeMaster();
    ASSERT_EQ (e->getFavourites().size(), 10);
    EXPECT_EQ (e->getFavourites()[0], "One");
    EXPECT_EQ (e->getFavourites()[1], "Two");
    EXPECT_TRUE (e->getFavourites()[9].isEmpty());
    EXPECT_TRUE (e->getArmToRecord());
    EXPECT_EQ (valueOf (e->liveParam), 1.0f);
    EXPECT_EQ (e->enabledParam.midiMode, 2); // live mode switched on from the file
    EXPECT_NEAR (valueOf (e->param (2)), 8.0f, 1e-5);
    EXPECT_NEAR (valueOf (e->param (1)), 6.0f, 1e-5);
    EXPECT_EQ (valueOf (e->param (0)), 0.0f); // scope 0 lives in the state, not here
    EXPECT_TRUE (e->param (0).MidiLearner::inverted);
}

TEST_F (SettingsFile, MissingFavouritesReadAsTenEmptyEntries)
{
    juce::ValueTree tree ("settings");
    tree.setProperty ("favorite3", "Only Three", nullptr);
    const auto file = fileFor ("Test Effect");
    ASSERT_TRUE (file.create());
    {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        tree.writeToStream (out);
    }
    auto e = makeMaster();
    ASSERT_EQ (e->getFavourites().size(), 10);
    EXPECT_EQ (e->getFavourites()[3], "Only Three");
    EXPECT_TRUE (e->getFavourites()[0].isEmpty());
    EXPECT_EQ (e->getSettingsTree()["pluginName"].toString(), "Test Effect");
}

TEST_F (SettingsFile, AFolderInPlaceOfTheFileIsReplaced)
{
    const auto file = fileFor ("Test Effect");
    ASSERT_TRUE (file.getChildFile ("inner").createDirectory());
    ASSERT_TRUE (file.getChildFile ("inner/stray.txt").replaceWithText ("x"));

    makeMaster().reset();
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (readFile (file).isValid());
}

TEST_F (SettingsFile, OnlyTheMasterReadsAndWritesOne)
{
    {
        EffectInstance<TestEffect> slotEffect;
        waitForLoadSave (slotEffect);
        EXPECT_EQ (slotEffect.getSettingsTree().getNumProperties(), 0);
    }
    EXPECT_FALSE (fileFor ("Test Effect").exists());
}

TEST_F (SettingsFile, AHostRestoreThatStopsTheSettingsReadReadsThemAfterTheState)
{
    {
        auto e = makeMaster();
        e->getFavourites() = { "Kept" };
    }

    EffectInstance<TestEffect> source;
    source.param (0).valueObject->setValue (9.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    EffectInstance<TestEffect> e;
    {
        // The settings read starts but is asked to stop before it can begin, as when the host
        // restores its state right after creating the plug-in.
        const juce::ScopedLock sl (e.getLoadSaveLock());
        e.setAsMasterProcessor (true);
        ASSERT_TRUE (e.getLoadSaveThread().isThreadRunning());
        e.getLoadSaveThread().signalThreadShouldExit();
    }
    ASSERT_TRUE (waitFor ([&] { return ! e.getLoadSaveThread().isThreadRunning(); }));
    EXPECT_TRUE (e.getFavourites().isEmpty());

    e.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (waitForLoadSave (e));
    EXPECT_NEAR (valueOf (e.param (0)), 9.0f, 1e-5);
    ASSERT_EQ (e.getFavourites().size(), 10);
    EXPECT_EQ (e.getFavourites()[0], "Kept");
}

TEST_F (SettingsFile, LearntMidiMappingsSurviveTheNextInstance)
{
    {
        auto e = makeMaster();
        MidiMessageParsed m;
        m.message = juce::MidiMessage::controllerEvent (1, 21, 64);
        m.midiValueNormalized = 64.0f / 127.0f;
        e->param (0).mapMidiCommand (m);
        testing_support::pumpMessages (50);
        ASSERT_EQ (e->param (0).mappings.size(), 1);
    }

    auto e = makeMaster();
    ASSERT_EQ (e->param (0).mappings.size(), 1);
    EXPECT_TRUE (e->param (0).mappings[0]->message.isController());
    EXPECT_EQ (e->param (0).mappings[0]->message.getControllerNumber(), 21);
    EXPECT_EQ (e->param (1).mappings.size(), 0);
}

// Restoring the stored settings is no edit: the values are in place, and the host (which reads
// them when it asks) is sent no late report that could meet it while it sets the instance up
// or tears it down.
TEST_F (SettingsFile, TheSettingsReadRestoresValuesWithoutReportingThemToTheHost)
{
    {
        auto e = makeMaster();
        e->param (1).valueObject->setValue (6.0f);
        e->param (2).valueObject->setValue (8.0f);
    }

    struct Reports : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float) override { indices.add (index); }
        void parameterGestureChanged (int, bool) override {}
        juce::Array<int> indices;
    } reports;

    auto e = std::make_unique<EffectInstance<TestEffect>>();
    for (auto* p : e->getParameters())
        p->addListener (&reports);
    e->setAsMasterProcessor (true);
    waitForLoadSave (*e);
    testing_support::pumpMessages (100);

    EXPECT_NEAR (valueOf (e->param (1)), 6.0f, 1e-5);
    EXPECT_NEAR (valueOf (e->param (2)), 8.0f, 1e-5);
    EXPECT_TRUE (reports.indices.isEmpty()) << "reported: " << reports.indices.size();

    // An edit afterwards is reported as ever.
    e->param (1).updateValue (0.25f, true, 0.0);
    testing_support::pumpMessages (100);
    EXPECT_TRUE (reports.indices.contains (1));

    for (auto* p : e->getParameters())
        p->removeListener (&reports);
}

// An open editor reads and edits the favourites on the message thread: a settings read on
// another thread hands the list over there instead of rewriting it under the editor.
TEST_F (SettingsFile, AReadOffTheMessageThreadHandsTheFavouritesOver)
{
    {
        auto e = makeMaster();
        e->getFavourites() = { "Warm", "Bright" };
    }

    EffectInstance<TestEffect> e (true, "Test Effect");
    e.getFavourites() = { "Shown", "In The Editor" };
    std::thread reader ([&] { e.loadSettings(); });
    reader.join();
    EXPECT_EQ (e.getFavourites()[0], "Shown") << "not rewritten on the reading thread";

    ASSERT_TRUE (waitFor ([&] { return e.getFavourites()[0] == "Warm"; }));
    EXPECT_EQ (e.getFavourites()[1], "Bright");
    EXPECT_EQ (e.getFavourites().size(), 10);
}
