#include "effects/space/VaveVidod.h"
#include "effects/space/VaveVidodUI.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"
#include "ui/KV_Slider.h"

#include "ImpulseFiles.h"
#include "support/LoopbackServer.h"
#include "support/TestPlatform.h"
#include "ui/EditorTestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using namespace impulse_files;

class VaveVidodUITest : public ui_test::StyleTest
{
protected:
    VaveVidodUITest()
    {
        platform.setServerAddress (server.address());
        fx = std::make_unique<EffectInstance<VaveVidodProcessor>>();
        fx->setPlayHead (&fx->sharedData->playHead);
        fx->prepareToPlay (48000.0, 512);
    }
    ~VaveVidodUITest() override
    {
        editor.reset();
        fx.reset();
    }

    void open()
    {
        editor.reset (dynamic_cast<VaveVidodUI*> (fx->createNativeUI()));
        ASSERT_NE (editor, nullptr);
    }

    /** A picture of the given colour written as a PNG file. */
    static void writePicture (const juce::File& file, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, 64, 32, true);
        juce::Graphics (image).fillAll (colour);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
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

    editor->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (editor->paramPanel.isVisible());
    EXPECT_TRUE (editor->outputMeter.isVisible());
    EXPECT_EQ (editor->paramPanel.getBounds(), juce::Rectangle<int> (4, 33, 115, 423));
    EXPECT_EQ (editor->outputMeter.getBounds(), juce::Rectangle<int> (123, 306, 25, 149));

    editor->browserToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (editor->searchPage->isVisible());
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
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_EQ (knobs[k]->getBounds(), expected[k]) << k;
        EXPECT_EQ (knobs[k]->getParam(), fx->param (k)) << k;
        EXPECT_TRUE (knobs[k]->knobOnly);
    }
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
    writePicture (folder.getChildFile ("JfkUnderpass.jpg"), juce::Colours::red);
    giveAsset (3, "Jfk Underpass");
    editor->refreshUI();
    ASSERT_TRUE (editor->pictureBox.image.isValid());
    EXPECT_EQ (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::red);
    writePicture (folder.getChildFile ("JfkUnderpass.png"), juce::Colours::blue);
    editor->refreshUI();
    EXPECT_EQ (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::blue);

    // A stored clip record with a picture that is already downloaded: that file, recorded.
    const auto thumb = server.address() + "/thumbs/jfk.png";
    writePicture (getLocalFileForDownload (juce::URL (thumb)), juce::Colours::green);
    editor->clipInfoClient.saveResponse (API_Adaptor::serverUrl ("audioclip/get_audio_info/"),
                                         "{\"thumb_link\": \"" + thumb + "\"}");
    editor->refreshUI();
    EXPECT_EQ (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::green);
    EXPECT_EQ (fx->getPresetMetaData()["thumb_fileName"].toString(), "jfk.png");

    // A picture link that would leave the downloads folder is never read from disk.
    writePicture (platform.root().getChildFile ("secret.png"), juce::Colours::yellow);
    editor->clipInfoClient.saveResponse (API_Adaptor::serverUrl ("audioclip/get_audio_info/"),
                                         "{\"thumb_link\": \"" + server.address() + "/thumbs/%2e%2e/%2e%2e/%2e%2e/secret.png\"}");
    editor->refreshUI();
    runFor (200);
    EXPECT_NE (editor->pictureBox.image.getPixelAt (1, 1), juce::Colours::yellow);
}

TEST_F (VaveVidodUITest, LoadingAnImpulseMakesANewUnsavedPresetAndPublishesNothing)
{
    open();
    fx->getPresetMetaData().setProperty ("id", 41, nullptr);
    fx->getPresetMetaData().setProperty ("preset_name", "Jfk Underpass", nullptr);
    const auto before = fx->getPresetMetaData().createCopy();

    // Not an audio file: nothing changes.
    const auto text = platform.root().getChildFile ("notes.txt");
    text.replaceWithText ("x");
    editor->impulseChosen (text);
    EXPECT_TRUE (fx->getPresetMetaData().isEquivalentTo (before));

    // A folder named like one: the preset is reset, no impulse loads.
    const auto folder = platform.root().getChildFile ("fake.wav");
    folder.createDirectory();
    editor->impulseChosen (folder);
    EXPECT_EQ (fx->getPresetMetaData()["preset_name"].toString(), "fake");
    EXPECT_TRUE (fx->convolver.getImpulsePath().isEmpty());

    // An impulse file: loaded, the preset named after it, version 8.28 as the number it is.
    const auto wav = platform.root().getChildFile ("My Hall.wav");
    writeWav (wav, unitImpulse(), 48000.0);
    editor->impulseChosen (wav);
    const auto meta = fx->getPresetMetaData();
    EXPECT_EQ (fx->convolver.getImpulsePath(), wav.getFullPathName());
    EXPECT_EQ (meta["name"].toString(), "My Hall");
    EXPECT_EQ (meta["preset_name"].toString(), "My Hall");
    EXPECT_EQ (meta["product_name"].toString(), "VaveVidod");
    EXPECT_EQ ((double) meta["product_version"], (double) 8.28f);
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_TRUE (fx->isDirty());

    runFor (300);
    EXPECT_EQ (server.count ("/presets/upload_preset/"), 0);
    EXPECT_EQ (server.count ("/audioclip/upload_audio/"), 0);
}

TEST_F (VaveVidodUITest, TheFeedbackAlertShowsOnlyWhileTheMuteIsOnAndTakesNoOtherClick)
{
    open();
    editor->setVisible (true); // so that it finds what a click hits
    const juce::Point<int> toggle (14, 14), middle (460, 230);
    // Opened without a mute, the first click reaches the controls toggle.
    EXPECT_FALSE (editor->feedbackAlert.isVisible());
    EXPECT_EQ (editor->getComponentAt (toggle), &editor->controlsToggle);

    fx->feedbackMuted = true;
    EXPECT_TRUE (waitUntil ([&] { return editor->feedbackAlert.isVisible(); }));
    EXPECT_EQ (editor->getComponentAt (middle), &editor->feedbackAlert);
    const auto image = ui_test::render (*editor);
    ui_test::writePng (image, "vavevidod-feedback");
    editor->feedbackAlert.mouseDown (editor_test::mouseEvent (editor->feedbackAlert, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_FALSE (fx->feedbackMuted.load());
    EXPECT_FALSE (editor->feedbackAlert.isVisible());

    // A mute that ends without a click takes the alert away as well.
    fx->feedbackMuted = true;
    ASSERT_TRUE (waitUntil ([&] { return editor->feedbackAlert.isVisible(); }));
    fx->feedbackMuted = false;
    EXPECT_TRUE (waitUntil ([&] { return ! editor->feedbackAlert.isVisible(); }));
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
    fx->convolver.loadImpulseFromFile (wav);
    EXPECT_TRUE (waitUntil ([&] { return ! hint.isVisible(); }));
}

TEST_F (VaveVidodUITest, PaintsThePictureTheControlsAndTheMissingImpulseNotice)
{
    const auto folder = mediaDirectory.get().getChildFile ("30").getChildFile ("VaveVidod");
    juce::Image picture (juce::Image::RGB, 460, 230, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkslategrey, 0, 0, juce::Colours::sandybrown, 460, 230, false));
        g.fillAll();
    }
    folder.createDirectory();
    {
        juce::FileOutputStream out (folder.getChildFile ("JfkUnderpass.png"));
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    giveAsset (3, "Jfk Underpass");
    open();
    editor->controlsToggle.setToggleState (true, juce::sendNotificationSync);
    editor->browserToggle.setToggleState (true, juce::sendNotificationSync);
    auto image = ui_test::render (*editor);
    ui_test::writePng (image, "vavevidod-controls");
    EXPECT_NE (image.getPixelAt (600, 400), image.getPixelAt (10, 400)); // picture beside the panel

    // An impulse whose file went away once it was loaded.
    const auto wav = platform.root().getChildFile ("gone.wav");
    writeWav (wav, unitImpulse(), 48000.0);
    fx->convolver.loadImpulseFromFile (wav);
    ASSERT_TRUE (waitUntil ([&] { return ! fx->convolver.isLoadPending(); }));
    wav.deleteFile();
    image = ui_test::render (*editor);
    ui_test::writePng (image, "vavevidod-not-loaded");
    EXPECT_FALSE (editor->pictureBox.image.isValid());
}
} // namespace
