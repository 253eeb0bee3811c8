// The browser's search page, the browser itself and the save panel, against a loopback market.
#include "LibraryFixture.h"
#include "presets/PresetBrowserLayout.h"
#include "presets/PresetPanels.h"
#include "presets/PresetSavePanel.h"
#include "presets/PresetSharing.h"
#include "services/DownloadFiles.h"
#include "support/Snapshot.h"
#include "ui/AP_Layout.h"
#include "ui/DisplayWindow.h"
#include "ui/SettingsWindow.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <set>

using namespace presets_test;
using rest_testing::RecordedRequest;
using rest_testing::Reply;

namespace
{
// A row without the property counts as false, so local and market rows can be counted in one mixed
// table by the flag each kind carries.
int rowsWith (const juce::ValueTree& rows, const char* key)
{
    int n = 0;
    for (const auto& row : rows)
        n += (bool) row.getProperty (key, false) ? 1 : 0;
    return n;
}

// Gives an invalid tree when no row has the name, which callers test with isValid. A valid result
// shares its data with the table's row, so a test that keeps it sees later changes.
juce::ValueTree rowNamed (const juce::ValueTree& rows, const juce::String& name)
{
    return rows.getChildWithProperty ("name", name);
}

/** An effect that records what its asset upload was told. */
struct AssetEffect : public PresetEffect
{
    void uploadAssets (bool admin) override { assetUploads.push_back (admin); }
    std::vector<bool> assetUploads;
};

// Gives null when no Screen is on the desktop. With several open, the one last in the desktop's
// list is found first.
Screen* openScreen()
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* s = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
            return s;
    return nullptr;
}

struct BrowserTest : public LibraryTest
{
    // A failed ASSERT leaves a test before its own delete, so windows still open are closed here.
    // Deleting a Screen takes it off the desktop, which ends the loop. This runs before the base
    // class destroys the effect that the windows were opened for.
    ~BrowserTest() override
    {
        while (auto* s = openScreen())
            delete s;
    }

    /** Market pages: two pages of two presets each for a plain search, one pack. */
    void serveMarket()
    {
        // Replies depend on the path alone, except for the preset search, which also looks at the
        // pack and the page. Other paths get a 404, which is enough for tests that check only what
        // was sent.
        server.setHandler ([] (const RecordedRequest& r) {
            if (r.path == "/presets/get_presets/")
            {
                // A pack's request carries a page number too, so the pack has to be tested before
                // the plain search.
                if (fieldOf (r, "pack_id") == "3")
                    return Reply::json (R"({"pagination": {"page": 1, "pages": 1}, "presets": [{"id": 30, "name": "In Pack", "price": 0}]})");
                // The page number is pasted into the ids and names: page 1 gives 11 "Market 1a"
                // and 12 "Market 1b", page 2 gives 21 and 22. The "a" preset is priced and not
                // owned, the "b" preset is free. The page count stays 2, which tells the client
                // when to stop.
                const auto page = fieldOf (r, "page");
                return Reply::json ("{\"pagination\": {\"page\": " + page + ", \"pages\": 2}, \"presets\": ["
                                    "{\"id\": " + page + "1, \"name\": \"Market " + page + "a\", \"price\": 4.99, \"owned\": false},"
                                    "{\"id\": " + page + "2, \"name\": \"Market " + page + "b\", \"price\": 0}]}");
            }
            if (r.path == "/presets/list_packs/")
                return Reply::json (R"({"packs": [{"id": 3, "name": "Moods"}]})");
            if (r.path == "/presets/purchase/")
                return Reply::json (R"({"balance": 20})");
            if (r.path == "/presets/get_preset/")
                return Reply::json (R"({"preset": {"id": 11, "name": "Market 1a", "price": 4.99, "owned": true}})");
            if (r.path == "/presets/upload_preset/")
                return Reply::json (R"({"preset": {"id": 77, "name": "Shared One"}})");
            if (r.path == "/presets/delete/" || r.path == "/presets/add_preset_to_pack/")
                return Reply::json (R"({"done": 1})");
            return Reply::error (404);
        });
    }
};
} // namespace

// The preset goes the whole way round: saved by the panel, found by a search page, then picked and
// loaded in a browser that belongs to another effect. That effect was never given these values, so
// they can reach it only through the saved file.
TEST_F (BrowserTest, APresetSavedFromThePanelIsFoundAndLoadsIntoAFreshEffect)
{
    effect.setValue (0, 7.0f);
    effect.setValue (1, 2.5f);
    effect.colour = "red";

    PresetSavePanel panel (&effect);
    panel.nameEditor.setText ("Night Drive");
    panel.packBox.setText ("Moods", juce::dontSendNotification);
    ASSERT_TRUE (panel.save());
    EXPECT_TRUE (PresetFile::effectFolder ("Preset Test").getChildFile ("Moods/Night Drive.fx").existsAsFile());

    SearchLayout page (&effect);
    page.searchBox.setText ("night", juce::sendNotificationSync);
    ASSERT_TRUE (waitFor ([&] { return rowNamed (page.getResults(), "Night Drive").isValid(); }));
    // One local row, not merely at least one: the saved preset must not be listed twice.
    EXPECT_EQ (rowsWith (page.getResults(), "local"), 1);

    EffectInstance<PresetEffect> fresh;
    PresetBrowserLayout browser (&fresh);
    ASSERT_TRUE (waitFor ([&] { return rowNamed (browser.search.getResults(), "Night Drive").isValid(); }));
    browser.showDetails (rowNamed (browser.search.getResults(), "Night Drive"));
    // A local preset has no price to pay, so the button is enabled as soon as its details are
    // shown.
    EXPECT_TRUE (browser.loadButton.isEnabled());
    ASSERT_TRUE (browser.loadSelected());
    // loadSelected returns before the load is known to be complete, so the name is awaited first
    // and then the load itself, before the values are read.
    ASSERT_TRUE (waitFor ([&] { return fresh.getCurrentPresetName() == "Night Drive"; }));
    ASSERT_TRUE (waitForLoad (fresh));

    EXPECT_EQ (fresh.value (0), 7.0f);
    EXPECT_EQ (fresh.value (1), 2.5f);
    EXPECT_EQ (fresh.colour.toString(), "red");
}

TEST_F (BrowserTest, TheSearchTextFiltersTheLocalPresets)
{
    savePreset (effect, "Warm Pad", "Factory");
    savePreset (effect, "Cold Lead", "Factory");
    savePreset (effect, "Warmer", "Bass");

    // The names are listed in sorted order, to match the sort below. "BASS" finds "Warmer" by its
    // pack and in spite of the letter case, as no preset has that word in its name.
    const std::vector<std::pair<const char*, juce::StringArray>> cases {
        { "warm", { "Warm Pad", "Warmer" } },
        { "BASS", { "Warmer" } },
        { "search", { "Cold Lead", "Warm Pad", "Warmer" } }, // the placeholder clears the search
        { "nothing like it", {} },
    };

    SearchLayout page (&effect);
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        // The text box notifies its listeners only when the text really changes. Going through
        // "x-warm" to reach "warm" makes sure that the second call starts a search, whatever the
        // box held before.
        page.searchBox.setText ("x-" + juce::String (text), juce::sendNotificationSync); // a search that differs
        page.searchBox.setText (text, juce::sendNotificationSync);
        ASSERT_TRUE (waitFor ([&] { return ! page.isSearchingLocally(); }));
        // Messages are run for a moment after the search ends, so that results still on their way
        // to the table arrive before the rows are read.
        testing_support::pumpMessages (30);

        juce::StringArray found;
        for (const auto& row : page.getResults())
            if ((bool) row.getProperty ("local", false))
                found.add (row.getProperty ("name").toString());
        // The order of the table is not under test, so the names are sorted, ignoring case, before
        // they are compared.
        found.sort (true);
        EXPECT_EQ (found, expected);
    }
}

TEST_F (BrowserTest, TheMarketSearchPagesOnAtTheEndOfTheTable)
{
    serveMarket();
    SearchLayout page (&effect);
    ASSERT_TRUE (waitFor ([&] { return rowsWith (page.getResults(), "market") == 2; }));
    EXPECT_TRUE (rowNamed (page.getResults(), "Market 1a").isValid());

    // The callback is invoked directly, in place of scrolling the table to its end. Four market
    // rows afterwards mean that page 2 was added to page 1 and did not replace it.
    page.cols.table.onEndReached();
    ASSERT_TRUE (waitFor ([&] { return rowsWith (page.getResults(), "market") == 4; }));
    EXPECT_TRUE (rowNamed (page.getResults(), "Market 2b").isValid());
    EXPECT_TRUE (rowNamed (page.getResults(), "Market 1a").isValid()); // the first page stays

    // The last page: nothing more is asked for.
    page.cols.table.onEndReached();
    // A request that should not happen cannot be awaited, so the loop runs for a while to give a
    // third search the time to show up. The count of two then covers the first page and the
    // second.
    testing_support::pumpMessages (200);
    const auto searches = requestsTo ("/presets/get_presets/");
    ASSERT_EQ (searches.size(), 2u);
    EXPECT_EQ (fieldOf (searches[0], "product_name"), "Preset Test");
    EXPECT_EQ (fieldOf (searches[1], "page"), "2");
}

TEST_F (BrowserTest, ABoughtPresetIsMarkedOwnedAndLoadable)
{
    serveMarket();
    // The purchase carries the user id that logIn sets, which is why 42 is expected in the request
    // below.
    logIn();
    PresetBrowserLayout browser (&effect);
    auto& page = browser.search;
    ASSERT_TRUE (waitFor ([&] { return rowNamed (page.getResults(), "Market 1a").isValid(); }));

    // This handle stays tied to the row in the table, so the checks after the purchase see what
    // the table wrote into it.
    auto row = rowNamed (page.getResults(), "Market 1a");
    browser.showDetails (row);
    EXPECT_FALSE (browser.loadButton.isEnabled()); // priced and not the user's

    // The cell is made by hand and pointed at the row by index, so its button can be pressed
    // without laying out or painting a table.
    CellComponent cell (page.cols.table);
    cell.setRow (page.getResults().indexOf (row));
    ASSERT_TRUE (cell.buyButton.isVisible());
    cell.buttonClicked (&cell.buyButton);

    // Nothing is awaited between the click and these checks: the purchase, the row's mark, the
    // cell and the browser's button all have to be up to date when buttonClicked returns.
    EXPECT_TRUE ((bool) row.getProperty ("owned", false));
    EXPECT_FALSE (cell.buyButton.isVisible());
    EXPECT_TRUE (ValueTreeTable::cellText (row, "owned").isNotEmpty());
    EXPECT_TRUE (browser.loadButton.isEnabled());

    const auto purchases = requestsTo ("/presets/purchase/");
    ASSERT_EQ (purchases.size(), 1u);
    EXPECT_EQ (fieldOf (purchases[0], "preset_id"), "11");
    EXPECT_EQ (fieldOf (purchases[0], "user_id"), "42");

    // The market's record of the bought preset follows; the purchase is kept.
    ASSERT_TRUE (waitFor ([&] { return requestsTo ("/presets/get_preset/").size() == 1; }));
    // The request has been seen by the server, but its reply may still be on the way. Running
    // messages lets it be merged before the mark is checked again.
    testing_support::pumpMessages (100);
    EXPECT_TRUE ((bool) row.getProperty ("owned", false));
}

TEST_F (BrowserTest, NobodyBuysWhileLoggedOut)
{
    serveMarket();
    SearchLayout page (&effect);
    ASSERT_TRUE (waitFor ([&] { return rowNamed (page.getResults(), "Market 1a").isValid(); }));

    const auto row = rowNamed (page.getResults(), "Market 1a");
    // The refusal has to come before the server is asked: serveMarket would accept the purchase,
    // and the request list is checked to be empty.
    EXPECT_FALSE (page.cols.table.buyRow (page.getResults().indexOf (row)));
    EXPECT_FALSE ((bool) row.getProperty ("owned", false));
    EXPECT_TRUE (requestsTo ("/presets/purchase/").empty());
}

TEST_F (BrowserTest, APackOpensItsPresetsInTheTable)
{
    serveMarket();
    SearchLayout page (&effect);
    // Both the pack and the first page are awaited. A plain search still under way when the pack
    // is opened could otherwise add its rows afterwards and confuse the count.
    ASSERT_TRUE (waitFor ([&] { return page.cols.packs.items.size() == 1 && rowsWith (page.getResults(), "market") == 2; }));
    EXPECT_EQ (page.cols.packs.items[0]->openButton.getButtonText(), "Moods");

    page.cols.packs.items[0]->viewPackItems();
    ASSERT_TRUE (waitFor ([&] { return rowNamed (page.getResults(), "In Pack").isValid(); }));
    testing_support::pumpMessages (100);
    // The pack's single preset has replaced the two rows of the plain search.
    EXPECT_EQ (page.getResults().getNumChildren(), 1);

    // The plain search went to the same path earlier, so the last request is the one made for the
    // pack.
    const auto asked = requestsTo ("/presets/get_presets/").back();
    EXPECT_EQ (fieldOf (asked, "pack_id"), "3");
    EXPECT_EQ (fieldOf (asked, "page"), "1");
    EXPECT_EQ (library().adaptor.currentSearch.packId, 3);
}

TEST_F (BrowserTest, ABrowserClosedWhileItsLocalSearchRunsGoesCleanly)
{
    // With 120 files the local search has enough work that closing the browser can fall in the
    // middle of it.
    for (int i = 0; i < 120; ++i)
        savePreset (effect, "Preset " + juce::String (i));

    for (int round = 0; round < 5; ++round)
    {
        auto browser = std::make_unique<PresetBrowserLayout> (&effect);
        // The round number is the delay in milliseconds, so the browser is closed after 0 to 4 ms.
        juce::Thread::sleep (round); // closed at different points of the search
        browser.reset();
        // Messages posted on behalf of the closed browser are delivered here, after it is gone. A
        // callback that still used it would do its damage at this point.
        testing_support::pumpMessages (20);
    }

    // The library is whole afterwards.
    PresetBrowserLayout browser (&effect);
    ASSERT_TRUE (waitFor ([&] { return rowsWith (browser.search.getResults(), "local") == 120; }));
}

// The upload is checked from both sides: what must go out (the saved file, its name, the comments
// and the user's address) and what must stay (paths of this machine that sit in the preset's
// metadata).
TEST_F (BrowserTest, SharingUploadsOnlyTheSavedFileAndNoLocalPaths)
{
    serveMarket();
    logIn();
    EffectInstance<AssetEffect> sharer;
    auto meta = sharer.getPresetMetaData();
    meta.setProperty ("comments", "warm pad", nullptr);
    // Three local locations are planted under different keys, one of them as a file address, so
    // that dropping just the "file" property would not pass. The comments set above are ordinary
    // text and have to survive.
    meta.setProperty ("file", "/home/someone/Secret.fx", nullptr);
    meta.setProperty ("thumbnail", "/home/someone/picture.png", nullptr);
    meta.setProperty ("origin", "file:///etc/passwd", nullptr);

    PresetSavePanel panel (&sharer);
    panel.nameEditor.setText ("Shared One");
    panel.shareButton.setToggleState (true, juce::dontSendNotification);
    ASSERT_TRUE (panel.save());

    ASSERT_TRUE (waitFor ([&] { return requestsTo ("/presets/upload_preset/").size() == 1; }, 10000));
    const auto upload = requestsTo ("/presets/upload_preset/")[0];

    ASSERT_EQ (upload.files.size(), 1u);
    EXPECT_EQ (upload.files[0].field, "preset_file");
    EXPECT_EQ (upload.files[0].fileName, "Shared One.fx");
    // The uploaded bytes are compared with the file that the save left on disk, so the market
    // receives exactly what was stored.
    juce::MemoryBlock saved;
    PresetFile::find ("Preset Test", "Shared One").loadFileAsData (saved);
    EXPECT_EQ (upload.files[0].content, saved);

    for (const auto& [key, value] : upload.fields)
        EXPECT_FALSE (PresetSharing::looksLikeLocalPath (value)) << key << " = " << value;
    EXPECT_EQ (upload.field ("name"), "Shared One");
    EXPECT_EQ (upload.field ("comments"), "warm pad");
    EXPECT_EQ (upload.field ("user_email"), "buyer@example.org");

    // One element means that the assets were uploaded once, and false that it was not done as an
    // administrator.
    EXPECT_EQ (sharer.assetUploads, std::vector<bool> { false });
    ASSERT_TRUE (waitFor ([&] { return messagesTitled ("Preset Saved") == 1; }));
    // The id 77 comes from the market's reply to the upload, so the effect's metadata now refers
    // to the shared preset.
    EXPECT_EQ ((int) sharer.getPresetMetaData().getProperty ("id"), 77);
}

TEST_F (BrowserTest, TheSavePanelRefusesWhatItCannotSave)
{
    serveMarket();
    struct Case
    {
        const char* what;
        juce::String name, pack;
        bool share;
        const char* notice;
    };
    // The first three cases fail on the name or the pack. The last has a valid name and pack and
    // fails only because nobody is logged in, so it shows that the login is checked before a file
    // is written.
    const std::vector<Case> cases {
        { "a name with a folder in it", "../Escape", "User", false, "Preset Not Saved" },
        { "an empty name", "", "User", false, "Preset Not Saved" },
        { "a pack that is a path", "Fine", "a/b", false, "Preset Not Saved" },
        { "sharing while logged out", "Fine", "User", true, "Not Logged In!" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EffectInstance<AssetEffect> e;
        PresetSavePanel panel (&e);
        panel.nameEditor.setText (c.name);
        panel.packBox.setText (c.pack, juce::dontSendNotification);
        panel.shareButton.setToggleState (c.share, juce::dontSendNotification);
        // The number of notices so far is the index at which the panel's own notice will appear.
        const int before = platform.notices().size();
        EXPECT_FALSE (panel.save());
        ASSERT_GT (platform.notices().size(), before);
        EXPECT_TRUE (platform.notices()[before].startsWith (c.notice));
        // A refused save leaves no file, and this holds for the sharing case too, where saving
        // locally would have been possible.
        EXPECT_TRUE (PresetFile::allFiles ("Preset Test").isEmpty());
        EXPECT_TRUE (e.assetUploads.empty());
    }
    // An upload started by mistake would arrive late, so messages run for a moment before the
    // requests are counted.
    testing_support::pumpMessages (100);
    EXPECT_TRUE (requestsTo ("/presets/upload_preset/").empty());
}

TEST_F (BrowserTest, TheBarsButtonsOpenTheSavePanelAndTheBrowser)
{
    // The bar reaches the panels through these hooks, so both must be set. The cases below call
    // the PresetPanels functions themselves.
    ASSERT_TRUE ((bool) AP_Layout::hooks().openSavePanel);
    ASSERT_TRUE ((bool) AP_Layout::hooks().openPresetBrowser);

    const std::vector<std::pair<std::function<void (InternalPlugin&)>, juce::String>> cases {
        { PresetPanels::openSavePanel, "Save Preset" },
        { PresetPanels::openBrowser, "Preset Test Presets" },
    };
    for (const auto& [open, title] : cases)
    {
        open (effect);
        auto* screen = openScreen();
        ASSERT_NE (screen, nullptr);
        auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), title);
        // The window is closed before the next case, or openScreen could find this one again and
        // compare it with the wrong title.
        delete screen;
    }
}

TEST_F (BrowserTest, PicturesOfTheBrowserAndTheSavePanel)
{
    serveMarket();
    savePreset (effect, "Warm Pad", "Factory");
    savePreset (effect, "Cold Lead", "Bass");
    effect.getPresetMetaData().setProperty ("comments", "A slow evolving pad", nullptr);
    savePreset (effect, "Night Drive", "Moods");

    PresetBrowserLayout browser (&effect);
    // Local presets, market presets and packs arrive separately. All three are awaited so that the
    // picture shows a full browser and the row looked up below exists.
    ASSERT_TRUE (waitFor ([&] { return rowsWith (browser.search.getResults(), "local") == 3
                                    && rowsWith (browser.search.getResults(), "market") == 2
                                    && browser.search.cols.packs.items.size() == 1; }));
    browser.setBounds (0, 0, 860, 440);
    browser.search.cols.table.table.selectRow (browser.search.getResults().indexOf (rowNamed (browser.search.getResults(), "Night Drive")));
    testing_support::pumpMessages (50);
    const auto browserImage = testing_support::paintedImage (browser);
    testing_support::writePng (browserImage, "presets", "PresetBrowser");

    PresetSavePanel panel (&effect);
    panel.setBounds (0, 0, 320, 200);
    const auto panelImage = testing_support::paintedImage (panel);
    testing_support::writePng (panelImage, "presets", "PresetSavePanel");

    for (const auto* image : { &browserImage, &panelImage })
    {
        // Every seventh pixel in both directions is enough to tell a drawn component from an empty
        // one: a 320 by 200 image gives 46 by 29, or 1334, samples. A blank or single-coloured
        // picture has too few colours to pass.
        std::set<juce::uint32> colours;
        for (int y = 0; y < image->getHeight(); y += 7)
            for (int x = 0; x < image->getWidth(); x += 7)
                colours.insert (image->getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 4u);
    }
}

// The same actions are tried first as an ordinary user and then as an administrator. The table's
// and the pack's methods are called directly, so the check has to sit in them and not just in
// whether a menu is offered.
TEST_F (BrowserTest, OnlyAnAdministratorDeletesAddsToPacksAndSetsPackPictures)
{
    serveMarket();
    sharedData->getSettings().setValue (MySharedData::adminAccountsKey, "boss@example.org");
    const auto picture = platform.root().getChildFile ("cover.png");
    picture.replaceWithText ("png");

    SearchLayout page (&effect);
    ASSERT_TRUE (waitFor ([&] { return rowsWith (page.getResults(), "market") == 2 && page.cols.packs.items.size() == 1; }));
    auto& table = page.cols.table;
    auto& pack = *page.cols.packs.items[0];
    // The index is looked up anew for each use, as it depends on the rows that are in the table at
    // that moment.
    const auto indexOf = [&] (const char* name) { return page.getResults().indexOf (rowNamed (page.getResults(), name)); };

    // Logged in, but not an administrator: nothing is sent.
    logIn();
    table.adminMenuCallback (ValueTreeTable::adminDelete, indexOf ("Market 1a"));
    table.adminMenuCallback (ValueTreeTable::adminFirstPack, indexOf ("Market 1a"));
    EXPECT_FALSE (pack.isInterestedInFileDrag ({ picture.getFullPathName() }));
    EXPECT_TRUE (requestsTo ("/presets/delete/").empty());
    EXPECT_TRUE (requestsTo ("/presets/add_preset_to_pack/").empty());

    // The address alone changes and the user id stays 42, so administrators are recognised by the
    // address in the settings.
    sharedData->userData.setProperty ("email", "boss@example.org", nullptr);
    table.adminMenuCallback (ValueTreeTable::adminFirstPack, indexOf ("Market 1b"));
    // Read without waiting: the request has been made by the time the menu callback returns. The
    // same goes for the deletion below.
    const auto added = requestsTo ("/presets/add_preset_to_pack/");
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (fieldOf (added[0], "preset_id"), "12");
    EXPECT_EQ (fieldOf (added[0], "pack_id"), "3");

    table.adminMenuCallback (ValueTreeTable::adminDelete, indexOf ("Market 1a"));
    const auto deleted = requestsTo ("/presets/delete/");
    ASSERT_EQ (deleted.size(), 1u);
    EXPECT_EQ (fieldOf (deleted[0], "id"), "11");
    EXPECT_EQ (fieldOf (deleted[0], "preset_name"), "Market 1a");
    EXPECT_FALSE (rowNamed (page.getResults(), "Market 1a").isValid());

    // A drop is wanted when it is one picture. The second case fails on the kind of file, the
    // third on the number, although each of its files would do alone.
    const std::vector<std::pair<juce::StringArray, bool>> drops {
        { { picture.getFullPathName() }, true },
        { { platform.root().getChildFile ("notes.txt").getFullPathName() }, false },
        { { picture.getFullPathName(), picture.getFullPathName() }, false },
    };
    for (const auto& [files, wanted] : drops)
        EXPECT_EQ (pack.isInterestedInFileDrag (files), wanted) << files[0];
    pack.filesDropped ({ picture.getFullPathName() }, 0, 0);
    // The market set up here answers this path with a 404, so the test ends at the request and its
    // file, and says nothing about the pack afterwards.
    ASSERT_TRUE (waitFor ([&] { return requestsTo ("/presets/pack/update/").size() == 1; }));
    const auto update = requestsTo ("/presets/pack/update/")[0];
    ASSERT_EQ (update.files.size(), 1u);
    EXPECT_EQ (update.files[0].field, "pack_image");
}

// Covers a clip that is not on the machine when it is chosen. The first loadSelected starts a
// download and the effect gets the file later; the second finds the file and hands it over before
// it returns.
TEST_F (BrowserTest, AChosenClipIsDownloadedAndHandedToTheEffect)
{
    struct ClipEffect : public PresetEffect
    {
        void loadAudio (juce::File f) override { loaded.add (f); }
        juce::Array<juce::File> loaded;
    };
    const juce::MemoryBlock clip ("RIFF....WAVE", 12);
    // A reply is set for the preview alone, so a request for the whole clip would fail as well as
    // be recorded.
    server.answer ("/clips/rain_p.mp3", Reply::file (clip));

    EffectInstance<ClipEffect> e;
    PresetBrowserLayout browser (&e);
    juce::ValueTree row ("object");
    row.setProperty ("kind", "clip", nullptr);
    row.setProperty ("market", true, nullptr);
    row.setProperty ("name", "Rain", nullptr);
    row.setProperty ("price", 0, nullptr);
    row.setProperty ("preview_link", server.address() + "/clips/rain_p.mp3", nullptr);
    row.setProperty ("download_link", server.address() + "/clips/rain.mp3", nullptr);

    browser.showDetails (row);
    ASSERT_TRUE (browser.loadSelected());
    ASSERT_TRUE (waitFor ([&] { return e.loaded.size() == 1; }, 10000));
    EXPECT_EQ (e.loaded[0], PresetBrowserLayout::clipFileOf (row)); // the preview: not bought
    EXPECT_TRUE (requestsTo ("/clips/rain.mp3").empty());

    // Once here, it is handed over at once.
    ASSERT_TRUE (browser.loadSelected());
    // No waiting this time, and the request count below stays at one: the second load used the
    // file already downloaded.
    EXPECT_EQ (e.loaded.size(), 2);
    EXPECT_EQ (requestsTo ("/clips/rain_p.mp3").size(), 1u);
}

TEST_F (BrowserTest, ABoughtClipsPreviewGivesWayToTheWholeClip)
{
    const auto previewLink = server.address() + "/clips/rain_p.mp3", wholeLink = server.address() + "/clips/rain.mp3";
    // The server's handler reads this while the test changes it, hence the atomic. It switches the
    // market from refusing the purchase to accepting it.
    std::atomic<bool> sells { false };
    server.setHandler ([&] (const RecordedRequest& r) {
        if (r.path == "/clips/purchase")
            return sells ? Reply::json (R"({"balance": 3.5})") : Reply::json (R"({"error_message": "Insufficient Balance"})");
        // The record gives the address of the whole clip even while the purchase is refused.
        // Having the link must therefore not be enough to fetch the clip; the row has to be owned.
        if (r.path == "/audioclip/get_audio_info/")
            return Reply::json ("{\"id\": 5, \"preview_link\": \"" + previewLink + "\", \"download_link\": \"" + wholeLink + "\"}");
        if (r.path == "/clips/rain.mp3")
            return Reply::file (juce::MemoryBlock ("RIFF-whole-WAVE", 15));
        if (r.path == "/presets/BK_asset_purchased/")
            return Reply::json ("{}");
        return Reply::error (404);
    });
    logIn();

    juce::ValueTree rows ("Results");
    // The row starts without "owned" and without a download link, so the address of the whole clip
    // can come only from the market's record.
    auto row = juce::ValueTree ("object")
                   .setProperty ("kind", "clip", nullptr)
                   .setProperty ("market", true, nullptr)
                   .setProperty ("id", 5, nullptr)
                   .setProperty ("name", "Rain", nullptr)
                   .setProperty ("price", 1.5, nullptr)
                   .setProperty ("preview_link", previewLink, nullptr);
    rows.appendChild (row, nullptr);
    ValueTreeTable table;
    table.adaptor = &library().adaptor;
    table.setRows (rows);

    const auto preview = getLocalFileForDownload (juce::URL (previewLink));
    const auto whole = getLocalFileForDownload (juce::URL (wholeLink));
    // The preview is put in place by hand, as if it had been downloaded earlier, at the path that
    // belongs to its address.
    ASSERT_TRUE (preview.getParentDirectory().createDirectory());
    ASSERT_TRUE (preview.replaceWithText ("preview"));
    ASSERT_EQ (PresetBrowserLayout::clipFileOf (row), preview);

    // Refused: the preview stays, and the clip's record (asked for in any case) fetches nothing.
    const auto storedRecord = [&] {
        for (const auto& reply : library().adaptor.copyOfResponses())
            if (reply.url.toString (false).endsWith ("/audioclip/get_audio_info/"))
                return true;
        return false;
    };
    EXPECT_FALSE (table.buyRow (0));
    ASSERT_TRUE (waitFor (storedRecord));
    // The library is made to take up the stored replies now, so the checks below look at the state
    // after the record was handled and not before.
    library().changeListenerCallback (&library().adaptor);
    EXPECT_TRUE (preview.existsAsFile());
    EXPECT_FALSE ((bool) row.getProperty ("owned", false));
    EXPECT_FALSE (library().adaptor.isDownloading (whole));
    EXPECT_EQ (server.count ("/clips/rain.mp3"), 0);

    // Bought: the preview goes, and the record brings the whole clip, which the row's preview
    // address now finds.
    sells = true;
    EXPECT_TRUE (table.buyRow (0));
    EXPECT_FALSE (preview.exists());
    EXPECT_TRUE ((bool) row.getProperty ("owned", false));
    // The file may exist before it is complete, so the end of the download is awaited as well.
    ASSERT_TRUE (waitFor ([&] { return whole.existsAsFile() && ! library().adaptor.isDownloading (whole); }, 10000));
    EXPECT_EQ (server.count ("/clips/rain.mp3"), 1);
    EXPECT_EQ (PresetBrowserLayout::clipFileOf (row), whole);
}

TEST_F (BrowserTest, ABoughtPackStaysOwnedWhenTheMarketListsThePacksAgain)
{
    // The handler reads this while the test changes it. Neither list says "owned", and the second
    // adds "Bass", whose arrival in the column shows that the new list has been taken up.
    std::atomic<bool> secondList { false };
    server.setHandler ([&] (const RecordedRequest& r) {
        if (r.path == "/presets/list_packs/")
            return Reply::json (secondList ? R"({"packs": [{"id": 3, "name": "Moods", "price": 9.99}, {"id": 4, "name": "Bass", "price": 2}]})"
                                           : R"({"packs": [{"id": 3, "name": "Moods", "price": 9.99}]})");
        if (r.path == "/presets/purchase_pack/")
            return Reply::json (R"({"balance": 1.25})");
        if (r.path == "/presets/get_presets/")
            return Reply::json (R"({"pagination": {"page": 1, "pages": 1}, "presets": []})");
        return Reply::error (404);
    });
    logIn();

    SearchLayout page (&effect);
    // Searches the column anew on each call and gives null when the pack is not there. The items
    // are rebuilt when a list arrives, so a pointer kept from before would no longer be valid.
    const auto packNamed = [&] (const juce::String& name) -> SearchCols::PackColumn::PackItem* {
        for (auto* item : page.cols.packs.items)
            if (item->pack.getProperty ("name").toString() == name)
                return item;
        return nullptr;
    };
    // Asks the library's own record and not the column. An id that is not listed counts as not
    // owned.
    const auto ownedInLibrary = [&] (int id) {
        return (bool) library().getPacks ("Preset Test").getChildWithProperty ("id", id).getProperty ("owned", false);
    };
    ASSERT_TRUE (waitFor ([&] { return packNamed ("Moods") != nullptr; }));
    ASSERT_TRUE (packNamed ("Moods")->buyButton.isVisible());

    ASSERT_TRUE (packNamed ("Moods")->purchase());
    EXPECT_EQ (fieldOf (requestsTo ("/presets/purchase_pack/").back(), "pack_id"), "3");
    // The purchase has returned, but the library's mark may come later and is awaited. Without it,
    // the second list would be requested before there was a mark to keep.
    ASSERT_TRUE (waitFor ([&] { return ownedInLibrary (3); }));

    // The list does not know the user; the pack column, rebuilt from the library, keeps the mark.
    secondList = true;
    library().requestPacks ("Preset Test");
    ASSERT_TRUE (waitFor ([&] { return packNamed ("Bass") != nullptr; }));
    EXPECT_TRUE (ownedInLibrary (3));
    // The new pack must stay unowned, which shows that the mark is carried over by pack and not
    // given to the whole list.
    EXPECT_FALSE (ownedInLibrary (4));
    EXPECT_FALSE (packNamed ("Moods")->buyButton.isVisible());
    EXPECT_TRUE (packNamed ("Bass")->buyButton.isVisible());
}
