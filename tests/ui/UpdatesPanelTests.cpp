/*
 * Runs the updates panel against a local test server and a temporary folder tree. The server's
 * answers are set before a panel is built, because the panel asks for the version list by itself.
 * The tests then run the message loop until the list or a file has arrived and call updateRows()
 * to bring the buttons up to date with it. A row's button goes from downloading to installing only
 * when the file on disk passes its checks, and a second click opens it. Other tests cover an empty
 * reply, version comparison and the fitting of long names.
 */
#include "AccountSupport.h"

#include "services/UpdateFiles.h"
#include "services/globals.h"
#include "ui/AutoUpdaterUI.h"
#include "ui/SettingsWindow.h"

using namespace account_test;
using rest_testing::Reply;

namespace
{
class UpdatesPanelTest : public AccountWindowTest
{
protected:
    UpdatesPanelTest()
    {
        // The nearest float to 8.28 is about 8.2799997, and that is what gets stored. The row must
        // still read "8.28" and count as equal to the server's version.
        shared->getProductNode().setProperty ("version", (double) 8.28f, nullptr);
        // The server lists this product as "Other FX", with a space, so the row has to find it
        // under the name without one.
        shared->userData.getOrCreateChildWithName ("OtherFX", nullptr).setProperty ("version", 1.5, nullptr);
    }

    juce::String installerName (const juce::String& base) const { return base + updates::installerExtensions()[0]; }

    // The extra text is pasted in just before the closing brace, so it must begin with its own
    // comma.
    juce::String product (const juce::String& name, const juce::String& version, const juce::String& download,
                          const juce::String& extra = {}) const
    {
        return "{\"product\": \"" + name + "\", \"version\": \"" + version + "\", \"download\": \"" + download + "\"" + extra + "}";
    }

    // Rows follow the order of the server's list, so the index is the product's place in it. The
    // row must already exist.
    juce::TextButton& button (AutoUpdaterUI& panel, int row) { return *panel.actionButtons[row]; }
};
} // namespace

TEST_F (UpdatesPanelTest, RowsDownloadACompleteInstallerOpenItAndRefuseCutOffOrHostileOnes)
{
    juce::MemoryBlock body;
    body.setSize (20000);
    body.fillWith (7);
    // Computed from the same bytes the server sends, so the second row's stated hash and size are
    // true for its file.
    const auto hash = juce::SHA256 (body.getData(), body.getSize()).toHexString();

    server.answer ("/dl/" + installerName ("OtherFX"), Reply::file (body));
    // Sends 5000 of the 20000 bytes, so the transfer ends early.
    server.answer ("/dl/" + installerName ("Cut"), Reply::file (body).truncatedTo (5000));
    server.answer ("/dl/" + installerName ("WrongHash"), Reply::file (body));

    // The order matters, as the rows are used by index below. The fourth address has encoded
    // slashes that decode to "../../Settings/user", a path that climbs out of the download folder.
    const auto list = "[" + product ("Brimvale", "8.28", address ("/dl/" + installerName ("Brimvale"))) + ","
                    + product ("Other FX", "2.0", address ("/dl/" + installerName ("OtherFX")), ", \"size\": 20000, \"sha256\": \"" + hash + "\"") + ","
                    + product ("Cut", "1.0", address ("/dl/" + installerName ("Cut"))) + ","
                    + product ("Hostile", "1.0", address ("/dl/..%2F..%2FSettings%2Fuser")) + ","
                    + product ("WrongHash", "1.0", address ("/dl/" + installerName ("WrongHash")), ", \"sha256\": \"00\"") + "]";
    server.answer ("/updates/get_all_current_versions/", Reply::json (list));

    // A stale copy of this product's installer goes when the row is up to date.
    const auto stale = juce::File (updateDir).getChildFile (installerName ("Brimvale"));
    stale.getParentDirectory().createDirectory();
    stale.replaceWithText ("old");

    AutoUpdaterUI panel;
    EXPECT_EQ (panel.getBounds().getWidth(), 500);
    EXPECT_EQ (panel.getBounds().getHeight(), 550);
    // The loop has not run yet, so the picture shows the panel before its list arrives.
    ui_test::writePng (ui_test::render (panel), "UpdatesPanel_waiting");

    ASSERT_TRUE (runUntil ([&] { return panel.versions.getNumChildren() == 5; }));
    panel.updateRows();
    ASSERT_EQ (panel.actionButtons.size(), 5);

    struct Row
    {
        const char* text;
        bool enabled;
    };
    // Row 0 has equal versions, row 1 has 1.5 installed against 2.0, and the rest are not
    // installed. Row 3 is disabled because its address gives no acceptable file name.
    const Row before[] = { { "Up To Date", false }, { "Get Update", true }, { "Download", true }, { "Download", false }, { "Download", true } };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (button (panel, i).getButtonText(), before[i].text) << i;
        EXPECT_EQ (button (panel, i).isEnabled(), before[i].enabled) << i;
    }
    EXPECT_FALSE (stale.exists());
    EXPECT_EQ (button (panel, 0).getX(), 365);
    EXPECT_EQ (panel.productLinks[0]->getBounds(), juce::Rectangle<int> (20, 34, 113, 20));
    ui_test::writePng (ui_test::render (panel), "UpdatesPanel_rows");

    // The hostile row fetches nothing and writes nothing.
    panel.buttonClicked (&button (panel, 3));

    // A cut-off download never becomes an installer.
    panel.buttonClicked (&button (panel, 2));
    const auto cut = juce::File (updateDir).getChildFile (installerName ("Cut"));
    // Both conditions are needed: the request is counted while the transfer may still be going on,
    // so the count alone could end the wait too early.
    ASSERT_TRUE (runUntil ([&] { return server.count ("/dl/" + installerName ("Cut")) == 1 && ! panel.adaptor.isDownloading ({}); }));
    // Leaves time for a late write, so that the missing file below is not just one that has yet to
    // appear.
    runFor (100);
    panel.updateRows();
    EXPECT_FALSE (cut.exists());
    EXPECT_EQ (button (panel, 2).getButtonText(), "Download");

    // A complete download with the stated size and hash is offered, then opened.
    panel.buttonClicked (&button (panel, 1));
    const auto installer = juce::File (updateDir).getChildFile (installerName ("OtherFX"));
    ASSERT_TRUE (runUntil ([&] { return installer.existsAsFile() && ! panel.adaptor.isDownloading ({}); }));
    panel.updateRows();
    EXPECT_EQ (button (panel, 1).getButtonText(), "Install");
    // Finishing a download opens nothing; that takes another click.
    EXPECT_TRUE (platform.launches().empty());

    // One that does not match its hash is not.
    panel.buttonClicked (&button (panel, 4));
    const auto wrong = juce::File (updateDir).getChildFile (installerName ("WrongHash"));
    // The file does reach the disk here, unlike the cut-off one. The refusal shows in the button,
    // which stays on "Download" because "00" cannot equal a 64-digit hash.
    ASSERT_TRUE (runUntil ([&] { return wrong.existsAsFile() && ! panel.adaptor.isDownloading ({}); }));
    panel.updateRows();
    EXPECT_EQ (button (panel, 4).getButtonText(), "Download");

    panel.buttonClicked (&button (panel, 1));
    const auto launches = platform.launches();
    // Stops here if nothing was launched, since the next lines read the first entry.
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].what, "file");
    EXPECT_EQ (launches[0].target, installer.getFullPathName());
    EXPECT_TRUE (notices().contains ("You may need to quit the DAW to Install"));
    EXPECT_FALSE (panel.isVisible());

    // Looks at every request of the whole test, so a click on the fourth row that reached the
    // server would show up here.
    for (auto& request : server.requests())
        EXPECT_FALSE (request.path.containsIgnoreCase ("settings")) << request.path;
    // Only the two completed files may remain in the download folder, so a partial file left by
    // the cut-off transfer fails this too. Files elsewhere under the root are allowed.
    for (auto& f : platform.root().findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (f.isAChildOf (updateDir) && f != installer && f != wrong) << f.getFullPathName();
}

TEST_F (UpdatesPanelTest, WithoutAListThePanelWaitsAndAsksAgain)
{
    server.answer ("/updates/get_all_current_versions/", Reply::empty());
    AutoUpdaterUI panel;
    // A second request shows that the panel keeps asking after an empty reply.
    ASSERT_TRUE (runUntil ([&] { return server.count ("/updates/get_all_current_versions/") >= 2; }));
    EXPECT_FALSE (panel.versions.isValid());
    EXPECT_TRUE (panel.actionButtons.isEmpty());

    auto* opened = openUpdatesPanel();
    // The panel's direct parent must be the frame; the cast gives null for anything else.
    auto* frame = dynamic_cast<SettingsWindow*> (opened->getParentComponent());
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->getTitle(), "Kestrivane Software Plugins");
    delete frame->getParentComponent();
}

TEST_F (UpdatesPanelTest, VersionsReadAsTheirTextCompareByTheirPartsAndLongNamesWrap)
{
    const auto longName = juce::String ("Kestrivane Harmonic Exciter"), longerName = juce::String ("Kestrivane Harmonic Exciter Deluxe");
    // Stored as text, because a version with three parts does not fit in a number.
    shared->userData.getOrCreateChildWithName ("Dotted", nullptr).setProperty ("version", "1.0.1", nullptr);
    server.answer ("/updates/get_all_current_versions/",
                   Reply::json ("[" + product ("Brimvale", "8.28", address ("/dl/a")) + "," + product ("Dotted", "1.0.3", address ("/dl/b")) + ","
                                + product (longName, "2.1", address ("/dl/c")) + "," + product (longerName, "1.0.10", address ("/dl/d")) + "]"));
    AutoUpdaterUI panel;
    ASSERT_TRUE (runUntil ([&] { return panel.versions.getNumChildren() == 4; }));
    panel.updateRows();

    struct Row
    {
        const char* installed;
        const char* button;
        float fontHeight;
        int lines;
    };
    // 8.28 is stored as a number from a float; "1.0.1" as text, older than the server's 1.0.3
    // (which a float reads as the same 1.0); the long ones never installed. Short names keep
    // the 14 pixel font; a long one takes a smaller font on one line, and one too long for
    // that wraps onto two lines of a font no smaller than 9 pixels that both fit the link's
    // height (the geometry walk checks every line fits its width).
    const Row rows[] = { { "8.28", "Up To Date", 14.0f, 1 }, { "1.0.1", "Get Update", 14.0f, 1 }, { "-", "Download", 0.0f, 1 }, { "-", "Download", 0.0f, 2 } };
    // Both counts are checked before the loop, which indexes the two arrays side by side.
    ASSERT_EQ (panel.actionButtons.size(), 4);
    ASSERT_EQ (panel.productLinks.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto& link = *panel.productLinks[i];
        const auto name = link.getButtonText();
        EXPECT_EQ (panel.installedVersionText (name), rows[i].installed) << name;
        EXPECT_EQ (panel.actionButtons[i]->getButtonText(), rows[i].button) << name;
        EXPECT_EQ (link.getNumLines(), rows[i].lines) << name;
        // A height of 0 in the table means that no exact size is expected, only one below the
        // largest.
        if (rows[i].fontHeight > 0.0f)
            EXPECT_EQ (link.getFont().getHeight(), rows[i].fontHeight) << name;
        else
            EXPECT_LT (link.getFont().getHeight(), ProductLink::largestFontHeight) << name;
        EXPECT_GE (link.getFont().getHeight(), ProductLink::smallestFontHeight) << name;
        // With a link 20 pixels high, as in the first test, two lines can be at most 10 pixels
        // each, which together with the check above leaves 9 to 10.
        EXPECT_LE ((float) link.getNumLines() * link.getFont().getHeight(), (float) link.getHeight()) << name;
    }
    ui_test::writePng (ui_test::render (panel), "UpdatesPanel_versions");
}
