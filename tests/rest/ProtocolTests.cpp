/*
 * Drives an API_Adaptor against a local server that records each request it gets, and checks both
 * sides of the exchange: what the adaptor sends, and what it makes of the replies. A test usually
 * sets the server's handler or a fixed answer, makes a call, runs the message loop until the
 * adaptor has settled, then reads the server's log and the adaptor's stored responses. The
 * logged-in user lives in the shared userData tree, so removing a property there is how a test
 * becomes a user without an e-mail or an id. Change messages arrive only while the loop runs,
 * which is why short waits stand between a call and a check of the change count. Tests that need a
 * server of their own point the platform at it and put the shared server's address back at the
 * end.
 */
#include "RestFixture.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

using namespace rest_testing;

namespace
{
// Joins the names in the order they were recorded, so one string comparison checks presence, order
// and the absence of extras. A request without a query gives an empty string, which is what the
// tables expect for it.
juce::String queryNames (const RecordedRequest& r)
{
    juce::StringArray names;
    for (auto& q : r.query)
        names.add (q.first);
    return names.joinIntoString (",");
}

// Gives each part as field and content type, such as "audio_file:audio/wav". File names and
// contents are not covered here; the tests that care compare them separately.
juce::String fileParts (const RecordedRequest& r)
{
    juce::StringArray parts;
    for (auto& f : r.files)
        parts.add (f.field + ":" + f.contentType);
    return parts.joinIntoString (",");
}

// The comparison is exact, and the clip path has no trailing slash while the two preset paths have
// one. Handlers use this to pick a reply with a balance, and the purchase test uses it to count
// purchases apart from other requests.
bool isPurchasePath (const juce::String& path)
{
    return path == "/presets/purchase/" || path == "/clips/purchase" || path == "/presets/purchase_pack/";
}

struct ProtocolTest : public RestFixture
{
    // Sets up a logged-in user before any call is made. The expected user_id of 42 and the
    // expected e-mail fields in the tests come from these two properties.
    ProtocolTest()
    {
        userData.setProperty ("email", "user@example.com", nullptr);
        userData.setProperty ("id", 42, nullptr);
        adaptor.addChangeListener (&changes);
    }

    // The destructor body runs while both members still exist, so the listener is gone before
    // either of them is destroyed.
    ~ProtocolTest() override { adaptor.removeChangeListener (&changes); }

    // Creates the folder on first use and replaces an existing file of the same name, so a test
    // gets exactly the content it passed.
    juce::File makeFile (const juce::String& name, const juce::String& content)
    {
        auto f = platform.root().getChildFile ("uploads").getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
        return f;
    }

    /** Lets queued requests and downloads finish. */
    bool quiet()
    {
        // Requests are awaited before downloads because a reply can start one: downloadAudio first
        // asks for the clip's record and then fetches its link. If the requests do not settle, the
        // result is false without a wait for downloads.
        return settle (adaptor) && runUntil ([&] { return ! adaptor.isDownloading ({}); });
    }

    // Declared before the adaptor, and so destroyed after it. The listener therefore outlives the
    // broadcaster that points to it.
    ChangeCounter changes;
    API_Adaptor adaptor;
};
}

//==============================================================================
TEST_F (ProtocolTest, EveryCallSendsItsMethodPathAndFieldsInOrder)
{
    // The purchase check has to come first: the clip purchase is a GET and would otherwise be
    // answered with file bytes instead of a balance.
    server.setHandler ([] (const RecordedRequest& r) {
        if (isPurchasePath (r.path))
            return Reply::json (R"({"balance": 3})");
        if (r.method == "GET")
            return Reply::file (juce::MemoryBlock ("bytes", 5));
        return Reply::json ("{}");
    });

    // Holds a name and nothing else, so the product_version expected in the upload row must have
    // been added by the upload itself.
    auto preset = juce::ValueTree ("meta");
    preset.setProperty ("name", "Warm", nullptr);
    auto presetFile = makeFile ("Warm.fx", "preset bytes");
    auto wav = makeFile ("clip.wav", "RIFF");
    auto png = makeFile ("pack.png", "PNG");
    auto jpeg = makeFile ("me.jpeg", "JPEG");

    // Common values for the four kinds of search. Having pages above zero matters for clips, which
    // leave the page field out when no page count is known.
    auto search = [] (int kind) {
        SearchParameters p;
        p.kind = kind;
        p.search = "deep";
        p.productName = "Brimvale";
        p.page = 2;
        p.pages = 3;
        return p;
    };

    // One request as the server should see it. Names are comma-joined in sending order, and an
    // empty string means that the request must have none of that sort.
    struct Expected
    {
        const char* method;
        const char* path;
        const char* fields;
        const char* query;
        const char* files;
    };
    // One row may make several calls and so expect several requests. The two counts need not
    // match: the "user record" row makes four calls but expects three requests, since an id of 0
    // sends none.
    struct Row
    {
        const char* name;
        std::function<void (API_Adaptor&)> call;
        std::vector<Expected> requests;
    };

    // The rows share one adaptor and one server log, so their order matters to the value checks
    // after the loop, which take the first match in the log. Some rows pin down what is left out
    // or added: the empty userHeadline is not sent, and each pack picture upload is followed by a
    // query for that pack's record, on the clip or the preset path.
    const std::vector<Row> rows = {
        { "clip search, every filter", [&] (API_Adaptor& a) { auto p = search (0); p.bpmLow = 90; p.bpmHigh = 120; p.artistId = 7; p.type = "loop"; p.genre = "house"; a.refreshSearch (p); }, { { "POST", "/audioclip/search_audio/", "search,searchPlatform,page,bpm_low,bpm_high,artist,type,genre,email", "", "" } } },
        { "clips of a pack", [&] (API_Adaptor& a) { a.viewPack (12, 3); }, { { "POST", "/audioclip/search_audio/", "pack,search,searchPlatform,page,email", "", "" } } },
        { "pack search", [&] (API_Adaptor& a) { a.refreshSearch (search (1)); }, { { "POST", "/pack/search/", "search,searchPlatform,page,email", "", "" } } },
        { "preset search", [&] (API_Adaptor& a) { auto p = search (2); p.packId = 5; p.ownedOnly = true; a.refreshSearch (p); }, { { "POST", "/presets/get_presets/", "product_name,user_email,page,pack_id,search,owned_only", "", "" } } },
        { "presets of a pack", [&] (API_Adaptor& a) { a.viewPresetPack (5); }, { { "POST", "/presets/get_presets/", "product_name,user_email,page,pack_id,search", "", "" } } },
        { "preset pack search", [&] (API_Adaptor& a) { a.refreshSearch (search (3)); }, { { "POST", "/presets/search_packs/", "search,product_name,page,email", "", "" } } },
        { "preset pack record", [&] (API_Adaptor& a) { a.getPresetPackInfo (5); a.getPresetPackInfo ("Brimvale", "Core"); }, { { "POST", "/presets/get_pack/", "pack_id", "", "" }, { "POST", "/presets/get_pack/", "product_name,pack_name", "", "" } } },
        { "clip pack record", [&] (API_Adaptor& a) { a.getPackInfo (5); a.getPackInfo ("Core"); }, { { "POST", "/pack/get_pack_info/", "id", "", "" }, { "POST", "/pack/get_pack_info/", "name", "", "" } } },
        { "pack picture", [&] (API_Adaptor& a) { a.addDownload (API_Adaptor::packImageUrl (5), platform.root().getChildFile ("img/5.png")); }, { { "GET", "/pack/get_pack_image/", "", "pack_id", "" } } },
        { "preset packs of a product", [&] (API_Adaptor& a) { a.listPresetPacks ("Compressor", API_Adaptor::Timing::synchronousNotStored); a.listPresetPacks ("Brimvale", API_Adaptor::Timing::queued); }, { { "POST", "/presets/list_packs/", "product", "", "" }, { "POST", "/presets/list_packs/", "product", "", "" } } },
        { "preset record", [&] (API_Adaptor& a) { a.getPresetInfo ("Warm", "Brimvale", true); a.getPresetInfo (7, false); }, { { "POST", "/presets/get_preset/", "preset_name,product_name,user_email", "", "" }, { "POST", "/presets/get_preset/", "preset_id,user_email", "", "" } } },
        { "clip record", [&] (API_Adaptor& a) { a.downloadAudio (5, "Core"); a.getClipInfoForFile ("Core", "a.wav"); a.getClipInfo (5, false, true); }, { { "POST", "/audioclip/get_audio_info/", "id,email,pack", "", "" }, { "POST", "/audioclip/get_audio_info/", "pack,file,email", "", "" }, { "POST", "/audioclip/get_audio_info/", "id,owned,email", "", "" } } },
        { "preset purchase", [&] (API_Adaptor& a) { a.purchase_preset (9); }, { { "POST", "/presets/purchase/", "user_id,preset_id", "", "" } } },
        { "clip purchase", [&] (API_Adaptor& a) { a.purchaseAudioClip (9); }, { { "GET", "/clips/purchase", "", "user_id,clip_id", "" } } },
        { "pack purchase", [&] (API_Adaptor& a) { a.purchasePack (3); }, { { "POST", "/presets/purchase_pack/", "user_id,pack_id", "", "" } } },
        { "purchase report", [&] (API_Adaptor& a) { a.setPresetPurchased (9); }, { { "POST", "/presets/BK_asset_purchased/", "user_id,id", "", "" } } },
        { "preset upload", [&] (API_Adaptor& a) { a.uploadPreset (preset, presetFile); }, { { "POST", "/presets/upload_preset/", "name,product_version,user_email", "", "preset_file:txt" } } },
        { "preset download", [&] (API_Adaptor& a) { a.downloadPreset ("Warm", juce::String ("KV Brimvale")); }, { { "GET", "/presets/download_preset/", "", "preset_name,product_name", "" } } },
        { "clip upload", [&] (API_Adaptor& a) { a.uploadAudioClip ("Deep", "Core", wav); }, { { "POST", "/audioclip/upload_audio/", "user_id,title,pack", "", "audio_file:audio/wav" } } },
        { "clip picture", [&] (API_Adaptor& a) { a.setAudioThumbnail (5, png); }, { { "POST", "/audioclip/set_audio_thumbnail/", "id", "", "thumb_file:image/png" } } },
        { "pack pictures", [&] (API_Adaptor& a) { a.updatePackImage (5, true, png); a.updatePackImage (6, false, png); }, { { "POST", "/clips/pack/update/", "id", "", "pack_image:image" }, { "POST", "/pack/get_pack_info/", "id", "", "" }, { "POST", "/presets/pack/update/", "id", "", "pack_image:image" }, { "POST", "/presets/get_pack/", "pack_id", "", "" } } },
        { "preset deletion", [&] (API_Adaptor& a) { a.deletePreset (7, "Warm"); }, { { "POST", "/presets/delete/", "id,preset_name,email", "", "" } } },
        { "preset into pack", [&] (API_Adaptor& a) { a.addPresetToPack (7, 5); }, { { "POST", "/presets/add_preset_to_pack/", "preset_id,pack_id", "", "" } } },
        { "login", [&] (API_Adaptor&) { API_Adaptor::customerLogin ("user@example.com", "secret"); }, { { "POST", "/customer/login/", "email,password", "", "" } } },
        { "sign-up", [&] (API_Adaptor&) { API_Adaptor::customerRegistration ("user@example.com", "User", "secret"); }, { { "POST", "/customer/register/", "email,password,user_name", "", "" } } },
        { "user record", [&] (API_Adaptor& a) { a.get_KV_UserInfo ("user@example.com", true); a.getUserInfo (0); a.getUserInfo (17); a.get_KV_UserInfo ({}, false); }, { { "POST", "/registration/get_user_info/", "user_email", "", "" }, { "POST", "/registration/get_user_info/", "user_id", "", "" }, { "POST", "/registration/get_user_info/", "user_email", "", "" } } },
        { "profile save", [&] (API_Adaptor&) { juce::ValueTree p ("userInfo"); p.setProperty ("user_name", "User", nullptr); p.setProperty ("userHeadline", "", nullptr); p.setProperty ("userURL", "https://u.example", nullptr); API_Adaptor::setUserInfo (p); }, { { "POST", "/registration/set_user_info/", "user_email,user_name,userURL", "", "" } } },
        { "profile picture", [&] (API_Adaptor&) { API_Adaptor::uploadProfileImage (jpeg); }, { { "POST", "/registration/upload_profile_image/", "user_email", "", "profile_image:image/jpeg" } } },
        { "usage report", [&] (API_Adaptor& a) { a.addRequest (API_Adaptor::usageReportUrl()); }, { { "POST", "/usage/start_session/", "user_email,product_name,version,OS,host,region", "", "" } } },
        { "news", [&] (API_Adaptor& a) { a.getNews(); }, { { "POST", "/marketing/get_news/", "OS", "", "" } } },
        { "versions", [&] (API_Adaptor& a) { a.getAllCurrentVersions(); }, { { "POST", "/updates/get_all_current_versions/", "OS", "", "" } } },
        { "error e-mail", [&] (API_Adaptor&) { API_Adaptor::sendEmail ("ERROR", "Could not run installer"); }, { { "POST", "/send_error_email/", "subject,message", "", "" } } },
    };

    for (auto& row : rows)
    {
        // The log is never cleared between rows, so each row is compared from this offset on. If
        // four requests were logged before, the row's first one is seen[4].
        const auto before = (size_t) server.count();
        row.call (adaptor);
        // Waits for at least the expected number; the exact count is checked further down, after a
        // pause.
        ASSERT_TRUE (runUntil ([&] { return server.count() >= (int) (before + row.requests.size()); })) << row.name;
        ASSERT_TRUE (quiet()) << row.name;
        // Leaves time for a surplus request to arrive, which the exact count below would then
        // catch.
        runFor (20);

        const auto seen = server.requests();
        // This must stop the test on a mismatch, because the loop below indexes the log by the
        // expected number of requests.
        ASSERT_EQ (seen.size(), before + row.requests.size()) << row.name;

        for (size_t i = 0; i < row.requests.size(); ++i)
        {
            const auto& r = seen[before + i];
            const auto& e = row.requests[i];
            EXPECT_EQ (r.method, e.method) << row.name << " #" << i;
            EXPECT_EQ (r.path, e.path) << row.name << " #" << i;
            EXPECT_EQ (r.fieldNames().joinIntoString (","), e.fields) << row.name << " #" << i;
            EXPECT_EQ (queryNames (r), e.query) << row.name << " #" << i;
            EXPECT_EQ (fileParts (r), e.files) << row.name << " #" << i;
        }
    }

    // A few values the server relies on.
    auto seen = server.requests();
    // Returns a copy of the first matching request, or an empty one if there is none, so that the
    // comparison on its field fails. The second argument skips requests without that field:
    // get_user_info is first called with an e-mail, and asking for user_id passes over that one to
    // the request with 17.
    auto find = [&] (const juce::String& path, const juce::String& withField = {}) {
        for (auto& r : seen)
            if (r.path == path && (withField.isEmpty() || r.field (withField).isNotEmpty()))
                return r;
        return RecordedRequest();
    };
    // The search was given "Brimvale" as its product name; the clip search sends it with the
    // prefix.
    EXPECT_EQ (find ("/audioclip/search_audio/").field ("searchPlatform"), "KV Brimvale");
    EXPECT_EQ (find ("/audioclip/search_audio/").field ("bpm_low"), "90");
    EXPECT_EQ (find ("/audioclip/search_audio/").field ("artist"), "7");
    // field() finds these although they travelled in the query, not in a body.
    EXPECT_EQ (find ("/clips/purchase").field ("user_id"), "42");
    EXPECT_EQ (find ("/clips/purchase").field ("clip_id"), "9");
    EXPECT_TRUE (find ("/clips/purchase").body.isEmpty());
    // The reverse of the search above: the download was asked for "KV Brimvale" and the prefix is
    // dropped before sending.
    EXPECT_EQ (find ("/presets/download_preset/").field ("product_name"), "Brimvale");
    EXPECT_EQ (find ("/presets/upload_preset/").field ("product_version"), "8.28");
    EXPECT_EQ (find ("/presets/upload_preset/").files[0].content.toString(), "preset bytes");
    EXPECT_EQ (find ("/registration/get_user_info/", "user_id").field ("user_id"), "17");
    EXPECT_EQ (find ("/updates/get_all_current_versions/").field ("OS"), "OSX");
    // The local file is looked up by a URL built from the short product name, while the download
    // was asked for with the prefixed one. Both spellings must lead to the same file.
    EXPECT_TRUE (getLocalFileForDownload (API_Adaptor::presetDownloadUrl ("Warm", "Brimvale")).existsAsFile());
}

//==============================================================================
TEST_F (ProtocolTest, PagingThroughThreePagesAndViewingAPack)
{
    // Echoes the page asked for, with two pages for clips and three for anything else. A request
    // without a page field reads as 0 and is answered as page 1.
    server.setHandler ([] (const RecordedRequest& r) {
        const int pages = r.path == "/audioclip/search_audio/" ? 2 : 3;
        const int page = juce::jmax (1, r.field ("page").getIntValue());
        // For page 2 of the presets this gives {"pagination": {"page": 2, "pages": 3}, "results":
        // [{"id": 2}]}.
        return Reply::json (R"({"pagination": {"page": )" + juce::String (page) + R"(, "pages": )" + juce::String (pages)
                            + R"(}, "results": [{"id": )" + juce::String (page) + "}]}");
    });

    // Call this right after the request is made. The count is read before the loop runs, so the
    // change message for that request still lies ahead and raises it.
    auto awaitReply = [&] (const juce::String& path) {
        API_Adaptor::Response reply;
        const int before = changes.count;
        runUntil ([&] { return changes.count > before; });
        EXPECT_TRUE (settle (adaptor));
        reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl (path));
        // Taken out of the store so that the next wait on the same path cannot pick up this page
        // again.
        adaptor.removeResponse (reply);
        return reply;
    };

    SearchParameters p;
    p.kind = SearchParameters::presets;
    p.productName = "Brimvale";
    p.search = "warm";
    adaptor.refreshSearch (p);

    juce::StringArray pagesAsked;
    // The pagination has to be taken over before the next page is asked for, since that step works
    // from currentSearch. The replies are 1 of 3, 2 of 3 and 3 of 3, so the first two rounds send
    // a request for pages 2 and 3 and the last round must send nothing.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (adaptor.takeSearchPagination (awaitReply ("presets/get_presets/")));
        pagesAsked.add (server.requests().back().field ("page"));
        adaptor.nextPageOfSearchResults();
    }
    EXPECT_EQ (pagesAsked.joinIntoString (","), "1,2,3");
    EXPECT_EQ (adaptor.currentSearch.page, 3);
    EXPECT_EQ (adaptor.currentSearch.pages, 3);
    // There is no event to wait for when nothing should be sent, so a fixed time is allowed for an
    // unwanted request to show up.
    runFor (200);
    EXPECT_EQ (server.count(), 3); // the last page asks for no further one

    // A reply without a page count, or a failed one, leaves the paging as it was.
    API_Adaptor::Response noPages;
    noPages.tree.setProperty ("results", 1, nullptr);
    EXPECT_FALSE (adaptor.takeSearchPagination (noPages));
    API_Adaptor::Response failed;
    failed.failed = true;
    // The pagination is complete here, so it can only be the failed flag that makes the adaptor
    // refuse it. Were it taken, page would become 9.
    failed.tree.appendChild (juce::ValueTree ("pagination").setProperty ("page", 9, nullptr).setProperty ("pages", 9, nullptr), nullptr);
    EXPECT_FALSE (adaptor.takeSearchPagination (failed));
    EXPECT_EQ (adaptor.currentSearch.page, 3);

    // Opening a clip pack starts its listing anew; a scroll before its first reply asks page 1.
    adaptor.viewPack (12, 1);
    // The preset search before this left page 3 of 3, the text "warm" and the preset kind behind,
    // and none of it may leak into the pack's listing. Page 0 means that no reply has been taken
    // yet, while pages is the count passed in by the caller.
    EXPECT_EQ (adaptor.currentSearch.packId, 12);
    EXPECT_EQ (adaptor.currentSearch.page, 0);
    EXPECT_EQ (adaptor.currentSearch.pages, 1);
    EXPECT_EQ (adaptor.currentSearch.kind, (int) SearchParameters::audioClips);
    EXPECT_TRUE (adaptor.currentSearch.search.isEmpty());

    // The server's count of 2 replaces the 1 that was passed to viewPack, and this is what lets
    // the next call ask for a second page.
    ASSERT_TRUE (adaptor.takeSearchPagination (awaitReply ("audioclip/search_audio/")));
    EXPECT_EQ (adaptor.currentSearch.pages, 2);
    adaptor.nextPageOfSearchResults();
    ASSERT_TRUE (adaptor.takeSearchPagination (awaitReply ("audioclip/search_audio/")));
    // Page 2 of 2 has been taken by now, so this call must not send anything.
    adaptor.nextPageOfSearchResults();
    runFor (200);

    auto seen = server.requests();
    // Three preset pages and two clip pages. Stopping on a mismatch keeps the indices 3 and 4
    // below in range.
    ASSERT_EQ (seen.size(), 5u);
    EXPECT_EQ (seen[3].field ("pack"), "12");
    EXPECT_EQ (seen[3].field ("page"), "1");
    EXPECT_EQ (seen[4].field ("pack"), "12");
    EXPECT_EQ (seen[4].field ("page"), "2");
    EXPECT_EQ (adaptor.currentSearch.page, 2);
}

// Pins down which fields a search leaves out and which it sends even when there is no value. The
// user's e-mail is removed first: the clip, pack and preset pack searches then drop their email
// field, while the preset search still sends user_email.
TEST_F (ProtocolTest, SearchFieldsFollowTheirConditions)
{
    server.setHandler ([] (const RecordedRequest&) { return Reply::json ("{}"); });
    userData.removeProperty ("email", nullptr);

    struct Case
    {
        const char* name;
        SearchParameters p;
        const char* fields;
    };
    // The product name and the search text are not set, so the tables show which of those fields
    // are sent regardless.
    auto make = [] (int kind, float low, float high, int pages, int artistId, const char* artistName) {
        SearchParameters p;
        p.kind = kind;
        p.bpmLow = low;
        p.bpmHigh = high;
        p.pages = pages;
        p.artistId = artistId;
        p.artistName = artistName;
        return p;
    };

    // The tempo range 79 to 84 is dropped for clips but sent for packs, whereas the 90 to 120 of
    // the first test was sent for clips. With artistId at -1 the artist's name goes out in the
    // artist field. A page count of 0 suppresses the page for clips, but not for presets or preset
    // packs.
    const Case cases[] = {
        { "clip tempo below the thresholds", make (0, 79, 84, 1, -1, ""), "search,searchPlatform,page" },
        { "pack tempo below them is sent", make (1, 79, 84, 1, -1, ""), "search,searchPlatform,page,bpm_low,bpm_high" },
        { "no pages yet: no page", make (0, 0, 0, 0, -1, "Ann"), "search,searchPlatform,artist" },
        { "presets always send the page", make (2, 0, 0, 0, 7, "Ann"), "product_name,user_email,page" },
        { "preset packs without an e-mail", make (3, 0, 0, 0, -1, ""), "search,product_name,page" },
    };

    for (auto& c : cases)
    {
        const auto before = server.count();
        adaptor.refreshSearch (c.p);
        ASSERT_TRUE (runUntil ([&] { return server.count() > before; })) << c.name;
        ASSERT_TRUE (settle (adaptor)) << c.name;
        EXPECT_EQ (server.requests().back().fieldNames().joinIntoString (","), c.fields) << c.name;
    }
    // Index 2 is the "Ann" clip case. This relies on each case having sent exactly one request,
    // starting from an empty log.
    EXPECT_EQ (server.requests()[2].field ("artist"), "Ann");

    // An unknown kind sends nothing but is still the current search.
    const auto before = server.count();
    adaptor.refreshSearch (make (4, 0, 0, 1, -1, ""));
    runFor (200);
    EXPECT_EQ (server.count(), before);
    EXPECT_EQ (adaptor.currentSearch.kind, 4);
}

//==============================================================================
TEST_F (ProtocolTest, PurchaseOutcomesComeFromTheirOwnReply)
{
    // What a purchase should return and show for one reply. changeMessage serves two checks:
    // whether listeners were told, and whether the balance child appeared in userData.
    struct Case
    {
        const char* name;
        Reply reply;
        bool result;
        const char* message; // empty: none shown
        bool changeMessage;
    };

    // A balance counts as success even beside an error message, but not in a reply with status
    // 500. The refusal with status 402 still has its message shown, while the 500 falls back to
    // the general text. "Already Owned" is matched with its letter case and counts as success
    // without a notice, a change message or a new balance; "already owned" is an ordinary refusal.
    const Case cases[] = {
        { "bought", Reply::json (R"({"balance": 12.5})"), true, "Purchase Complete!", true },
        { "balance and refusal", Reply::json (R"({"balance": 2, "error_message": "x"})"), true, "Purchase Complete!", true },
        { "refused", Reply::json (R"({"error_message": "Insufficient Balance"})"), false, "Insufficient Balance", false },
        { "refused with a status", Reply::text (R"({"error_message": "No Such Item"})", 402), false, "No Such Item", false },
        { "owned before", Reply::json (R"({"error_message": "Already Owned"})"), true, "", false },
        { "owned, other letter case", Reply::json (R"({"error_message": "already owned"})"), false, "already owned", false },
        { "no keys", Reply::json ("{}"), false, "Purchase Failed!", false },
        { "not JSON", Reply::text ("<html>busy</html>"), false, "Purchase Failed!", false },
        { "empty", Reply::empty(), false, "Purchase Failed!", false },
        { "server error", Reply::error (500, R"({"balance": 99})"), false, "Purchase Failed!", false },
        { "truncated", Reply::json (R"({"balance": 12.5})").truncatedTo (8), false, "Purchase Failed!", false },
        { "reply never comes", Reply::json (R"({"balance": 12.5})").slowBy (4000), false, "Purchase Failed!", false },
    };

    for (auto& c : cases)
    {
        // Each reply is tried on a preset and on a clip purchase, which differ in path and HTTP
        // method but must judge the reply alike.
        for (bool clip : { false, true })
        {
            // A new server for each run means that its log holds this run's requests alone,
            // including any that arrive during a late reply.
            LoopbackServer caseServer;
            caseServer.setHandler ([&] (const RecordedRequest&) { return c.reply; });
            platform.setServerAddress (caseServer.address());
            platform.clearMessages();
            // Removes what an earlier successful run stored. Otherwise the check for this child
            // would pass or fail on an old balance.
            userData.removeChild (userData.getChildWithName ("Brindlepak"), nullptr);
            // Lets change messages still pending from the run before be delivered, so that they
            // are not counted after the reset below.
            runFor (10);
            changes.count = 0;

            const bool result = clip ? adaptor.purchaseAudioClip (9) : adaptor.purchase_preset (9);
            // The purchase returns its result directly, but its change message needs the loop to
            // run before the count can be read.
            runFor (50);
            const juce::String what = juce::String (c.name) + (clip ? " (clip)" : " (preset)");

            EXPECT_EQ (result, c.result) << what;
            const auto notices = platform.notices();
            if (juce::String (c.message).isEmpty())
            {
                EXPECT_TRUE (notices.isEmpty()) << what;
            }
            else
            {
                // Stops the test before notices[0] is read from an empty list.
                ASSERT_EQ (notices.size(), 1) << what;
                EXPECT_EQ (notices[0], c.message) << what;
            }
            EXPECT_EQ (changes.count > 0, c.changeMessage) << what;
            EXPECT_EQ (userData.getChildWithName ("Brindlepak").isValid(), c.changeMessage) << what;

            // Stored under its path for the listeners.
            auto path = API_Adaptor::serverUrl (clip ? "clips/purchase" : "presets/purchase/");
            // The text includes the parameters, and "=9" matches the item id in either form of the
            // request. A refused or failed purchase must be stored as well, not just a successful
            // one.
            EXPECT_EQ (adaptor.getMostRecentResponseOfType (path).url.toString (true).contains ("=9"), true) << what;

            runFor (c.reply.delayMs > 0 ? 2500 : 0); // a late reply brings no second request
            // Sorted into two lists so that a failure can name the unrelated requests too. Those
            // are allowed; a second purchase is not.
            juce::StringArray purchases, others;
            for (auto& r : caseServer.requests())
                (isPurchasePath (r.path) ? purchases : others).add (r.method + " " + r.path);
            EXPECT_EQ (purchases.size(), 1) << what << ": " << purchases.joinIntoString ("; ")
                                            << " (other requests: " << others.joinIntoString ("; ") << ")";
        }
    }
    // The last caseServer is gone by now, so its address must not stay in use.
    platform.setServerAddress (server.address());
}

// Checks that the number or text survives from the reply to getBalance() without rounding. Kept as
// a float, 1234567.89 would become 1234567.875 and fail the comparison, and the text "12.50" is
// expected as text.
TEST_F (ProtocolTest, BalanceIsKeptExactlyAsTheServerSentIt)
{
    struct Case
    {
        const char* body;
        juce::var expected;
    };
    const Case cases[] = {
        { R"({"balance": 12.5})", 12.5 },
        { R"({"balance": 0.1})", 0.1 },
        { R"({"balance": 1234567.89})", 1234567.89 },
        { R"({"balance": 3})", 3 },
        { R"({"balance": "12.50"})", "12.50" },
    };

    for (auto& c : cases)
    {
        server.answer ("/presets/purchase/", Reply::json (c.body));
        ASSERT_TRUE (adaptor.purchase_preset (1)) << c.body;
        EXPECT_TRUE (API_Adaptor::getBalance() == c.expected) << c.body << " gave " << API_Adaptor::getBalance().toString();
        EXPECT_FALSE (userData.hasProperty ("balance")) << c.body; // one balance, in one place
    }
    // Five purchases in a row must update the same child rather than add one each.
    EXPECT_EQ (userData.getNumChildren(), 1);
}

// Each purchase must reach the server by itself, and its result must come from that request's own
// reply, even when an earlier reply for the same path is still stored.
TEST_F (ProtocolTest, PurchasesNeedAUserAndAreNeverMergedWithAnother)
{
    // The two clips differ in nothing but the id, so a reply mixed up between them would turn the
    // expected result around.
    server.setHandler ([] (const RecordedRequest& r) {
        // The server sells clip 1 and refuses clip 2.
        return r.field ("clip_id") == "1" ? Reply::json (R"({"balance": 5, "clip_id": 1})")
                                          : Reply::json (R"({"error_message": "Sold Out"})");
    });

    // A negative clip id is turned down without a notice and without a request; the count of three
    // further down covers this call too.
    EXPECT_FALSE (adaptor.purchaseAudioClip (-1));
    EXPECT_TRUE (platform.notices().isEmpty());

    EXPECT_TRUE (adaptor.purchaseAudioClip (1));
    EXPECT_FALSE (adaptor.purchaseAudioClip (2)); // the stored success of clip 1 is not its outcome
    EXPECT_TRUE (adaptor.purchaseAudioClip (1));  // a second click is a second purchase
    auto seen = server.requests();
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0].field ("clip_id"), "1");
    EXPECT_EQ (seen[1].field ("clip_id"), "2");
    EXPECT_EQ (seen[2].field ("clip_id"), "1");

    // Without an id nobody is logged in. All three kinds of purchase must then stop before
    // sending, which is why the server's count stays at 3 while one notice per call is shown.
    userData.removeProperty ("id", nullptr);
    platform.clearMessages();
    EXPECT_FALSE (adaptor.purchase_preset (3));
    EXPECT_FALSE (adaptor.purchaseAudioClip (3));
    EXPECT_FALSE (adaptor.purchasePack (3));
    EXPECT_EQ (server.count(), 3);
    ASSERT_EQ (platform.notices().size(), 3);
    EXPECT_EQ (platform.notices()[0], "Not Logged In!");

    // A preset id of -1 is sent like any other.
    userData.setProperty ("id", 42, nullptr);
    server.answer ("/presets/purchase/", Reply::json ("{}"));
    adaptor.purchase_preset (-1);
    EXPECT_EQ (server.requests().back().field ("preset_id"), "-1");
}

//==============================================================================
TEST_F (ProtocolTest, PresetUploadSendsItsMetadataFieldsAndFile)
{
    server.answer ("/presets/upload_preset/", Reply::json (R"({"object": {"id": 3}})"));
    auto file = makeFile ("Warm.fx", "fx bytes");

    // The metadata comes from a function so that it is built when its case runs; the upload writes
    // into the tree it is given.
    struct Case
    {
        const char* name;
        std::function<juce::ValueTree()> meta;
        const char* fields;
    };
    // In the first case STATE, Owned and the empty comments are not sent, the asset's id becomes
    // audio_clip, and the old version "1.0" is replaced without losing its place after the name.
    // In the second there is no version to replace, so it follows pack_name, and an asset id of -1
    // adds no field.
    const Case cases[] = {
        { "skipped keys and an asset", [] {
             juce::ValueTree m ("meta");
             m.setProperty ("name", "Warm", nullptr).setProperty ("STATE", "abc", nullptr).setProperty ("Owned", true, nullptr).setProperty ("comments", "", nullptr).setProperty ("product_version", "1.0", nullptr);
             m.appendChild (juce::ValueTree ("asset").setProperty ("id", 42, nullptr), nullptr);
             return m;
         },
          "name,product_version,audio_clip,user_email" },
        { "version added last, asset -1", [] {
             juce::ValueTree m ("meta");
             m.setProperty ("name", "Warm", nullptr).setProperty ("pack_name", "Core", nullptr);
             m.appendChild (juce::ValueTree ("asset").setProperty ("id", -1, nullptr), nullptr);
             return m;
         },
          "name,pack_name,product_version,user_email" },
    };

    for (auto& c : cases)
    {
        // Kept in a variable because it is read again after the upload. A ValueTree copy shares
        // its data, so a property set during the upload is visible here.
        auto meta = c.meta();
        const auto before = server.count();
        adaptor.uploadPreset (meta, file);
        ASSERT_TRUE (runUntil ([&] { return server.count() > before; })) << c.name;
        ASSERT_TRUE (settle (adaptor)) << c.name;

        auto r = server.requests().back();
        EXPECT_EQ (r.fieldNames().joinIntoString (","), c.fields) << c.name;
        EXPECT_EQ (r.field ("product_version"), "8.28") << c.name;
        EXPECT_EQ (meta.getProperty ("product_version").toString(), "8.28") << c.name; // the caller's tree keeps it
        // Guards the reads of files[0] that follow.
        ASSERT_EQ (r.files.size(), 1u) << c.name;
        EXPECT_EQ (r.files[0].field, "preset_file");
        EXPECT_EQ (r.files[0].fileName, "Warm.fx");
        EXPECT_EQ (r.files[0].content.toString(), "fx bytes");
    }
    // The first request in the log belongs to the first case, whose asset has the id 42.
    EXPECT_EQ (server.requests()[0].field ("audio_clip"), "42");

    auto reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("presets/upload_preset/"));
    EXPECT_FALSE (reply.failed);
    // The reply's "object" has become the first child of the tree, and its id a property of that
    // child.
    EXPECT_EQ ((int) reply.tree.getChild (0).getProperty ("id"), 3);
}

// downloadAudio asks for the clip's record first and then downloads the link named in it. Its
// result says whether a download was started; whether the file arrived is known after the wait.
TEST_F (ProtocolTest, ClipDownloadFollowsOnlyAPermittedLinkOfItsRecord)
{
    // Points at the same address as the API itself, which is permitted, unlike the plain http link
    // to another host in the table.
    const auto clipLink = server.address() + "/clips/Deep.wav";
    server.answer ("/clips/Deep.wav", Reply::file (juce::MemoryBlock ("wave", 4)));

    struct Case
    {
        const char* name;
        juce::String record;
        bool downloads;
    };
    // The preview link is used when download_link is missing, but not when it is present and
    // empty. In the first case the unusable preview "x" does no harm because the full link is
    // preferred.
    const Case cases[] = {
        { "full clip", R"({"download_link": ")" + clipLink + R"(", "preview_link": "x"})", true },
        { "preview only", R"({"preview_link": ")" + clipLink + R"("})", true },
        { "empty full link", R"({"download_link": "", "preview_link": ")" + clipLink + R"("})", false },
        { "no link", R"({"id": 5})", false },
        { "plain http elsewhere", R"({"download_link": "http://clips.example/Deep.wav"})", false },
        { "not JSON", "<html>", false },
    };

    for (auto& c : cases)
    {
        server.answer ("/audioclip/get_audio_info/", Reply::text (c.record));
        // Both successful cases save to the same place, so a file left from the case before would
        // hide a failed download or look like an unwanted one.
        getLocalFileForDownload (juce::URL (clipLink)).deleteFile();
        EXPECT_EQ (adaptor.downloadAudio (5, "Core"), c.downloads) << c.name;
        ASSERT_TRUE (quiet()) << c.name;
        EXPECT_EQ (getLocalFileForDownload (juce::URL (clipLink)).existsAsFile(), c.downloads) << c.name;
    }
    EXPECT_EQ (server.count ("/audioclip/get_audio_info/"), 6);
    // Two of the six records name a usable link, so the file is fetched twice.
    EXPECT_EQ (server.count ("/clips/Deep.wav"), 2);

    // The synchronous record query is stored without a change message; a negative id sends nothing.
    server.answer ("/audioclip/get_audio_info/", Reply::json (R"({"id": 5})"));
    // Delivers what is still pending from the downloads, so that the count below belongs to the
    // two record queries.
    runFor (50);
    changes.count = 0;
    adaptor.getClipInfo (5, true, false);
    adaptor.getClipInfo (-1, true, false);
    runFor (50);
    EXPECT_EQ (changes.count, 0);
    // Six queries from the table and one from here; the negative id adds none.
    EXPECT_EQ (server.count ("/audioclip/get_audio_info/"), 7);
    EXPECT_EQ ((int) adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("audioclip/get_audio_info/")).tree.getProperty ("id"), 5);
}

//==============================================================================
TEST_F (ProtocolTest, EveryCallReportsAFailedServerAsAFailure)
{
    auto png = makeFile ("pack.png", "PNG");

    // Each call says whether it reported the failure: a false result, an invalid tree, or a
    // stored reply marked failed under its path.
    auto storedFailed = [&] (const char* path) {
        settle (adaptor);
        auto reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl (path));
        return reply.url.toString (false).isNotEmpty() && reply.failed && reply.tree.getNumProperties() == 0;
    };

    // The function makes the call and returns true when the failure was reported in the way that
    // this call reports it.
    struct Call
    {
        const char* name;
        std::function<bool()> failedAsSeen;
    };
    // Calls with a direct result are judged by it, and often by the stored reply as well; queued
    // ones have the stored reply alone. The picture upload must leave two failures, one for the
    // upload and one for the pack record queried after it. The call that is "not stored" is judged
    // by its invalid tree alone.
    const std::vector<Call> calls = {
        { "clip search", [&] { SearchParameters p; adaptor.refreshSearch (p); return storedFailed ("audioclip/search_audio/"); } },
        { "pack search", [&] { SearchParameters p; p.kind = 1; adaptor.refreshSearch (p); return storedFailed ("pack/search/"); } },
        { "preset search", [&] { SearchParameters p; p.kind = 2; adaptor.refreshSearch (p); return storedFailed ("presets/get_presets/"); } },
        { "preset pack search", [&] { SearchParameters p; p.kind = 3; adaptor.refreshSearch (p); return storedFailed ("presets/search_packs/"); } },
        { "clip pack", [&] { adaptor.viewPack (1, 1); return storedFailed ("audioclip/search_audio/"); } },
        { "preset pack", [&] { adaptor.viewPresetPack (1); return storedFailed ("presets/get_presets/"); } },
        { "preset pack record", [&] { adaptor.getPresetPackInfo (1); return storedFailed ("presets/get_pack/"); } },
        { "pack record", [&] { adaptor.getPackInfo (1); return storedFailed ("pack/get_pack_info/"); } },
        { "list packs", [&] { return ! adaptor.listPresetPacks ("Brimvale", API_Adaptor::Timing::synchronous).isValid() && storedFailed ("presets/list_packs/"); } },
        { "list packs, not stored", [&] { return ! adaptor.listPresetPacks ("Brimvale", API_Adaptor::Timing::synchronousNotStored).isValid(); } },
        { "preset record", [&] { adaptor.getPresetInfo ("Warm", "Brimvale", true); return storedFailed ("presets/get_preset/"); } },
        { "clip record", [&] { adaptor.getClipInfo (1, true, false); return storedFailed ("audioclip/get_audio_info/"); } },
        { "clip by file", [&] { return ! adaptor.getClipInfoForFile ("Core", "a.wav").isValid(); } },
        { "clip download", [&] { return ! adaptor.downloadAudio (1, {}); } },
        { "preset purchase", [&] { return ! adaptor.purchase_preset (1) && storedFailed ("presets/purchase/"); } },
        { "clip purchase", [&] { return ! adaptor.purchaseAudioClip (1) && storedFailed ("clips/purchase"); } },
        { "pack purchase", [&] { return ! adaptor.purchasePack (1) && storedFailed ("presets/purchase_pack/"); } },
        { "purchase report", [&] { adaptor.setPresetPurchased (1); return storedFailed ("presets/BK_asset_purchased/"); } },
        { "preset upload", [&] { adaptor.uploadPreset (juce::ValueTree ("meta").setProperty ("name", "W", nullptr), png); return storedFailed ("presets/upload_preset/"); } },
        { "clip upload", [&] { return adaptor.uploadAudioClip ("t", "p", png).failed && storedFailed ("audioclip/upload_audio/"); } },
        { "clip picture", [&] { return adaptor.setAudioThumbnail (1, png).failed; } },
        { "pack picture", [&] { adaptor.updatePackImage (1, true, png); return storedFailed ("clips/pack/update/") && storedFailed ("pack/get_pack_info/"); } },
        { "preset deletion", [&] { return adaptor.deletePreset (1, "W").failed && storedFailed ("presets/delete/"); } },
        { "preset into pack", [&] { return adaptor.addPresetToPack (1, 2).failed; } },
        { "login", [&] { return ! API_Adaptor::customerLogin ("a@b.example", "pw").isValid(); } },
        { "sign-up", [&] { return ! API_Adaptor::customerRegistration ("a@b.example", "A", "pw").isValid(); } },
        { "user by id", [&] { adaptor.getUserInfo (3); return storedFailed ("registration/get_user_info/"); } },
        { "user by e-mail", [&] { return ! adaptor.get_KV_UserInfo ("a@b.example", true).isValid(); } },
        { "profile picture", [&] { return ! API_Adaptor::uploadProfileImage (png).isValid(); } },
        { "news", [&] { adaptor.getNews(); return storedFailed ("marketing/get_news/"); } },
        { "versions", [&] { adaptor.getAllCurrentVersions(); return storedFailed ("updates/get_all_current_versions/"); } },
    };

    // A null reply function means that there is no server to answer at all.
    struct Mode
    {
        const char* name;
        std::function<Reply()> reply;
    };
    // The bodies of the 500 and of the truncated reply carry a balance, an id and an e-mail on
    // purpose. Code that read them without regard to the status or the missing end could take the
    // call for a success.
    const Mode modes[] = {
        { "server down", nullptr },
        { "500", [] { return Reply::error (500, R"({"balance": 1, "id": 1, "email": "a"})"); } },
        { "truncated", [] { return Reply::json (R"({"balance": 1, "id": 1, "email": "a"})").truncatedTo (12); } },
        { "not JSON", [] { return Reply::text ("<html>Service Unavailable</html>"); } },
    };

    for (auto& mode : modes)
    {
        LoopbackServer modeServer;
        if (mode.reply != nullptr)
        {
            modeServer.setHandler ([&] (const RecordedRequest&) { return mode.reply(); });
            platform.setServerAddress (modeServer.address());
        }
        else
        {
            // Nothing is meant to listen on this port, so the connection itself fails rather than
            // the reply.
            platform.setServerAddress ("http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()));
        }

        for (auto& call : calls)
        {
            {
                // The responses are shared with the adaptor's own work, hence the lock; the inner
                // block releases it before the call, which has to store its reply. Clearing
                // matters because several calls share a path: a failure left by "clip search"
                // would otherwise pass for one by "clip pack".
                const juce::ScopedLock sl (adaptor.responseLock);
                adaptor.responses.clear();
            }
            EXPECT_TRUE (call.failedAsSeen()) << call.name << ", " << mode.name;
        }

        if (mode.reply != nullptr)
        {
            EXPECT_GE (modeServer.count(), (int) calls.size() - 1) << mode.name; // only the download is not fetched
        }
    }
    // modeServer ends with each round, so the platform must be turned back to a server that still
    // exists.
    platform.setServerAddress (server.address());
}

//==============================================================================
TEST_F (ProtocolTest, RedirectsNeverTakeAPasswordOrAPurchaseElsewhere)
{
    // Answers with a valid id and balance, so a login or purchase that followed the redirect to it
    // would look successful and fail the checks below.
    LoopbackServer elsewhere;
    elsewhere.setHandler ([] (const RecordedRequest&) { return Reply::json (R"({"id": 1, "balance": 1})"); });
    const auto away = elsewhere.address();

    // The fields of the request choose the target: "to" set to "here" moves a login or purchase
    // within the same server, and OS set to "plain" sends the news query to an http address on
    // another host. Any path ending in "/moved/" is a destination and answers with id 2, which
    // tells it apart from the other server's id 1.
    server.setHandler ([&] (const RecordedRequest& r) {
        if (r.path.endsWith ("/moved/"))
            return Reply::json (R"({"id": 2, "balance": 2})");
        if (r.path == "/customer/login/" || r.path == "/presets/purchase/")
            return Reply::redirect (307, r.field ("to") == "here" ? r.path + "moved/" : away + r.path);
        if (r.path == "/marketing/get_news/")
            return Reply::redirect (302, r.field ("OS") == "plain" ? juce::String ("http://news.example/x/") : away + "/x/");
        if (r.path == "/loop/")
            return Reply::redirect (302, "/loop/");
        if (r.path == "/clips/a.wav")
            return Reply::redirect (302, away + "/clips/a.wav");
        if (r.path == "/clips/b.wav")
            return Reply::redirect (302, "http://clips.example/clips/b.wav");
        return Reply::error (404);
    });

    // A password or a purchase goes to another origin never; on the same origin it may.
    EXPECT_FALSE (API_Adaptor::customerLogin ("a@b.example", "secret").isValid());
    EXPECT_FALSE (adaptor.purchase_preset (1));
    EXPECT_EQ (elsewhere.count(), 0);

    // Built by hand because customerLogin has no way to add the "to" field that asks for a move
    // within the server.
    auto sameOrigin = API_Adaptor().makeAPICall (API_Adaptor::serverUrl ("customer/login/")
                                                     .withParameter ("email", "a")
                                                     .withParameter ("password", "p")
                                                     .withParameter ("to", "here"),
                                                 true);
    EXPECT_FALSE (sameOrigin.failed);
    EXPECT_EQ ((int) sameOrigin.tree.getProperty ("id"), 2);
    EXPECT_EQ (server.requests().back().path, "/customer/login/moved/");
    EXPECT_EQ (server.requests().back().field ("password"), "p"); // the moved request is the same request

    // Other requests may move to another permitted address, never to plain http elsewhere.
    auto moved = adaptor.makeAPICall (API_Adaptor::serverUrl ("marketing/get_news/").withParameter ("OS", "OSX"), true);
    EXPECT_FALSE (moved.failed);
    // One request is the news query. The login and the purchase above must not have added to it.
    EXPECT_EQ (elsewhere.count(), 1);
    auto plain = adaptor.makeAPICall (API_Adaptor::serverUrl ("marketing/get_news/").withParameter ("OS", "plain"), true);
    EXPECT_TRUE (plain.failed);

    // Redirects end after a few hops.
    const auto before = server.count();
    // The path redirects to itself, so it would go on for ever without a limit. The server sees
    // the first request and then one for each redirect followed, hence the extra one in the count.
    EXPECT_TRUE (adaptor.makeAPICall (API_Adaptor::serverUrl ("loop/"), true).failed);
    EXPECT_EQ (server.count() - before, API_Adaptor::maxRedirects + 1);

    // A download's redirect is held to the same rule.
    elsewhere.setHandler ([] (const RecordedRequest&) { return Reply::file (juce::MemoryBlock ("wave", 4)); });
    auto a = juce::URL (server.address() + "/clips/a.wav");
    auto b = juce::URL (server.address() + "/clips/b.wav");
    // Both downloads start, since the addresses asked for are permitted. The refusal of the second
    // comes later, when its redirect is seen, and shows as a missing file.
    ASSERT_TRUE (adaptor.download (a));
    ASSERT_TRUE (adaptor.download (b));
    ASSERT_TRUE (quiet());
    // The file is found under the address first asked for, not under the one it was redirected to.
    EXPECT_TRUE (getLocalFileForDownload (a).existsAsFile());
    EXPECT_FALSE (getLocalFileForDownload (b).exists());
}

// Tests the rule for redirects as a plain function, without a server or the fixture.
TEST (RedirectTarget, OnlyPermittedAddressesAndForCredentialsTheSameOrigin)
{
    // Carries a parameter so that the loop can check that it is passed on to the new address.
    const juce::URL from = juce::URL ("https://api.kestrivane.example/customer/login/").withParameter ("email", "a");

    struct Case
    {
        const char* location;
        bool sameOriginOnly;
        // Empty when the redirect must be refused.
        const char* expected;
    };
    // With sameOriginOnly, port 443 written out equals the https default and the letter case of
    // scheme and host does not count, but another host, port or scheme is refused. Without it
    // another https host is accepted. Plain http, a location starting with two slashes, a relative
    // path without a leading slash, another scheme and an empty location are refused even then.
    const Case cases[] = {
        { "/customer/login2/", true, "https://api.kestrivane.example/customer/login2/" },
        { "https://api.kestrivane.example:443/x/?q=1#f", true, "https://api.kestrivane.example:443/x/" },
        { "HTTPS://API.kestrivane.example/x/", true, "HTTPS://API.kestrivane.example/x/" },
        { "https://cdn.kestrivane.example/x/", true, "" },
        { "https://api.kestrivane.example:8443/x/", true, "" },
        { "http://api.kestrivane.example/x/", true, "" },
        { "https://cdn.kestrivane.example/x/", false, "https://cdn.kestrivane.example/x/" },
        { "http://cdn.kestrivane.example/x/", false, "" },
        { "//cdn.kestrivane.example/x/", false, "" },
        { "x/y/", false, "" },
        { "javascript:alert(1)", false, "" },
        { "", false, "" },
    };

    for (auto& c : cases)
    {
        auto next = API_Adaptor::redirectTarget (from, c.location, c.sameOriginOnly);
        // A refusal becomes an empty string, so one comparison covers both outcomes. toString
        // (false) leaves the parameters out, which is why the expected addresses show none.
        EXPECT_EQ (next.has_value() ? next->toString (false) : juce::String(), c.expected) << c.location;
        if (next.has_value())
        {
            EXPECT_EQ (next->getParameterValues()[0], "a") << c.location; // the same request goes on
        }
    }
}
