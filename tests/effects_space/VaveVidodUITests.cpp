/*
 * Drives the VaveVidod editor over a real processor, with a loopback server in the market's place.
 * The first fixture sets the server's address, then makes and prepares the effect; open() creates
 * the editor, so a test can arrange metadata and files beforehand. Tests switch toggles, set the
 * effect's state or hand a file to impulseChosen, then look at components, preset metadata and the
 * requests the server recorded. The second fixture adds the market's answers and a logged-in user,
 * to follow an impulse from the editor through the saved preset file to the upload. Results that
 * arrive through the message loop are waited for, not read at once.
 */
#include "effects/space/VaveVidod.h"
#include "effects/space/VaveVidodUI.h"
#include "presets/PresetFile.h"
#include "presets/PresetSharing.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"
#include "ui/KV_Slider.h"

#include "ImpulseFiles.h"
#include "support/LoadSaveWait.h"
#include "support/LoopbackServer.h"
#include "support/TestPlatform.h"
#include "ui/EditorTestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace impulse_files;

// The editor is not opened here: several tests first change what it finds on opening.
class VaveVidodUITest : public ui_test::StyleTest
{
protected:
    VaveVidodUITest()
    {
        // The address comes first, so that nothing the effect asks for from its construction on
        // can go to another server.
        platform.setServerAddress (server.address());
        fx = std::make_unique<EffectInstance<VaveVidodProcessor>>();
        fx->setPlayHead (&fx->sharedData->playHead);
        fx->prepareToPlay (48000.0, 512);
    }
    ~VaveVidodUITest() override
    {
        // The editor refers to the effect, so it has to go first. The server is declared before
        // both and is destroyed after them, which leaves it there for a request still under way.
        editor.reset();
        fx.reset();
    }

    void open()
    {
        editor.reset (dynamic_cast<VaveVidodUI*> (fx->createNativeUI()));
        // A failed ASSERT returns from open() alone and marks the test as failed. It needs a
        // function that returns void, which is why a fixture's constructor can call open() but
        // could not hold this check itself.
        ASSERT_NE (editor, nullptr);
    }

    /** A picture of the given colour written as a PNG file. */
    static void writePicture (const juce::File& file, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, 64, 32, true);
        juce::Graphics (image).fillAll (colour);
        file.getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file appends to it, so an older picture would stay at
        // the front and still be the one read.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // Writes PNG data whatever the file's extension, the .jpg below included. PNG loses
        // nothing, so the tests can compare pixels with the exact colour.
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Makes the preset one with a market clip of this id and name. */
    void giveAsset (int id, const juce::String& presetName)
    {
        juce::ValueTree asset ("asset");
        asset.setProperty ("id", id, nullptr);
        fx->addAssetMetaData (asset);
        fx->getPresetMetaData().setProperty ("preset_name", presetName, nullptr);
    }

    rest_testing::LoopbackServer server;
    std::unique_ptr<VaveVidodProcessor> fx;
    std::unique_ptr<VaveVidodUI> editor;
};

TEST_F (VaveVidodUITest, OpensOnThePictureAloneAndTheTogglesShowTheirSections)
{
    open();
    EXPECT_EQ (editor->getWidth(), 920);
    EXPECT_EQ (editor->getHeight(), 460);
    EXPECT_EQ (editor->pictureBox.getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
    EXPECT_FALSE (editor->paramPanel.isVisible());
    EXPECT_FALSE (editor->outputMeter.isVisible());
    EXPECT_FALSE (editor->searchPage->isVisible());
    EXPECT_FALSE (editor->loadButton.isVisible());
    EXPECT_FALSE (editor->imageButton.isVisible());

    // The synchronous notification runs the toggle's handler before the call returns, so the
    // sections can be checked without running the message loop.
    editor->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (editor->paramPanel.isVisible());
    EXPECT_TRUE (editor->outputMeter.isVisible());
    // The panel ends at 4 + 115 = 119 and the meter starts 4 pixels further on, at 123. The
    // panel's bottom, 33 + 423 = 456, leaves 4 pixels of the editor's 460.
    EXPECT_EQ (editor->paramPanel.getBounds(), juce::Rectangle<int> (4, 33, 115, 423));
    EXPECT_EQ (editor->outputMeter.getBounds(), juce::Rectangle<int> (123, 306, 48, 149));

    editor->browserToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (editor->searchPage->isVisible());
    // The browser reaches the right edge, 644 + 276 = 920. The load button starts at the browser's
    // left edge, and the toggle ends at 916, 4 pixels from the editor's right edge.
    EXPECT_EQ (editor->searchPage->getBounds(), juce::Rectangle<int> (644, 28, 276, 428));
    EXPECT_EQ (editor->loadButton.getBounds(), juce::Rectangle<int> (644, 4, 20, 20));
    EXPECT_EQ (editor->browserToggle.getBounds(), juce::Rectangle<int> (896, 4, 20, 20));
}

TEST_F (VaveVidodUITest, TheKnobPanelHoldsOneKnobPerParameterAndLeavesOutToTheMeter)
{
    open();
    editor->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    auto& knobs = editor->paramPanel.sliders;
    ASSERT_EQ (knobs.size(), VaveVidodProcessor::numParameters);
    // c = (423 - 8) / 6 = 69.17, r = 65; e = 203 + 4, f = (423 - 207 - 8) / 4 = 52.
    const juce::Rectangle<int> expected[] = { { 4, 0, 107, 65 }, { 4, 69, 107, 65 }, { 4, 138, 107, 65 }, { 4, 207, 107, 48 }, { 4, 259, 107, 48 }, { 4, 311, 107, 48 }, { 4, 363, 107, 48 } };
    // The three tall knobs start at 0, 69 and 138, the multiples of 69.17 cut to whole pixels, and
    // the last ends at 138 + 65 = 203. The four short ones follow from 207 in steps of 52, so the
    // last starts at 207 + 3 * 52 = 363. Across, 4 + 107 leaves 4 of the panel's 115 pixels free.
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_EQ (knobs[k]->getBounds(), expected[k]) << k;
        EXPECT_EQ (knobs[k]->getParam(), fx->param (k)) << k;
        EXPECT_TRUE (knobs[k]->knobOnly);
    }
    // The panel still makes a slider for this parameter, so that slider indices and parameter
    // indices stay the same; it is just hidden.
    EXPECT_FALSE (knobs[7]->isVisible());
    ASSERT_NE (editor->outputMeter.getSlider(), nullptr);
    EXPECT_EQ (editor->outputMeter.getSlider()->getParam(), fx->param (VaveVidodProcessor::outIndex));
}

TEST_F (VaveVidodUITest, ThePictureFollowsThePresetsClip)
{
    // No clip: an empty box.
    open();
    EXPECT_FALSE (editor->pictureBox.image.isValid());

    // A clip without a stored picture link: the media folder's picture of the preset's name.
    const auto folder = mediaDirectory.get().getChildFile ("30").getChildFile ("VaveVidod");
    // The file is named after the preset without its space: "Jfk Underpass" is looked up as
    // JfkUnderpass.
    writePicture (folder.getChildFile ("JfkUnderpass.jpg"), juce::Colours::red);
    giveAsset (3, "Jfk Underpass");
    editor->refreshUI();
    ASSERT_TRUE (editor->pictureBox.image.isValid());
    EXPECT_EQ (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::red);
    writePicture (folder.getChildFile ("JfkUnderpass.png"), juce::Colours::blue);
    editor->refreshUI();
    // With both files present the .png wins over the .jpg, which is still in the folder.
    EXPECT_EQ (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::blue);

    // A stored clip record with a picture that is already downloaded: that file, recorded.
    const auto thumb = server.address() + "/thumbs/jfk.png";
    // Placing the file where a download of this link would land makes it count as downloaded.
    // Green then shows that the clip's own picture goes before the blue one in the media folder.
    writePicture (getLocalFileForDownload (juce::URL (thumb)), juce::Colours::green);
    // Stores the record as if the market had just answered; refreshUI finds it there.
    editor->clipInfoClient.saveResponse (API_Adaptor::serverUrl ("audioclip/get_audio_info/"),
                                         "{\"thumb_link\": \"" + thumb + "\"}");
    editor->refreshUI();
    EXPECT_EQ (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::green);
    // The metadata gets the bare file name, not the link or a local path.
    EXPECT_EQ (fx->getPresetMetaData()["thumb_fileName"].toString(), "jfk.png");

    // A picture link that would leave the downloads folder is never read from disk.
    writePicture (platform.root().getChildFile ("secret.png"), juce::Colours::yellow);
    // %2e is an encoded dot, so once decoded the link climbs three folders up from thumbs.
    editor->clipInfoClient.saveResponse (API_Adaptor::serverUrl ("audioclip/get_audio_info/"),
                                         "{\"thumb_link\": \"" + server.address() + "/thumbs/%2e%2e/%2e%2e/%2e%2e/secret.png\"}");
    editor->refreshUI();
    // That something does not happen cannot be waited for by a condition, so a late load gets a
    // fixed time to show up before the check.
    runFor (200);
    EXPECT_NE (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::yellow);
}

TEST_F (VaveVidodUITest, LoadingAnImpulseMakesANewUnsavedPresetAndPublishesNothing)
{
    open();
    fx->getPresetMetaData().setProperty ("id", 41, nullptr);
    fx->getPresetMetaData().setProperty ("preset_name", "Jfk Underpass", nullptr);
    // A ValueTree is a handle to shared data. Without createCopy, before would change along with
    // the effect's metadata and the comparison below would hold whatever happened.
    const auto before = fx->getPresetMetaData().createCopy();

    // Not an audio file: nothing changes.
    const auto text = platform.root().getChildFile ("notes.txt");
    text.replaceWithText ("x");
    // The file exists, so it is its kind that makes impulseChosen turn it down, before it touches
    // the preset.
    editor->impulseChosen (text);
    EXPECT_TRUE (fx->getPresetMetaData().isEquivalentTo (before));

    // A folder named like one: the preset is reset, no impulse loads.
    const auto folder = platform.root().getChildFile ("fake.wav");
    folder.createDirectory();
    editor->impulseChosen (folder);
    // The new name is in place although no impulse loads, so the metadata is reset whether or not
    // the load succeeds.
    EXPECT_EQ (fx->getPresetMetaData()["preset_name"].toString(), "fake");
    EXPECT_TRUE (fx->convolver.getImpulsePath().isEmpty());

    // An impulse file: loaded, the preset named after it, version 8.28 as the number it is.
    const auto wav = platform.root().getChildFile ("My Hall.wav");
    writeWav (wav, unitImpulse(), 48000.0);
    editor->impulseChosen (wav);
    const auto meta = fx->getPresetMetaData();
    // The path is already the new one when impulseChosen returns; no wait is needed here.
    EXPECT_EQ (fx->convolver.getImpulsePath(), wav.getFullPathName());
    EXPECT_EQ (meta["name"].toString(), "My Hall");
    EXPECT_EQ (meta["preset_name"].toString(), "My Hall");
    EXPECT_EQ (meta["product_name"].toString(), "VaveVidod");
    // The version is held as a float widened to double, about 8.27999973, so comparing with the
    // double 8.28 would fail.
    EXPECT_EQ ((double) meta["product_version"], (double) 8.28f);
    // Without the old id, 41, the preset no longer passes for the market preset that was open
    // before.
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_TRUE (fx->isDirty());

    // Gives an upload time to reach the server; counting at once would pass even if one were on
    // its way.
    runFor (300);
    EXPECT_EQ (server.count ("/presets/upload_preset/"), 0);
    EXPECT_EQ (server.count ("/audioclip/upload_audio/"), 0);
}

TEST_F (VaveVidodUITest, TheFeedbackAlertShowsOnlyWhileTheMuteIsOnAndTakesNoOtherClick)
{
    open();
    editor->setVisible (true); // so that it finds what a click hits
    // The first point lies on the controls toggle in the top left corner, the second is the centre
    // of the 920 by 460 editor.
    const juce::Point<int> toggle (14, 14), middle (460, 230);
    // Opened without a mute, the first click reaches the controls toggle.
    EXPECT_FALSE (editor->feedbackAlert.isVisible());
    EXPECT_EQ (editor->getComponentAt (toggle), &editor->controlsToggle);

    // The test sets just the processor's flag and tells the editor nothing. The editor has to
    // notice the change by itself, hence the wait.
    fx->feedbackMuted = true;
    EXPECT_TRUE (waitUntil ([&] { return editor->feedbackAlert.isVisible(); }));
    EXPECT_EQ (editor->getComponentAt (middle), &editor->feedbackAlert);
    const auto image = ui_test::render (*editor);
    ui_test::writePng (image, "vavevidod-feedback");
    // Calls the handler directly, and both effects are checked without a wait: the click clears
    // the processor's flag and hides the alert in the same call.
    editor->feedbackAlert.mouseDown (editor_test::mouseEvent (editor->feedbackAlert, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_FALSE (fx->feedbackMuted.load());
    EXPECT_FALSE (editor->feedbackAlert.isVisible());

    // A mute that ends without a click takes the alert away as well.
    fx->feedbackMuted = true;
    ASSERT_TRUE (waitUntil ([&] { return editor->feedbackAlert.isVisible(); }));
    fx->feedbackMuted = false;
    EXPECT_TRUE (waitUntil ([&] { return ! editor->feedbackAlert.isVisible(); }));
    // Once hidden, the alert must no longer catch clicks, or the controls below it could not be
    // reached.
    EXPECT_EQ (editor->getComponentAt (toggle), &editor->controlsToggle);
}

TEST_F (VaveVidodUITest, WithoutAnImpulseAHintTellsWhatToDoUntilOneIsLoaded)
{
    open();
    editor->setVisible (true);
    auto& hint = editor->impulseHint;
    EXPECT_TRUE (hint.isVisible());
    EXPECT_TRUE (hint.getText().contains ("browser"));
    EXPECT_TRUE (editor->getLocalBounds().contains (hint.getBounds()));
    // getComponentAt gives the deepest component hit. It may be whatever lies under the hint, but
    // neither the hint nor one of its children; null would mean that the editor itself was not
    // hit.
    auto* hit = editor->getComponentAt (hint.getBounds().getCentre()); // it takes no clicks
    EXPECT_TRUE (hit != nullptr && hit != &hint && ! hint.isParentOf (hit));
    ui_test::writePng (ui_test::render (*editor), "vavevidod-no-impulse");

    // The browser it points to replaces it.
    editor->browserToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (hint.isVisible());
    editor->browserToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_TRUE (hint.isVisible());

    const auto wav = platform.root().getChildFile ("room.wav");
    ASSERT_TRUE (writeWav (wav, unitImpulse(), 48000.0));
    // Loads through the convolver and not through impulseChosen, so the hint has to go by the
    // convolver's state and not by the editor's own actions.
    fx->convolver.loadImpulseFromFile (wav);
    EXPECT_TRUE (waitUntil ([&] { return ! hint.isVisible(); }));
}

TEST_F (VaveVidodUITest, PaintsThePictureTheControlsAndTheMissingImpulseNotice)
{
    const auto folder = mediaDirectory.get().getChildFile ("30").getChildFile ("VaveVidod");
    juce::Image picture (juce::Image::RGB, 460, 230, true);
    {
        // The inner scope ends the Graphics, and with it the drawing, before the picture is
        // written.
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkslategrey, 0, 0, juce::Colours::sandybrown, 460, 230, false));
        g.fillAll();
    }
    folder.createDirectory();
    {
        // The stream's scope closes the file, which flushes it, before the editor reads it.
        juce::FileOutputStream out (folder.getChildFile ("JfkUnderpass.png"));
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    // Set before open(), so the editor finds the picture while opening and no refreshUI is needed.
    giveAsset (3, "Jfk Underpass");
    open();
    editor->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    editor->browserToggle.setToggleState (true, juce::sendNotificationSync);
    auto image = ui_test::render (*editor);
    ui_test::writePng (image, "vavevidod-controls");
    // Column 600 lies between the panel's right edge at 119 and the browser's left edge at 644, so
    // it shows the picture; column 10 is inside the panel.
    EXPECT_NE (image.getPixelAt (600, 400), image.getPixelAt (10, 400)); // picture beside the panel

    // An impulse whose file went away once it was loaded.
    const auto wav = platform.root().getChildFile ("gone.wav");
    writeWav (wav, unitImpulse(), 48000.0);
    fx->convolver.loadImpulseFromFile (wav);
    // The load has to be finished before the file goes. Otherwise this would test a load that
    // fails, not an impulse that goes missing later.
    ASSERT_TRUE (waitUntil ([&] { return ! fx->convolver.isLoadPending(); }));
    wav.deleteFile();
    image = ui_test::render (*editor);
    ui_test::writePng (image, "vavevidod-not-loaded");
    // No refreshUI follows the deletion: the editor has to find out by itself and drop the
    // picture.
    EXPECT_FALSE (editor->pictureBox.image.isValid());
}

/** A market that takes uploaded presets and clips, and a logged-in user who is an
    administrator or not. */
class ImpulsePublishingTest : public VaveVidodUITest
{
protected:
    ImpulsePublishingTest()
    {
        // Each clip uploaded becomes a clip of its own: 101, 102 and so on.
        server.setHandler ([clipsTaken = std::make_shared<std::atomic<int>> (0)] (const rest_testing::RecordedRequest& r) {
            if (r.path == "/presets/upload_preset/")
                return rest_testing::Reply::json ("{\"preset\": {\"id\": 77, \"name\": \"" + r.field ("name") + "\"}}");
            // The count is raised before it is added, so the first clip gets 100 + 1 = 101. It
            // sits behind a shared pointer because an atomic cannot be copied along with the
            // handler, and copies of the handler must go on counting together.
            if (r.path == "/audioclip/upload_audio/")
                return rest_testing::Reply::json ("{\"id\": " + juce::String (100 + ++*clipsTaken) + ", \"download_link\": \"x\"}");
            // Other requests, such as those for clip records or pictures, fail at once.
            return rest_testing::Reply::error (404);
        });
        // logIn's "boss" address is the one listed here; that match makes the user an
        // administrator.
        fx->sharedData->getSettings().setValue (MySharedData::adminAccountsKey, "boss@example.org");
        // The default preset's load comes first: the load-save lock is free from here on.
        EXPECT_TRUE (testing_support::waitForEveryLoadSave());
        open();
    }
    // This runs before the base destructor, while fx is still there to reach the shared data
    // through. The login and the account list are taken out again so that they do not outlast the
    // test.
    ~ImpulsePublishingTest() override
    {
        for (auto key : { "email", "id" })
            fx->sharedData->userData.removeProperty (key, nullptr);
        fx->sharedData->getSettings().removeValue (MySharedData::adminAccountsKey);
    }

    void logIn (bool administrator)
    {
        fx->sharedData->userData.setProperty ("email", administrator ? "boss@example.org" : "guest@example.org", nullptr);
        fx->sharedData->userData.setProperty ("id", administrator ? 9 : 12, nullptr);
    }

    // Copies the matching requests in the order the server lists them, so back() is the latest one
    // for that path.
    std::vector<rest_testing::RecordedRequest> requestsTo (const juce::String& path) const
    {
        std::vector<rest_testing::RecordedRequest> found;
        for (const auto& r : server.requests())
            if (r.path == path)
                found.push_back (r);
        return found;
    }

    // The title has to be followed by a colon and stand at the start, so "Preset Saved" does not
    // count a "Preset Not Saved" notice.
    int noticesTitled (const juce::String& title) const
    {
        int n = 0;
        for (const auto& notice : platform.notices())
            n += notice.startsWith (title + ": ") ? 1 : 0;
        return n;
    }

    // A file that cannot be read gives an empty block, so a caller that compares contents should
    // first make sure the file exists.
    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }
};

TEST_F (ImpulsePublishingTest, OnlyAnAdministratorsImpulseLoadPublishesTheSavedPresetWithAnImpulseOfTheOwnFolders)
{
    // impulseUploaded is the expected outcome for the clip alone. An administrator's preset is
    // published in any case, as the last row shows: its impulse lies outside the impulse and
    // download folders, so the preset goes up without a clip.
    struct Case
    {
        const char* who;
        bool administrator;
        juce::File impulse;
        bool impulseUploaded;
    };
    const auto collection = ConvolutionProcessor::impulseFolder();
    const std::vector<Case> cases {
        { "another user, an impulse of the collection", false, collection.getChildFile ("Stairwell.wav"), false },
        { "an administrator, an impulse of the collection", true, collection.getChildFile ("Halls").getChildFile ("Cathedral.wav"), true },
        { "an administrator, a downloaded impulse", true, downloadDirectory.getChildFile ("clips/VaveVidod/Tunnel.wav"), true },
        { "an administrator, an impulse from elsewhere", true, platform.root().getChildFile ("home/Desktop/Garage.wav"), false },
    };
    const auto localRoot = platform.root().getFullPathName();
    // The preset file holds the effect's state as hex digits, where a search for the plain path
    // would find nothing. So the path is also searched for in its hex form, without the
    // terminating zero, which would keep it from matching a longer path.
    const auto localRootInState = PresetFile::toHex (juce::MemoryBlock (localRoot.toRawUTF8(), localRoot.getNumBytesAsUTF8()));

    // The preset before them all is a market one with a clip of its own.
    giveAsset (3, "Jfk Underpass");
    // Running totals over the cases, as the server keeps its requests: after the four rows
    // published is 3 and clips is 2.
    int published = 0, clips = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.who);
        logIn (c.administrator);
        ASSERT_TRUE (writeWav (c.impulse, noiseTail (2000, (int) i + 1), 48000.0));
        const auto name = c.impulse.getFileNameWithoutExtension();
        // Notices pile up over the cases, so the wait below is for one more than there were before
        // this load.
        const int sharedBefore = noticesTitled ("Preset Saved");

        editor->impulseChosen (c.impulse);
        EXPECT_EQ (fx->convolver.getImpulsePath(), c.impulse.getFullPathName());
        if (! c.administrator)
        {
            // Nothing is saved, so no upload can follow a save.
            EXPECT_FALSE (PresetFile::find ("VaveVidod", name).exists());
            EXPECT_TRUE (fx->isDirty());
            EXPECT_EQ (fx->getAssetId(), -1); // the clip of the preset before is not this impulse
            continue;
        }

        // The market's answer to the upload has arrived and been taken.
        ASSERT_TRUE (testing_support::waitFor ([&] { return noticesTitled ("Preset Saved") == sharedBefore + 1; }));
        ++published;
        clips += c.impulseUploaded ? 1 : 0;
        const auto presets = requestsTo ("/presets/upload_preset/");
        ASSERT_EQ ((int) presets.size(), published);
        // The clip's request is expected to be there by the time the preset's notice appears.
        ASSERT_EQ ((int) requestsTo ("/audioclip/upload_audio/").size(), clips);

        const auto& upload = presets.back();
        const auto saved = PresetFile::find ("VaveVidod", name);
        ASSERT_TRUE (saved.existsAsFile());
        ASSERT_EQ (upload.files.size(), 1u);
        EXPECT_EQ (upload.files[0].field, "preset_file");
        EXPECT_EQ (upload.files[0].fileName, name + ".fx");
        // The bytes sent must be those of the file on disk, not a second rendering of the preset
        // that could differ from it.
        EXPECT_EQ (upload.files[0].content, bytesOf (saved));
        const auto text = upload.files[0].content.toString();
        EXPECT_FALSE (text.contains (localRoot) || text.contains (localRootInState)) << "the preset names a local folder";

        EXPECT_EQ (upload.field ("name"), name);
        EXPECT_EQ (upload.field ("product_name"), "VaveVidod");
        EXPECT_EQ (upload.field ("user_email"), "boss@example.org");
        for (const auto& [key, value] : upload.fields)
            EXPECT_FALSE (PresetSharing::looksLikeLocalPath (value)) << key << " = " << value;
        // The preset carries the id the market gave its clip: 101 for the second row, 102 for the
        // third and an empty field for the fourth. The clip therefore has to be uploaded, and its
        // answer read, before the preset is sent.
        EXPECT_EQ (upload.field ("audio_clip"), c.impulseUploaded ? juce::String (100 + clips) : juce::String());

        if (c.impulseUploaded)
        {
            const auto clip = requestsTo ("/audioclip/upload_audio/").back();
            EXPECT_EQ (clip.field ("title"), name);
            ASSERT_EQ (clip.files.size(), 1u);
            EXPECT_EQ (clip.files[0].content, bytesOf (c.impulse));
        }
    }
    // The other user's load came first and sent nothing: every upload is an administrator's.
    EXPECT_EQ (server.count ("/presets/upload_preset/"), 3);
}

// An older file of the same name is on disk while another thread holds the load-save lock. An
// upload that did not wait for the save would send that older file, so the test compares the bytes
// before the lock is freed and after.
TEST_F (ImpulsePublishingTest, TheUploadWaitsForTheSaveALoadHoldsBackAndCarriesWhatThatSaveWrote)
{
    logIn (true);
    const auto wav = ConvolutionProcessor::impulseFolder().getChildFile ("My Hall.wav");
    ASSERT_TRUE (writeWav (wav, noiseTail (2000, 7), 48000.0));

    // An older preset of that name, saved moments ago with other metadata.
    const auto older = PresetFile::newFileFor ("VaveVidod", PresetFile::userPack, "My Hall");
    juce::ValueTree olderMeta ("meta");
    olderMeta.setProperty ("name", "My Hall", nullptr);
    olderMeta.setProperty ("comments", "the older one", nullptr);
    juce::MemoryBlock state;
    fx->getStateInformation (state);
    ASSERT_TRUE (PresetFile::write (older, olderMeta, state).wasOk());
    const auto olderBytes = bytesOf (older);

    // A load holds the effect (its lock) on another thread while the impulse is chosen.
    juce::WaitableEvent held, release;
    std::thread loader ([&] {
        const juce::ScopedLock sl (fx->getLoadSaveLock());
        held.signal();
        // The time limit lets the thread end even if no signal comes.
        release.wait (20000);
    });
    // A failed ASSERT leaves the test early, and destroying a thread that was not joined ends the
    // whole program. The guard frees the thread and joins it on each way out. It is declared after
    // the events and the thread, so it runs while they still exist.
    const juce::ScopeGuard ended { [&] {
        release.signal();
        loader.join();
    } };
    ASSERT_TRUE (held.wait (20000));
    // Returns although another thread holds the lock: the save is put off and does not block the
    // caller.
    editor->impulseChosen (wav);
    // Delivers what impulseChosen posted, so that a save or upload that ignored the lock would
    // have had its chance to run before the checks.
    ASSERT_TRUE (testing_support::deliverPosted());
    EXPECT_EQ (bytesOf (older), olderBytes); // the save has not run yet
    EXPECT_EQ (server.count ("/presets/upload_preset/"), 0);
    release.signal();

    ASSERT_TRUE (testing_support::waitFor ([&] { return noticesTitled ("Preset Saved") == 1; }));
    const auto presets = requestsTo ("/presets/upload_preset/");
    ASSERT_EQ (presets.size(), 1u);
    ASSERT_EQ (presets[0].files.size(), 1u);
    // Different from the old bytes and equal to the file now on disk: both are needed, since the
    // second alone would also hold if nothing had been saved.
    EXPECT_NE (presets[0].files[0].content, olderBytes);
    EXPECT_EQ (presets[0].files[0].content, bytesOf (PresetFile::find ("VaveVidod", "My Hall")));
    EXPECT_FALSE (presets[0].files[0].content.toString().contains ("the older one"));
}

TEST_F (ImpulsePublishingTest, ASaveThatWritesNothingPublishesNothingAndSaysSo)
{
    logIn (true);
    const auto wav = ConvolutionProcessor::impulseFolder().getChildFile ("Blocked.wav");
    ASSERT_TRUE (writeWav (wav, noiseTail (2000, 8), 48000.0));
    // A folder stands where the preset's file would be written.
    const auto blocker = PresetFile::newFileFor ("VaveVidod", PresetFile::userPack, "Blocked");
    // Creating the file inside also creates the folder with the preset's name. Since it is not
    // empty, a plain delete cannot clear it out of the way, and the save has to fail.
    ASSERT_TRUE (blocker.getChildFile ("keep").create().wasOk());

    editor->impulseChosen (wav);
    ASSERT_TRUE (testing_support::waitFor ([&] { return noticesTitled ("Preset Not Shared") == 1; }));
    // Counted without a wait of its own, so the failed save must be reported no later than the
    // sharing that was dropped because of it.
    EXPECT_EQ (noticesTitled ("Preset Not Saved"), 1);
    EXPECT_EQ (server.count ("/presets/upload_preset/"), 0);
    EXPECT_EQ (server.count ("/audioclip/upload_audio/"), 0);
}
} // namespace
