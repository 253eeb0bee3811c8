// Saving, loading and stepping presets through an effect, refusing bad files, and saving
// while a load needs the message thread.
#include "PresetFixtures.h"
#include "support/MessageLoop.h"

using namespace presets_test;

namespace
{
// Answers with an empty Optional, as a host does that has no timeline position to give, so
// processBlock has to cope without one.
struct NoPosition : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};

// Gives the bytes a host would store for the effect. Comparing two of them for equality relies on
// an unchanged effect saving the same bytes each time.
juce::MemoryBlock stateOf (InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST_F (PresetTest, SavedLoadedIntoAFreshEffectAndSavedAgainGivesTheSameFile)
{
    EffectInstance<PresetEffect> source;
    source.setValue (0, 3.5f);
    source.setValue (1, 7.0f);
    source.colour = "amber";
    // savePreset writes the name and pack into the metadata before it saves, and these two decide
    // where the file goes.
    const auto file = savePreset (source, "Warm Pad");

    ASSERT_EQ (file, presetDir.getChildFile ("Preset Test/Factory/Warm Pad.fx"));
    const auto firstBytes = file.loadFileAsString();
    EXPECT_TRUE (firstBytes.contains ("product_version=\"8.28\"")) << firstBytes;
    // A successful save clears the dirty flag.
    EXPECT_FALSE (source.isDirty());

    EffectInstance<PresetEffect> target;
    // True means that the load was accepted, not that it has finished. The values arrive on the
    // load-save thread, so nothing of the target may be checked before waitForLoad returns.
    ASSERT_TRUE (target.loadPreset ("Warm Pad"));
    ASSERT_TRUE (waitForLoad (target));

    EXPECT_EQ (target.getCurrentPresetName(), "Warm Pad");
    EXPECT_EQ (target.value (0), 3.5f);
    EXPECT_EQ (target.value (1), 7.0f);
    EXPECT_EQ (target.colour.toString(), "amber");
    EXPECT_FALSE (target.isDirty());
    // The pack has to come back with the load, because the save below takes its folder from it. If
    // it were lost, the preset would be written to another pack and the file count would become
    // two.
    EXPECT_EQ (target.getPresetMetaData()["pack_name"].toString(), "Factory");

    target.saveCurrentPreset();
    EXPECT_EQ (file.loadFileAsString(), firstBytes);
    EXPECT_EQ (PresetFile::allFiles ("Preset Test").size(), 1); // the same file, not a second one

    // Loading the current preset again does nothing.
    EXPECT_FALSE (target.loadPreset ("Warm Pad"));
}

TEST_F (PresetTest, NextAndPreviousWrapOverTheEffectsFolder)
{
    EffectInstance<PresetEffect> source;
    const std::vector<std::pair<const char*, float>> presets { { "Bright", 1.0f }, { "Crisp", 2.0f }, { "Airy", 3.0f } };
    for (const auto& [name, v] : presets)
    {
        source.setValue (0, v);
        // The value 2.0 belongs to "Crisp", which goes into the User pack while the others go into
        // Factory. The presets are also saved out of alphabetical order, so stepping cannot follow
        // the order of saving or stay inside one pack.
        savePreset (source, name, v == 2.0f ? "User" : "Factory");
    }

    EffectInstance<PresetEffect> e;
    struct Step
    {
        int direction;
        const char* expected;
        float value;
    };

    // Sorted: Airy, Bright, Crisp (over both packs); from no preset, next gives the first.
    for (const auto& s : std::vector<Step> { { 1, "Airy", 3.0f }, { 1, "Bright", 1.0f }, { 1, "Crisp", 2.0f }, { 1, "Airy", 3.0f }, { -1, "Crisp", 2.0f }, { -1, "Bright", 1.0f } })
    {
        // The path is Airy, Bright, Crisp and round to Airy, then backwards over the same edge to
        // Crisp and on to Bright.
        if (s.direction > 0)
            e.nextPreset();
        else
            e.prevPreset();
        ASSERT_TRUE (waitForLoad (e));
        EXPECT_EQ (e.getCurrentPresetName(), s.expected);
        // Each preset has its own value, so this shows that the file was loaded and not just that
        // the name moved on.
        EXPECT_EQ (e.value (0), s.value) << s.expected;
    }

    // An effect without presets steps nowhere.
    EffectInstance<PresetEffect> empty ("No Presets");
    // With an empty list both directions must leave the current name empty, as no file can be
    // asked for.
    empty.nextPreset();
    empty.prevPreset();
    EXPECT_EQ (empty.getCurrentPresetName(), "");
}

TEST_F (PresetTest, ProgramChangesOfTheMasterStepThroughThePresets)
{
    EffectInstance<PresetEffect> source;
    for (auto [name, v] : std::vector<std::pair<const char*, float>> { { "One", 1.0f }, { "Two", 2.0f } })
    {
        source.setValue (0, v);
        savePreset (source, name);
    }

    EffectInstance<PresetEffect> master;
    master.setAsMasterProcessor();
    ASSERT_TRUE (waitForLoad (master)); // the settings read
    master.setStateRequested (true);    // no default preset
    NoPosition playHead;
    master.setPlayHead (&playHead);
    master.prepareToPlay (48000.0, 64);

    // Sends one silent block with a single program change at its first sample. The message loop
    // then runs for a while, so that work the block posted to the message thread gets its turn
    // before waitForLoad looks for a load to wait for.
    auto play = [&master] (int program) {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, program), 0);
        master.processBlock (buffer, midi);
        testing_support::pumpMessages (30);
        return waitForLoad (master);
    };

    ASSERT_TRUE (play (5)); // the first one only sets the reference
    EXPECT_EQ (master.getCurrentPresetName(), "");
    // The program number is compared with the one before it and is not an index into the list.
    // Going from 5 to 6 is a step up, and with no current preset that gives the first name, "One".
    // The step to 7 gives "Two", and going back to 6 is a step down to "One".
    ASSERT_TRUE (play (6));
    EXPECT_EQ (master.getCurrentPresetName(), "One");
    ASSERT_TRUE (play (7));
    EXPECT_EQ (master.getCurrentPresetName(), "Two");
    ASSERT_TRUE (play (6));
    EXPECT_EQ (master.getCurrentPresetName(), "One");
}

TEST_F (PresetTest, AFileThatIsNotAPresetOfThisEffectLeavesTheStateAndTellsTheUser)
{
    // A good preset of another effect, to be planted under this effect's name.
    EffectInstance<PresetEffect> other ("Other Effect");
    other.setValue (0, 9.0f);
    const auto otherFile = savePreset (other, "Foreign");
    ASSERT_TRUE (otherFile.existsAsFile());

    EffectInstance<PresetEffect> e;
    e.setValue (0, 4.0f);
    // Makes "Good" the current preset with the value 4, which is what must still stand after each
    // refusal.
    const auto good = savePreset (e, "Good");
    const auto goodText = good.loadFileAsString();
    // The 7 is the length of state=" with its quote, so hexStart is the first digit and hexEnd the
    // quote that closes the value.
    const auto hexStart = goodText.indexOf ("state=\"") + 7;
    const auto hexEnd = goodText.indexOf (hexStart, "\"");

    struct Case
    {
        const char* what;
        juce::String text;
    };

    // The truncated state loses 9 characters, which is three pairs with their spaces. The
    // remaining hex is still well paired, so the fault lies in the stream itself. In the row of
    // huge numbers the type name ends at 00, and 04 ff ff ff 7f then claims 2147483647 properties.
    // The file of the other effect is undamaged and must be refused for whose preset it is.
    const std::vector<Case> cases {
        { "truncated file", goodText.substring (0, goodText.length() / 2) },
        { "truncated state", goodText.substring (0, hexStart) + goodText.substring (hexStart, hexEnd).dropLastCharacters (9) + "\"/>" },
        { "bad hex", goodText.substring (0, hexStart) + "zz" + goodText.substring (hexStart + 2) },
        { "huge numbers", "<preset name=\"x\" product_version=\"1e999\" id=\"99999999999999999999\""
                          " state=\"50 72 65 73 65 74 54 65 73 74 00 04 ff ff ff 7f 04 ff ff ff 7f\"/>" },
        { "unknown effect", otherFile.loadFileAsString() },
        { "empty file", "" },
    };

    // Taken after "Good" was saved, because saving changes the metadata and the dirty flag.
    const auto before = stateOf (e);
    // Counting starts from the notices already there, so the check in the loop asks for exactly
    // one new notice per file.
    int expectedMessages = messagesTitled ("Preset Not Loaded");

    for (const auto& c : cases)
    {
        // The file is named after its label, and loadPreset gets that label as the preset name. It
        // lies in the User pack while "Good" is in Factory, so the lookup has to go over the
        // packs.
        const auto file = presetDir.getChildFile ("Preset Test/User").getChildFile (juce::String (c.what) + ".fx");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (c.text));

        // The refusal comes back from the call itself, before any load is started. The messages
        // are pumped afterwards so that the notice, or a change that arrives late, shows up before
        // the checks.
        EXPECT_FALSE (e.loadPreset (c.what)) << c.what;
        testing_support::pumpMessages (20);
        EXPECT_FALSE (e.getLoadSaveThread().isThreadRunning()) << c.what;

        EXPECT_EQ (e.getCurrentPresetName(), "Good") << c.what;
        EXPECT_EQ (e.value (0), 4.0f) << c.what;
        // Compares the whole saved state, which also catches a change in the scene or the metadata
        // that the name and the one value would miss.
        EXPECT_EQ (stateOf (e), before) << c.what;
        EXPECT_EQ (messagesTitled ("Preset Not Loaded"), ++expectedMessages) << c.what;
    }

    // A name that would leave the folder is not fetched either.
    EXPECT_FALSE (e.loadPreset ("../../outside"));
    // A pending name left behind would mean that the effect is still waiting for a preset it has
    // refused.
    EXPECT_TRUE (e.getPendingPresetName().isEmpty());
}

// The load holds the load-save lock and wants the message thread, while the save runs on the
// message thread. If the save waited for that lock, neither side could go on.
TEST_F (PresetTest, ASaveWhileALoadNeedsTheMessageThreadDoesNotDeadlock)
{
    EffectInstance<PresetEffect> source;
    source.setValue (0, 6.0f);
    savePreset (source, "Loaded");

    EffectInstance<PresetEffect> e;
    // Atomic because the load-save thread and the test's thread both use them.
    std::atomic<bool> insideLoad { false }, proceed { false }, gotMessageThread { false };
    e.onLoadScene = [&] {
        // As the chain does when it changes its slots: the message thread is needed while
        // the load-save lock is held.
        insideLoad = true;
        // Keeps the load, and with it the lock, in place until the test is ready to save.
        while (! proceed)
            juce::Thread::sleep (1);
        // Waits until the message thread lets this thread in, or gives up if the thread is told to
        // stop. lockWasGained tells the two apart.
        const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
        gotMessageThread = mml.lockWasGained();
    };

    ASSERT_TRUE (e.loadPreset ("Loaded"));
    ASSERT_TRUE (waitFor ([&] { return insideLoad.load(); }));

    // Must come before the save: the handler goes on to ask for the message thread while the save
    // is occupying it.
    proceed = true;
    const auto started = juce::Time::getMillisecondCounter();
    e.saveCurrentPreset(); // on the message thread, while the load holds the lock
    // The save may put its work off but must not wait for the load. The unsigned difference stays
    // right even if the millisecond counter wraps round in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    // The handler gets its lock only when the message thread is free to dispatch, so the load can
    // end here and not during the save above.
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_TRUE (gotMessageThread);

    // The save happens once the load has ended, with the loaded values.
    const auto file = PresetFile::find ("Preset Test", "Loaded");
    ASSERT_TRUE (waitFor ([&] { return file.getLastModificationTime() > juce::Time (started) - juce::RelativeTime::seconds (1)
                                    && ! e.isDirty(); }));
    // The handler refers to locals declared after e, which are destroyed before it, so it must not
    // be left in place for a later load to call.
    e.onLoadScene = nullptr;
    // A fresh effect reads the file back, which shows that the late save wrote the loaded value
    // and not the one from before the load.
    EffectInstance<PresetEffect> check;
    ASSERT_TRUE (check.loadPreset ("Loaded"));
    ASSERT_TRUE (waitForLoad (check));
    EXPECT_EQ (check.value (0), 6.0f);
}

TEST_F (PresetTest, APresetLoadsOnTheLoadSaveThreadWhileTheAudioIsSilent)
{
    EffectInstance<PresetEffect> source;
    source.setValue (1, 5.0f);
    savePreset (source, "Quiet");

    EffectInstance<PresetEffect> e;
    NoPosition playHead;
    e.setPlayHead (&playHead);
    e.prepareToPlay (48000.0, 32);

    // onMessageThread starts as true, so the check below passes only if the handler has run and
    // found itself on another thread.
    std::atomic<bool> insideLoad { false }, release { false }, onMessageThread { true };
    e.onLoadScene = [&] {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        insideLoad = true;
        // Holds the load open so that the test can process a block in the middle of it.
        while (! release)
            juce::Thread::sleep (1);
    };

    // The effect's own processing is empty, so the input of 0.5 passes through it, and a peak of
    // zero has to come from the code around it. The block has the 32 samples announced to
    // prepareToPlay.
    auto outputPeak = [&e] {
        juce::AudioBuffer<float> buffer (2, 32);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 32);
        juce::MidiBuffer midi;
        e.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 32);
    };

    EXPECT_GT (outputPeak(), 0.0f);
    ASSERT_TRUE (e.loadPreset ("Quiet"));
    ASSERT_TRUE (waitFor ([&] { return insideLoad.load(); }));
    EXPECT_FALSE (onMessageThread);
    EXPECT_TRUE (e.isLoading());
    // This block is processed while the load is stuck in the handler, and release is set only
    // afterwards. The audio call must therefore give silence without waiting for the load, or the
    // test would never get past this line.
    EXPECT_EQ (outputPeak(), 0.0f);

    release = true;
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (e.value (1), 5.0f);
    // The sound has to come back once the load has ended.
    EXPECT_GT (outputPeak(), 0.0f);
}

TEST_F (PresetTest, MetadataOwnershipAndAssets)
{
    EffectInstance<PresetEffect> e;
    EXPECT_TRUE (e.isDirty()); // no flag yet
    e.setDirty (false);
    EXPECT_FALSE (e.isDirty());
    // The default is true, so the check passes only if the flag is really stored as false. A
    // missing flag counts as dirty.
    EXPECT_FALSE (e.getStateTree().getProperty ("dirty", true));

    // A state's metadata replaces the old one; keys it lacks are dropped.
    e.getPresetMetaData().setProperty ("name", "Old", nullptr);
    e.getPresetMetaData().setProperty ("comments", "old words", nullptr);
    // A tree whose type is the plug-in's id is taken as a state, while the "response" trees
    // further down are taken as records to merge.
    juce::ValueTree state (e.getPlugID());
    state.setProperty ("preset_name", "New", nullptr);
    state.setProperty ("state", "00", nullptr);
    state.setProperty ("download_link", "https://127.0.0.1/x.wav", nullptr);
    e.updateMetadata (state);
    EXPECT_EQ (e.getCurrentPresetName(), "New");
    EXPECT_FALSE (e.getPresetMetaData().hasProperty ("comments"));
    EXPECT_FALSE (e.getPresetMetaData().hasProperty ("state"));
    EXPECT_FALSE (e.getPresetMetaData().hasProperty ("download_link")); // not a preset file link
    // The old "name" goes with the rest of the old metadata, so the current name above is found
    // through "preset_name".
    EXPECT_FALSE (e.getPresetMetaData().hasProperty ("name"));

    // A record of the current preset merges; one of another preset or id leaves it.
    juce::ValueTree record ("response");
    record.setProperty ("preset_name", "New", nullptr);
    record.setProperty ("id", 7, nullptr);
    record.setProperty ("download_link", "https://127.0.0.1/New.fx", nullptr);
    // The preset has no id yet, so the matching name is enough and the record's id is taken over.
    // This link ends in .fx and is kept, unlike the .wav link before it.
    e.updateMetadata (record);
    EXPECT_EQ ((int) e.getPresetMetaData()["id"], 7);
    EXPECT_EQ (e.getPresetMetaData()["download_link"].toString(), "https://127.0.0.1/New.fx");
    juce::ValueTree stranger ("response");
    stranger.setProperty ("preset_name", "New", nullptr);
    stranger.setProperty ("id", 8, nullptr);
    stranger.setProperty ("comments", "not ours", nullptr);
    // The name matches but id 8 is not the stored 7, so nothing of this record is merged.
    e.updateMetadata (stranger);
    EXPECT_FALSE (e.getPresetMetaData().hasProperty ("comments"));
    EXPECT_TRUE (e.getPresetsTree().getChildWithProperty ("name", "New").isValid());

    // While another thread holds the load-save lock, nothing is merged.
    {
        std::atomic<bool> held { false }, release { false };
        // Another thread has to hold the lock, since a CriticalSection lets the same thread in
        // again and the call below would simply pass.
        std::thread holder ([&] { const juce::ScopedLock sl (e.getLoadSaveLock()); held = true; while (! release) juce::Thread::sleep (1); });
        while (! held)
            juce::Thread::sleep (1);
        juce::ValueTree late (e.getPlugID());
        late.setProperty ("name", "Late", nullptr);
        // Has to return at once and drop the change, because the holder lets go only after this
        // call. Waiting for the lock here would hang the test.
        e.updateMetadata (late);
        release = true;
        holder.join();
        EXPECT_EQ (e.getCurrentPresetName(), "New");
    }

    // Ownership.
    EXPECT_FALSE (e.isPresetOwned());
    e.setPresetOwned (true);
    EXPECT_TRUE (e.isPresetOwned());

    // Assets: copied when the id matches or none is set; "owned" is never taken back.
    EXPECT_EQ (e.getAssetId(), -1);
    EXPECT_EQ (e.getAssetFile(), juce::File());
    juce::ValueTree noId ("asset");
    noId.setProperty ("title", "x", nullptr);
    e.addAssetMetaData (noId);
    // An asset without an id cannot be matched to anything, so no child is made for it.
    EXPECT_FALSE (e.getPresetMetaData().getChildWithName ("asset").isValid());

    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 42, nullptr);
    asset.setProperty ("owned", true, nullptr);
    // No asset is set yet, so the first one with an id is accepted and fixes the id that later
    // ones must match.
    e.addAssetMetaData (asset);
    EXPECT_EQ (e.getAssetId(), 42);
    EXPECT_TRUE (e.isAssetOwned());

    juce::ValueTree again ("asset");
    again.setProperty ("id", 42, nullptr);
    again.setProperty ("owned", false, nullptr);
    again.setProperty ("title", "Hall", nullptr);
    // The id matches, so the title is copied, but the false "owned" does not undo the earlier
    // true.
    e.addAssetMetaData (again);
    EXPECT_TRUE (e.isAssetOwned());
    EXPECT_EQ (e.getPresetMetaData().getChildWithName ("asset")["title"].toString(), "Hall");

    juce::ValueTree otherAsset ("asset");
    otherAsset.setProperty ("id", 43, nullptr);
    otherAsset.setProperty ("title", "Other", nullptr);
    // Id 43 differs from the stored 42, so both the id and the title stay as they were.
    e.addAssetMetaData (otherAsset);
    EXPECT_EQ (e.getAssetId(), 42);
    EXPECT_EQ (e.getPresetMetaData().getChildWithName ("asset")["title"].toString(), "Hall");

    // Setting the flag directly can clear it; the rule that ownership is kept applies to merged
    // asset data.
    e.setAssetOwned (false);
    EXPECT_FALSE (e.isAssetOwned());
}

TEST_F (PresetTest, ASaveThatCannotWriteTellsTheUserAndKeepsTheOldFile)
{
    EffectInstance<PresetEffect> e;
    e.setValue (0, 1.0f);
    const auto file = savePreset (e, "Kept");
    // Kept to show later that a failed save leaves the earlier preset's file as it was, although
    // the effect's value and name have changed since.
    const auto text = file.loadFileAsString();

    // The effect's folder cannot take a new file: a plain file stands where the pack goes.
    e.setValue (0, 2.0f);
    presetDir.getChildFile ("Preset Test/Blocked").replaceWithText ("in the way");
    e.getPresetMetaData().setProperty ("name", "Fresh", nullptr);
    e.getPresetMetaData().setProperty ("pack_name", "Blocked", nullptr);
    e.saveCurrentPreset();
    // The folder for the pack cannot be made where a file of that name stands, so the save fails
    // and gives one notice.
    EXPECT_EQ (messagesTitled ("Preset Not Saved"), 1);
    EXPECT_FALSE (PresetFile::find ("Preset Test", "Fresh").existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), text);

    // No name, no file.
    e.getPresetMetaData().removeProperty ("name", nullptr);
    e.saveCurrentPreset();
    // The count runs over the whole test, so 2 means one further notice for the save without a
    // name.
    EXPECT_EQ (messagesTitled ("Preset Not Saved"), 2);
}
