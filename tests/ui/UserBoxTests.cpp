/*
 * Drives the user picture box and the user details box against a scripted server and checks what
 * they show, save and send. Each test logs in as user 7 before it builds a box, because a box
 * without a record of its own takes the logged-in user's id. Replies arrive asynchronously, so a
 * test scripts the server, triggers the box, and runs the message loop with runUntil or runFor
 * before it looks at pixels, notices and recorded requests.
 */
#include "AccountSupport.h"

#include "services/globals.h"
#include "ui/UserBoxes.h"

using namespace account_test;
using rest_testing::Reply;

namespace
{
// The old file is deleted first because a FileOutputStream opens an existing file at its end: a
// new PNG would land behind the old bytes. The stream closes on return, so callers can read the
// file straight away.
juce::File writeImage (const juce::File& file, const juce::Image& image)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
} // namespace

TEST_F (AccountWindowTest, AChosenPictureIsCroppedScaledSavedAndUploaded)
{
    logInAs (7, "ann@example.com");
    server.answer ("/registration/upload_profile_image/", Reply::json (R"({"profile_image": "https://cdn.example/p.jpeg"})"));

    // 300 x 200: red on the left 50 pixels, green in the middle square, blue on the right.
    juce::Image chosen (juce::Image::ARGB, 300, 200, true);
    chosen.clear ({ 0, 0, 50, 200 }, juce::Colours::red);
    chosen.clear ({ 50, 0, 200, 200 }, juce::Colours::lime);
    chosen.clear ({ 250, 0, 50, 200 }, juce::Colours::blue);
    const auto file = writeImage (platform.root().getChildFile ("chosen.png"), chosen);

    UserImageBox box;
    box.setSize (80, 80);
    ASSERT_EQ (box.getUserId(), 7);

    // The file has to be in place before the click, since the click is what asks for a choice.
    platform.chosenFile = file;
    box.mouseDown (editor_test::click (box, { 10.0f, 10.0f }));
    ASSERT_TRUE (runUntil ([&] { return notices().contains ("Profile Updated"); }));

    // The centre square of a 300 x 200 picture is 200 wide and starts at (300 - 200) / 2 = 50, so
    // both side strips fall away before it is scaled to the box's 80 x 80.
    EXPECT_EQ (box.picture.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    // Columns 1 and 78 sit at the edges, where a missing crop would show: 50 of 300 pixels
    // squeezed into 80 would leave about 13 columns of red on the left.
    for (auto x : { 1, 40, 78 })
        EXPECT_TRUE (ui_test::coloursClose (box.picture.getPixelAt (x, 40), juce::Colours::lime, 30)) << x;
    EXPECT_TRUE (UserImageBox::savedPictureFile().existsAsFile());

    const auto upload = lastRequestTo ("/registration/upload_profile_image/");
    EXPECT_EQ (upload.field ("user_email"), "ann@example.com");
    ASSERT_EQ (upload.files.size(), 1u);
    EXPECT_EQ (upload.files[0].contentType, "image/jpeg");

    // A failed upload says so, and keeps the picture.
    server.answer ("/registration/upload_profile_image/", Reply::empty());
    // The first upload's "Profile Updated" must be gone, or the check for its absence below would
    // fail on the old notice.
    platform.clearMessages();
    // True means the picture was accepted, not that its upload succeeded.
    EXPECT_TRUE (box.takeChosenPicture (file));
    runUntil ([&] { return notices().contains ("connection error"); });
    // Gives a wrongly sent success notice time to turn up before its absence is checked.
    runFor (50);
    EXPECT_TRUE (notices().contains ("connection error"));
    EXPECT_FALSE (notices().contains ("Profile Updated"));

    // A file no format claims changes nothing.
    auto text = platform.root().getChildFile ("notes.txt");
    text.replaceWithText ("x");
    EXPECT_FALSE (box.takeChosenPicture (text));
}

// A damaged picture, saved earlier or chosen now, leaves the placeholder: nothing is shown,
// saved or uploaded for it.
TEST_F (AccountWindowTest, ADamagedPictureLeavesThePlaceholderAndIsNeitherSavedNorUploaded)
{
    logInAs (7, "ann@example.com");
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 300, 200, true), png);
    auto damaged = png.getMemoryBlock();
    // The first half still holds the PNG signature, so the format claims the file and the failure
    // comes while decoding. That is a different path from notes.txt above, which no format claims.
    damaged.setSize (damaged.getSize() / 2); // its image data cut short

    const auto saved = UserImageBox::savedPictureFile();
    saved.getParentDirectory().createDirectory();
    ASSERT_TRUE (saved.replaceWithData (damaged.getData(), damaged.getSize()));
    UserImageBox box;
    box.loadSavedImage();
    // 200 x 200 in dark grey is the placeholder.
    EXPECT_EQ (box.picture.getBounds(), juce::Rectangle<int> (0, 0, 200, 200));
    EXPECT_EQ (box.picture.getPixelAt (100, 100), juce::Colours::darkgrey);

    const auto chosen = platform.root().getChildFile ("chosen.png");
    ASSERT_TRUE (chosen.replaceWithData (damaged.getData(), damaged.getSize()));
    EXPECT_FALSE (box.takeChosenPicture (chosen));
    EXPECT_EQ (box.picture.getPixelAt (100, 100), juce::Colours::darkgrey);
    juce::MemoryBlock stillSaved;
    ASSERT_TRUE (saved.loadFileAsData (stillSaved));
    // The saved file still holds the same damaged bytes, so the refused choice neither replaced
    // nor deleted it.
    EXPECT_EQ (stillSaved, damaged);
    EXPECT_EQ (server.count ("/registration/upload_profile_image/"), 0);

    // A sound picture then loads.
    writeImage (saved, juce::Image (juce::Image::ARGB, 40, 40, true));
    box.loadSavedImage();
    EXPECT_EQ (box.picture.getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
}

TEST_F (AccountWindowTest, AnotherUsersPictureOpensNoChooserAndOnlyItsOwnRecordsPictureShows)
{
    logInAs (7, "ann@example.com");
    // User 8 is given Bob's picture and other ids Cat's. Cat's reply is held back by 600 so that
    // it comes in after the box has moved on to Bob; requests not listed get a 404.
    server.setHandler ([this] (const rest_testing::RecordedRequest& r) {
        if (r.path == "/registration/get_user_info/")
        {
            const auto id = r.field ("user_id");
            return Reply::json ("{\"id\": " + id + ", \"profile_image\": \"" + address (id == "8" ? "/pictures/bob.png" : "/pictures/cat.png")
                                + "\"}");
        }
        if (r.path == "/pictures/bob.png")
            return Reply::file (pngOf (juce::Colours::blue), "image/png");
        if (r.path == "/pictures/cat.png")
            return Reply::file (pngOf (juce::Colours::red), "image/png").slowBy (600);
        if (r.path == "/registration/set_user_info/")
            return Reply::json ("{}");
        return Reply::error (404);
    });

    UserInfoBox info;
    info.setSize (300, 80);
    info.setUser (juce::ValueTree ("user").setProperty ("id", 9, nullptr).setProperty ("name", "Cat", nullptr));
    // Cat's request has to be under way before the user changes, otherwise there would be no late
    // reply to ignore.
    ASSERT_TRUE (runUntil ([&] { return server.count ("/pictures/cat.png") == 1; }));
    info.setUser (juce::ValueTree ("user")
                      .setProperty ("id", 8, nullptr)
                      .setProperty ("label_name", "Bob B.", nullptr)
                      .setProperty ("name", "bob", nullptr));

    ASSERT_TRUE (runUntil ([&] { return info.picture.picture.getPixelAt (20, 20) == juce::Colours::blue; }));
    runFor (900); // the earlier user's picture arrives late and is not shown
    EXPECT_EQ (info.picture.picture.getPixelAt (20, 20), juce::Colours::blue);
    EXPECT_EQ (server.count ("/pictures/cat.png"), 1); // fetched once, though every change message looks again
    EXPECT_EQ (server.count ("/pictures/bob.png"), 1);
    // The record has both names, and label_name wins over name.
    EXPECT_EQ (info.nameEditor.getText(), "Bob B.");
    EXPECT_FALSE (info.isEditable());
    EXPECT_FALSE (info.nameEditor.isEnabled());
    EXPECT_FALSE (info.headlineEditor.isVisible());
    EXPECT_EQ (info.picture.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    // The picture is a square of the box's height, 80. The editor keeps 4 pixels around it: x = 80
    // + 4, width 300 - 84 - 4 = 212, height 80 - 8 = 72.
    EXPECT_EQ (info.nameEditor.getBounds(), juce::Rectangle<int> (84, 4, 212, 72));
    ui_test::writePng (ui_test::render (info), "UserInfoBox_other");

    platform.chosenFile = platform.root().getChildFile ("never.png");
    info.picture.mouseDown (editor_test::click (info.picture, { 10.0f, 10.0f }));
    runFor (50);
    EXPECT_EQ (server.count ("/registration/upload_profile_image/"), 0);

    // The logged-in user's own record is editable, and an edit is sent.
    info.setUser (shared->userData);
    EXPECT_TRUE (info.isEditable());
    EXPECT_TRUE (info.headlineEditor.isVisible());
    // Passing false sends no change message, so the edit is committed by the focus loss on the
    // next line.
    info.headlineEditor.setText ("Making noise", false);
    info.textEditorFocusLost (info.headlineEditor);
    EXPECT_EQ (shared->userData["headline"].toString(), "Making noise");
    EXPECT_EQ (lastRequestTo ("/registration/set_user_info/").field ("headline"), "Making noise");
}
