/*
 * Tests the account window and its parts (login form, news list, profile panel) against a loopback
 * server. A test sets canned replies by path, presses buttons by calling their handlers directly,
 * and then pumps the message loop with runUntil(), because replies, pictures and change messages
 * arrive asynchronously. Results are read from the components, the notices, the requests the
 * server recorded and the shared user data. A reply must be set before the step that asks for it.
 */
#include "AccountSupport.h"

#include "services/DownloadFiles.h"
#include "services/globals.h"
#include "support/RefusedArchives.h"
#include "ui/AccountUI.h"
#include "ui/DisplayWindow.h"
#include "ui/NewsList.h"
#include "ui/SettingsWindow.h"
#include "ui/UserProfileLayout.h"

using namespace account_test;
using rest_testing::Reply;

namespace
{
const juce::String typedPassword = "Tr0ub4dor-&-3";

void type (juce::Label& field, const juce::String& text)
{
    // The synchronous notification runs the label's listeners before setText returns, as a
    // finished edit by the user would, so the masking and placeholder checks can follow at once.
    field.setText (text, juce::sendNotificationSync);
}

/** Texts of the notices shown inside a component. */
juce::StringArray boxMessages (juce::Component& parent)
{
    juce::StringArray texts;
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<DisplayWindow*> (child))
            texts.add (box->text);
    return texts;
}
} // namespace

TEST_F (AccountWindowTest, LoggedOutTheWindowShowsOnlyTheFormAndALoginSwitchesItAtOnce)
{
    server.answer ("/customer/login/", Reply::json (R"({"error_message": "Wrong password"})"));
    server.answer ("/marketing/get_news/", Reply::json ("[]"));

    AccountUI window;
    ChangeCounter changes;
    window.loginLayout.addChangeListener (&changes);
    window.setSize (800, 600);

    EXPECT_EQ (window.getBounds().getWidth(), 640);
    EXPECT_EQ (window.getBounds().getHeight(), 422);
    EXPECT_TRUE (window.loginLayout.isVisible());
    EXPECT_EQ (window.loginLayout.getBounds(), juce::Rectangle<int> (20, 140, 200, 262)) << "inside the window, 20 px above its bottom";
    EXPECT_FALSE (window.sectionSelector.isVisible());
    EXPECT_FALSE (window.viewport.isVisible());
    ui_test::writePng (ui_test::render (window), "AccountWindow_loggedOut");

    auto& form = window.loginLayout;
    // With no e-mail stored the form opens in sign-up mode, so the login tab comes first.
    form.buttonClicked (&form.loginTab);
    type (form.userNameLabel, "ann");
    type (form.passwordLabel, typedPassword);
    EXPECT_TRUE (StyleSheet::isPasswordLabel (form.passwordLabel));

    // Refused: the server's words, no change message, and the password is gone.
    form.buttonClicked (&form.submitButton);
    runUntil ([&] { return notices().contains ("Wrong password"); });
    // Change messages are delivered through the message loop, so a wrong one could still be on its
    // way when the notice appears; another 100 ms of pumping gives it time to arrive before the
    // count is checked.
    runFor (100);
    EXPECT_TRUE (notices().contains ("Wrong password"));
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (form.showsPlaceholder (form.passwordLabel));
    EXPECT_EQ (form.passwordLabel.getText(), "password");
    EXPECT_TRUE (window.loginLayout.isVisible());

    server.answer ("/customer/login/", Reply::json (R"({"id": 7, "email": "ann@example.com", "name": "Ann"})"));
    server.answer ("/registration/get_user_info/", Reply::json (R"({"userId": 7, "id": 7, "email": "ann@example.com", "name": "Ann"})"));
    type (form.passwordLabel, typedPassword);
    form.buttonClicked (&form.submitButton);

    ASSERT_TRUE (runUntil ([&] { return window.sectionSelector.isVisible(); }));
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (notices().contains ("Success!!"));
    EXPECT_FALSE (window.loginLayout.isVisible());
    EXPECT_TRUE (window.viewport.isVisible());
    // The viewport keeps 10 px to the right and lower edges: 250 + 380 = 630 of 640, and 40 + 372
    // = 412 of 422.
    EXPECT_EQ (window.viewport.getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_EQ (window.viewport.getViewedComponent(), window.pages[0]);
    EXPECT_FALSE (shared->userData.hasProperty ("password"));
    // The login brings in a new user record; the theme kept on the product node must outlast it.
    EXPECT_EQ (shared->getProductNode()["UISeedColor"].toString(), "ff336699");

    // The sections: "MY ACCOUNT" puts the profile into the view.
    window.sectionSelector.mouseDown (editor_test::click (window.sectionSelector, { 30.0f, 130.0f + 20.0f }));
    ASSERT_TRUE (runUntil ([&] { return window.viewport.getViewedComponent() == window.pages[1]; }));
    // The page takes the viewport's full width and is 10 px taller than its 372, so it has to be
    // scrolled.
    EXPECT_EQ (window.pages[1]->getBounds(), juce::Rectangle<int> (0, 0, 380, 382));
    ui_test::writePng (ui_test::render (window), "AccountWindow_profile");

    // `changes` was declared after the window and is destroyed first, so it must be unregistered
    // here; otherwise the broadcaster would be left with a pointer to a dead listener.
    window.loginLayout.removeChangeListener (&changes);
}

TEST_F (AccountWindowTest, TheFormShowsPlaceholdersInItalicsAndMasksEveryTypedPassword)
{
    LoginLayout form;
    form.setSize (200, 322);

    // No e-mail known: sign-up mode with every placeholder.
    EXPECT_TRUE (form.isSignUpMode());
    EXPECT_EQ (form.submitButton.getButtonText(), "Register");
    const std::pair<juce::Label*, const char*> placeholders[] = {
        { &form.emailLabel, "email" }, { &form.userNameLabel, "username" }, { &form.passwordLabel, "password" }, { &form.confirmLabel, "password (confirm)" }
    };
    for (auto& [field, text] : placeholders)
    {
        EXPECT_EQ (field->getText(), text);
        EXPECT_TRUE (form.showsPlaceholder (*field)) << text;
        EXPECT_TRUE (field->getFont().isItalic()) << text;
        EXPECT_FALSE (StyleSheet::isPasswordLabel (*field)) << text; // a placeholder reads in clear
    }

    // Whatever the user types into a password field is masked and plain, "password" too.
    for (auto text : { "hunter2", "mypassword1", "password" })
    {
        // The third text equals the placeholder's wording: the form has to know whether a field
        // was typed in, as comparing the text would show this password in clear.
        type (form.passwordLabel, text);
        EXPECT_TRUE (StyleSheet::isPasswordLabel (form.passwordLabel)) << text;
        EXPECT_FALSE (form.passwordLabel.getFont().isItalic()) << text;
    }
    auto picture = ui_test::render (form);
    ui_test::writePng (picture, "LoginForm_signUp");

    // Emptying a field brings its placeholder back.
    type (form.userNameLabel, "");
    // The text that comes back is "username or email", not the "username" shown when the form was
    // new.
    EXPECT_EQ (form.userNameLabel.getText(), "username or email");
    type (form.passwordLabel, "");
    EXPECT_TRUE (form.showsPlaceholder (form.passwordLabel));

    // The local checks stop the sign-up before anything is sent.
    type (form.emailLabel, "ann@example.com");
    type (form.userNameLabel, "ann.k");
    form.buttonClicked (&form.submitButton);
    // The dot makes the name invalid; ann_k passes in the next test. The message appears as a box
    // inside the form, and the request count of 0 shows that the check ran before any sending.
    EXPECT_TRUE (boxMessages (form).contains ("User Name Invalid"));
    EXPECT_EQ (server.count(), 0);

    // The login tab hides the sign-up rows.
    form.buttonClicked (&form.loginTab);
    EXPECT_FALSE (form.emailLabel.isVisible());
    EXPECT_FALSE (form.confirmLabel.isVisible());
    EXPECT_EQ (form.submitButton.getButtonText(), "Login");
}

TEST_F (AccountWindowTest, ASignUpWithoutTheNewAccountInTheReplyIsAFailure)
{
    LoginLayout form;
    ChangeCounter changes;
    form.addChangeListener (&changes);

    type (form.emailLabel, "ann@example.com");
    type (form.userNameLabel, "ann_k");
    type (form.passwordLabel, typedPassword);
    type (form.confirmLabel, typedPassword);

    // A reply without a body names no account, so the form reports a network error even though the
    // request itself was answered.
    server.answer ("/customer/register/", Reply::empty());
    form.buttonClicked (&form.submitButton);
    runUntil ([&] { return notices().contains ("Network Error"); });
    runFor (100);
    EXPECT_TRUE (notices().contains ("Network Error"));
    EXPECT_FALSE (notices().contains ("Success!!"));
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (form.showsPlaceholder (form.passwordLabel));
    EXPECT_TRUE (form.showsPlaceholder (form.confirmLabel));

    server.answer ("/customer/register/", Reply::json (R"({"id": 9, "email": "ann@example.com"})"));
    // Both password fields were emptied by the failure; the e-mail and name typed at the start go
    // into the second request as they are.
    type (form.passwordLabel, typedPassword);
    type (form.confirmLabel, typedPassword);
    form.buttonClicked (&form.submitButton);
    ASSERT_TRUE (runUntil ([&] { return changes.count == 1; }));
    // The id comes from the reply. The password travels to the server in the request but is not
    // kept in the user data.
    EXPECT_EQ (shared->getUserId(), 9);
    EXPECT_FALSE (shared->userData.hasProperty ("password"));

    const auto sent = lastRequestTo ("/customer/register/");
    EXPECT_EQ (sent.field ("password"), typedPassword);
    EXPECT_EQ (sent.field ("user_name"), "ann_k");
    form.removeChangeListener (&changes);
}

TEST_F (AccountWindowTest, NewsCardsOpenOnlyHttpsLinksAndInstallOnlyPresetsFromAPackage)
{
    juce::MemoryOutputStream zipBytes;
    {
        juce::ZipFile::Builder builder;
        // Each entry's content is its own name, copied by the stream, so a stray file can later be
        // recognised by its text. The builder takes ownership of the streams. The four names are a
        // preset in an effect folder, a path that climbs out of the target folder, and two files
        // that are not presets.
        for (auto name : { "Flanger/From News.fx", "../../Settings/user", "plugins.xml", "run.sh" })
            builder.addEntry (new juce::MemoryInputStream (name, strlen (name), true), 0, name, juce::Time::getCurrentTime());
        builder.writeToStream (zipBytes, nullptr);
    }
    server.answer ("/packs/news-pack.zip", Reply::file (zipBytes.getMemoryBlock(), "application/zip"));
    server.answer ("/pictures/news.png", Reply::file (pngOf (juce::Colours::orange), "image/png"));

    // Five cards in a fixed order, referred to by index below: an https link, a file link, a plain
    // http link, a package to install and a card without an action.
    const juce::String items = "[{\"headline\": \"New pack\", \"body\": \"Forty presets\", \"action\": \"Read\", "
                               "\"action_url\": \"https://kestrivane.example/blog\", \"news_image\": \""
                             + address ("/pictures/news.png")
                             + "\"},"
                               "{\"headline\": \"Hostile\", \"body\": \"b\", \"action\": \"Open\", \"action_url\": \"file:///etc/passwd\"},"
                               "{\"headline\": \"Plain http\", \"body\": \"b\", \"action\": \"Open\", \"action_url\": \"http://kestrivane.example/\"},"
                               "{\"headline\": \"Presets\", \"body\": \"b\", \"action\": \"Install\", \"action_url\": \""
                             + address ("/packs/news-pack.zip")
                             + "\"},"
                               "{\"headline\": \"No action\", \"body\": \"b\"}]";
    server.answer ("/marketing/get_news/", Reply::json (items));

    NewsList list;
    list.setSize (380, 382);
    ASSERT_TRUE (runUntil ([&] { return list.items.size() == 5; }));

    EXPECT_EQ (list.items[0]->getBounds(), juce::Rectangle<int> (2, 2, 366, 150));
    EXPECT_EQ (list.items[1]->getBounds().getY(), 154);
    EXPECT_EQ (list.getHeight(), list.items.getLast()->getBottom() + 4);
    ASSERT_TRUE (runUntil ([&] { return list.items[0]->image.image.isValid(); }));

    auto picture = ui_test::render (list);
    ui_test::writePng (picture, "NewsList");
    EXPECT_TRUE (list.items[0]->actionButton.isVisible());
    EXPECT_FALSE (list.items[4]->actionButton.isVisible());

    for (int i : { 0, 1, 2 })
        list.items[i]->buttonClicked (&list.items[i]->actionButton);

    // Of the three clicks only the https link reaches the platform; the file and http links launch
    // nothing.
    const auto launches = platform.launches();
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].what, "url");
    EXPECT_EQ (launches[0].target, "https://kestrivane.example/blog");

    // The click only starts the download; the notice marks the end of the installation, so the
    // files are checked after it.
    list.items[3]->buttonClicked (&list.items[3]->actionButton);
    ASSERT_TRUE (runUntil ([&] { return notices().contains ("New Presets Installed"); }));
    EXPECT_TRUE (presetDir.getChildFile ("Flanger/From News.fx").existsAsFile());
    EXPECT_FALSE (presetDir.getChildFile ("plugins.xml").exists());
    EXPECT_FALSE (presetDir.getChildFile ("run.sh").exists());
    // A settings file of that name may exist for other reasons, so the check fails only if it
    // holds the text of the archive's entry.
    EXPECT_FALSE (juce::File (settingsDir).getChildFile ("user").existsAsFile()
                  && juce::File (settingsDir).getChildFile ("user").loadFileAsString().contains ("Settings/user"));
    EXPECT_FALSE (getLocalFileForDownload (juce::URL (address ("/packs/news-pack.zip"))).exists());
}

// A package the unpacker refuses installs nothing, and the notice says why.
TEST_F (AccountWindowTest, ARefusedNewsPackageInstallsNothingAndTheNoticeSaysWhy)
{
    const auto pack = archive_testing::zipWith ({ { "Flanger/From News.fx", juce::MemoryBlock ("<preset/>", 9) } });
    // Lengths are given without the terminating zero: "garbage bytes" is 13 characters. 0x7fffffff
    // is 2,147,483,647, just under four times the 536,870,912 bytes of 512 MB, while the preset in
    // the pack is really 9 bytes long.
    const struct
    {
        const char* what;
        juce::MemoryBlock body;
        const char* notice;
    } cases[] = {
        { "not an archive", juce::MemoryBlock ("garbage bytes", 13), "Install Failed: it is not an archive, or it is empty" },
        { "too large", archive_testing::withClaimedSize (pack, 0x7fffffff), "Install Failed: it unpacks to more than 512 MB" },
    };

    juce::StringArray items;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        // Each case has a path of its own, refused0.zip and refused1.zip, so a download left by
        // one case cannot pass for the other's.
        const auto path = "/packs/refused" + juce::String ((int) i) + ".zip";
        server.answer (path, Reply::file (cases[i].body, "application/zip"));
        items.add ("{\"headline\": \"Presets\", \"body\": \"b\", \"action\": \"Install\", \"action_url\": \"" + address (path) + "\"}");
    }
    server.answer ("/marketing/get_news/", Reply::json ("[" + items.joinIntoString (",") + "]"));

    NewsList list;
    list.setSize (380, 382);
    ASSERT_TRUE (runUntil ([&] { return list.items.size() == (int) std::size (cases); }));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        list.items[(int) i]->buttonClicked (&list.items[(int) i]->actionButton);
        ASSERT_TRUE (runUntil ([&] { return notices().contains (cases[i].notice); })) << notices().joinIntoString (" | ");
        EXPECT_FALSE (presetDir.getChildFile ("Flanger/From News.fx").exists());
        EXPECT_FALSE (getLocalFileForDownload (juce::URL (address ("/packs/refused" + juce::String ((int) i) + ".zip"))).exists());
    }
    EXPECT_FALSE (notices().contains ("New Presets Installed"));
}

TEST_F (AccountWindowTest, TheProfilePanelShowsTheRecordSavesEditsAndLogsOutOnlyTheAccount)
{
    // The panel shows the record of the logged-in user, so the login comes before it is built.
    logInAs (7, "ann@example.com");
    server.answer ("/registration/get_user_info/",
                   Reply::json ("{\"id\": 7, \"userId\": 7, \"name\": \"Ann\", \"headline\": \"Hi there\", \"profile_image\": \""
                                + address ("/pictures/ann.png") + "\"}"));
    server.answer ("/pictures/ann.png", Reply::file (pngOf (juce::Colours::lime), "image/png"));
    server.answer ("/registration/set_user_info/", Reply::json ("{}"));

    UserProfileLayout panel;
    ChangeCounter changes;
    panel.addChangeListener (&changes);
    panel.setSize (380, 120);
    EXPECT_EQ (panel.getHeight(), 200);
    panel.setSize (380, 382);

    EXPECT_EQ (panel.picture.getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
    EXPECT_EQ (panel.loginButton.getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    EXPECT_EQ (panel.nameEditor.getBounds(), juce::Rectangle<int> (205, 22, 155, 16));
    EXPECT_EQ (panel.loginButton.getButtonText(), "Logout");

    ASSERT_TRUE (runUntil ([&] { return panel.nameEditor.getText() == "Ann"; }));
    EXPECT_EQ (panel.headlineEditor.getText(), "Hi there");
    ASSERT_TRUE (runUntil ([&] { return panel.picture.picture.getPixelAt (20, 20) == juce::Colours::lime; }));
    ui_test::writePng (ui_test::render (panel), "ProfilePanel");

    panel.nameEditor.setText ("Annie", true);
    // Leaving the field is what saves the edit; the handler is called directly, with no real
    // change of focus. The request is looked up without pumping messages, so it has to have
    // reached the server when the handler returns.
    panel.textEditorFocusLost (panel.nameEditor);
    EXPECT_EQ (shared->userData["name"].toString(), "Annie");
    const auto sent = lastRequestTo ("/registration/set_user_info/");
    // Only the edited field is sent along with the user's e-mail; the headline is left out.
    EXPECT_EQ (sent.fieldNames(), juce::StringArray ({ "user_email", "name" }));
    EXPECT_EQ (sent.field ("name"), "Annie");

    panel.buttonClicked (&panel.loginButton);
    ASSERT_TRUE (runUntil ([&] { return changes.count == 1; }));
    // -1 is the id when nobody is logged in. Logging out removes the account's data but leaves the
    // theme on the product node.
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (shared->userData.hasProperty ("email"));
    EXPECT_EQ (shared->getProductNode()["UISeedColor"].toString(), "ff336699");
    EXPECT_EQ (panel.loginButton.getButtonText(), "Login");
    EXPECT_FALSE (panel.nameEditor.isEnabled());

    // Logged out, an edit is neither kept nor sent.
    const auto requestsBefore = server.count ("/registration/set_user_info/");
    panel.textEditorFocusLost (panel.nameEditor);
    EXPECT_EQ (server.count ("/registration/set_user_info/"), requestsBefore);
    panel.removeChangeListener (&changes);
}

TEST_F (AccountWindowTest, TheWindowOpensInAFloatingPanel)
{
    server.answer ("/marketing/get_news/", Reply::json ("[]"));
    // openAccountWindow() returns the content component; the panel is its parent and the screen
    // the panel's parent, so the test walks up to find what it must delete.
    auto* window = openAccountWindow();
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<SettingsWindow*> (window->getParentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getTitle(), "My Account");
    delete panel->getParentComponent(); // the screen, with the panel and the window
}
