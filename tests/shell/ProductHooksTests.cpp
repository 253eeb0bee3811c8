// The product's windows and tools reach the entries and pages that open them.
#include "ChainFixture.h"

#include "effects/space/VaveVidodUI.h"
#include "framework/InternalPlugin.h"
#include "presets/PresetSavePanel.h"
#include "presets/Preset_Scanner.h"
#include "presets/SearchLayout.h"
#include "services/SharedDataHooks.h"
#include "shell/ProductHooks.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/Snapshot.h"
#include "ui/AccountUI.h"
#include "ui/MainMenu.h"
#include "ui/UserBoxes.h"

using namespace chain_test;

TEST_F (ChainTest, TheMenuAndThePagesReachTheirOwners)
{
    // The hooks read below are filled in here, so this has to come first.
    ProductHooks::install();

    auto& menu = MainMenuHooks::get();
    // The account and updates hooks are only checked for being set and are not called, so neither
    // window opens. The content tool hook is called further down.
    EXPECT_TRUE (menu.openAccount && menu.openUpdates && menu.createContentTool);
    EXPECT_TRUE (SharedDataHooks::get().createUpdater);
    ASSERT_TRUE (PresetSavePanel::userBoxMaker());
    EXPECT_NE (PresetSavePanel::userBoxMaker() (data().userData), nullptr);

    std::unique_ptr<InternalPlugin> gain (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (40)));
    ASSERT_NE (gain, nullptr);

    // The account window's latest presets and the impulse reverb's search are the library's
    // search page.
    auto latest = AccountUI::latestPresetsPage() (gain.get());
    EXPECT_NE (dynamic_cast<SearchLayout*> (latest.get()), nullptr);
    auto search = VaveVidodUI::searchPageFactory() (*gain);
    EXPECT_NE (dynamic_cast<SearchLayout*> (search.get()), nullptr);
    // Both pages were made for the effect, so they are released while it still exists.
    latest.reset();
    search.reset();

    // The content tools are the library's scanner, made unstarted for an internal effect only.
    const auto root = platform.root();
    ContentToolRequest request { *gain, 3, root.getChildFile ("report.txt"), root.getChildFile ("exports") };
    auto tool = menu.createContentTool (request);
    ASSERT_NE (dynamic_cast<Preset_Scanner*> (tool.get()), nullptr);
    // Making the tool does not start it; that is left to whoever asked for it, and here it is
    // deleted without having run.
    EXPECT_FALSE (tool->isThreadRunning());
    tool.reset();

    // A processor that is not an internal effect. The hook answers with null for it, so a caller
    // has to check the result.
    juce::AudioProcessorGraph::AudioGraphIOProcessor notAnEffect (juce::AudioProcessorGraph::AudioGraphIOProcessor::audioInputNode);
    ContentToolRequest other { notAnEffect, 0, request.reportFile, request.exportFolder };
    EXPECT_EQ (menu.createContentTool (other), nullptr);

    gain.reset();
    deliver();
}

TEST_F (ChainTest, TheSavePanelShowsTheLoggedInUsersNameAndPicture)
{
    rest_testing::LoopbackServer server;
    // Requests for the user and the picture go to the local server from here on, so this comes
    // before the panel is made.
    platform.setServerAddress (server.address());
    juce::Image face (juce::Image::ARGB, 40, 40, true);
    face.clear (face.getBounds(), juce::Colours::lime);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (face, png);
    // The picture's address is built from the server's own, so the request that follows from this
    // reply arrives at the same server and gets the PNG registered below.
    server.answer ("/registration/get_user_info/",
                   rest_testing::Reply::json ("{\"id\": 7, \"userId\": 7, \"name\": \"Ann\", \"profile_image\": \"" + server.address() + "/pictures/ann.png\"}"));
    server.answer ("/pictures/ann.png", rest_testing::Reply::file (png.getMemoryBlock(), "image/png"));

    auto& user = data().userData;
    user.setProperty ("id", 7, nullptr);
    user.setProperty ("userId", 7, nullptr);
    user.setProperty ("email", "ann@example.com", nullptr);
    user.setProperty ("name", "Ann", nullptr);

    ProductHooks::install();
    std::unique_ptr<InternalPlugin> gain (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (40)));
    ASSERT_NE (gain, nullptr);
    {
        // The panel lives in an inner block, so it is gone before the user data is emptied and the
        // effect it was made for is deleted.
        PresetSavePanel panel (gain.get());
        panel.setBounds (0, 0, 320, 200);
        auto* box = dynamic_cast<UserInfoBox*> (panel.userBox.get());
        ASSERT_NE (box, nullptr);

        // The box shows the user data itself: the user's name, editable, and the user's picture.
        EXPECT_EQ (box->user, user);
        EXPECT_EQ (box->nameEditor.getText(), "Ann");
        EXPECT_TRUE (box->isEditable());
        EXPECT_EQ (box->picture.getUserId(), 7);
        // The picture arrives some time after the box is made, so its centre pixel is polled.
        // Until there is an image, getPixelAt() gives a transparent colour and the wait goes on.
        ASSERT_TRUE (testing_support::waitFor ([&] { return box->picture.picture.getPixelAt (20, 20) == juce::Colours::lime; }, 10000));
        EXPECT_EQ (server.requests().front().field ("user_id"), "7");

        const auto image = testing_support::paintedImage (panel);
        testing_support::writePng (image, "shell", "SavePanelLoggedIn");
        // The picture's bounds are relative to the box, so the box's own position is added to get
        // panel coordinates. With the box at (10, 20) and a 40 by 40 picture at (5, 5), the centre
        // would be (35, 45).
        const auto inPanel = box->picture.getBoundsInParent().translated (box->getX(), box->getY()).getCentre();
        EXPECT_EQ (image.getPixelAt (inPanel.x, inPanel.y), juce::Colours::lime);
    }
    // The user data belongs to the shared data and not to this test, so the login made above is
    // taken out again.
    user.removeAllProperties (nullptr);
    gain.reset();
    deliver();
}
