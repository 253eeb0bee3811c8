/*
 * Exercises the web client against loopback servers, from address checks to queued and immediate
 * calls, stored replies, crash-log uploads and certificate checks. A queued request is taken by a
 * worker thread, posted, converted from JSON to a ValueTree and stored, after which a change
 * message tells listeners to look it up by address. An immediate call hands its reply back to the
 * caller. Queue and reply list are shared with the worker, so tests take the locks or wait for the
 * adaptor to settle before reading them. Reply ages follow the test platform's clock, while waits
 * and time-outs run in real time.
 */
#include "RestFixture.h"
#include "TlsLoopbackServer.h"
#include "services/CrashHandler.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

using namespace rest_testing;
using Response = API_Adaptor::Response;

namespace
{
// Builds the usual request with its parameters in a fixed order. The search text tells one request
// from another in the server's list.
juce::URL searchUrl (const juce::String& text)
{
    return API_Adaptor::serverUrl ("presets/get_presets/")
        .withParameter ("product_name", "Brimvale")
        .withParameter ("search", text);
}
}

//==============================================================================
TEST (ApiAdaptorAddress, OneBaseAddressJoinedWithOneHelper)
{
    // No request is made here, so the platform is enough and no server is started.
    testing_support::TestPlatform platform;

    platform.setServerAddress ("https://api.kestrivane.example/");
    // The trailing slash is dropped from the base address, so a path joins with exactly one slash
    // whether or not it begins with its own.
    EXPECT_EQ (API_Adaptor::serverAddress(), "https://api.kestrivane.example");
    EXPECT_EQ (API_Adaptor::serverUrl ("/presets/get_presets/").toString (false), "https://api.kestrivane.example/presets/get_presets/");
    EXPECT_EQ (API_Adaptor::serverUrl ("presets/get_presets/").toString (false), "https://api.kestrivane.example/presets/get_presets/");

    struct Case
    {
        const char* url;
        bool server, download;
    };
    // HTTPS passes, and plain HTTP passes for loopback hosts. Two rows merely look like loopback:
    // one is a longer host name that begins with the same digits, the other has them as user
    // information before the at sign. The check must therefore compare the parsed host and not the
    // start of the text.
    const Case cases[] = {
        { "https://api.kestrivane.example/x/", true, true },
        { "http://127.0.0.1:8080/x/", true, true },
        { "http://localhost:8080/x/", true, true },
        { "http://[::1]:8080/x/", true, true },
        { "http://api.kestrivane.example/x/", false, false },
        { "http://127.0.0.1.evil.example/x/", false, false },
        { "http://127.0.0.1@evil.example/x/", false, false },
        { "ftp://api.kestrivane.example/x", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (API_Adaptor::isPermittedServerUrl (juce::URL (c.url)), c.server) << c.url;
        EXPECT_EQ (API_Adaptor::isPermittedDownloadUrl (juce::URL (c.url)), c.download) << c.url;
    }
}

TEST_F (RestFixture, PlainHttpToAnotherHostIsNeverSent)
{
    platform.setServerAddress ("http://api.kestrivane.example");
    API_Adaptor adaptor;
    auto reply = adaptor.makeAPICall (API_Adaptor::serverUrl ("presets/get_presets/"), true);
    EXPECT_TRUE (reply.failed);
    // Status 0 means that no HTTP status was received; the time-out case further down gives the
    // same value.
    EXPECT_EQ (reply.status, 0);
    EXPECT_EQ (reply.tree.getNumProperties(), 0);
}

//==============================================================================
TEST_F (RestFixture, QueuedCallPostsFieldsInOrderAndStoresTheConvertedReply)
{
    server.answer ("/presets/get_presets/", Reply::json (R"({"pagination": {"page": 1, "pages": 3}, "presets": [{"id": 5}]})"));

    API_Adaptor adaptor;
    ChangeCounter changes;
    adaptor.addChangeListener (&changes);

    auto url = searchUrl ("deep space");
    // With false the call is queued, and an empty response comes back at once.
    auto immediate = adaptor.makeAPICall (url, false);
    EXPECT_TRUE (immediate.text.isEmpty());
    EXPECT_TRUE (immediate.url.toString (true).isEmpty());

    // The reply is stored before the change message goes out, so it can be looked up as soon as
    // the counter moves.
    ASSERT_TRUE (runUntil ([&] { return changes.count > 0; }));

    // The lookup leaves parameters aside: the bare address finds the reply to the full one, which
    // keeps its parameters in url.
    auto reply = adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("presets/get_presets/"));
    EXPECT_FALSE (reply.failed);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.url.toString (true), url.toString (true));
    // A JSON object becomes a child named after its key, and an array becomes a child with one
    // child per element.
    EXPECT_EQ ((int) reply.tree.getChildWithName ("pagination").getProperty ("pages"), 3);
    EXPECT_EQ ((int) reply.tree.getChildWithName ("presets").getChild (0).getProperty ("id"), 5);

    auto seen = server.requests();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].method, "POST");
    EXPECT_EQ (seen[0].path, "/presets/get_presets/");
    EXPECT_EQ (seen[0].fieldNames().joinIntoString (","), "product_name,search");
    EXPECT_EQ (seen[0].field ("search"), "deep space");
    // The parameters travel in the body of the POST and leave the query string empty.
    EXPECT_TRUE (seen[0].query.empty());

    EXPECT_TRUE (settle (adaptor));
    // The counter is declared after the adaptor and so is destroyed first; it must be unregistered
    // before that.
    adaptor.removeChangeListener (&changes);
}

TEST_F (RestFixture, WaitingDuplicatesAreDroppedButATakenRequestCanBeQueuedAgain)
{
    server.answer ("/presets/get_presets/", Reply::json ("{}"));
    // Holding the reply keeps the worker busy with the first request, so the ones added next stay
    // in the queue.
    server.holdReplies (true);

    API_Adaptor adaptor;
    adaptor.addRequest (searchUrl ("a"));
    ASSERT_TRUE (server.waitForRequests (1)); // the worker has taken "a"

    adaptor.addRequest (searchUrl ("b"));
    adaptor.addRequest (searchUrl ("b")); // waiting already: dropped
    adaptor.addRequest (searchUrl ("B")); // differs in a value: queued
    adaptor.addRequest (searchUrl ("a")); // taken, not waiting: queued again
    {
        // The worker takes requests from the same array on its own thread.
        const juce::ScopedLock sl (adaptor.requestLock);
        // "b", "B" and the second "a" are waiting.
        EXPECT_EQ (adaptor.requests.size(), 3);
    }

    server.holdReplies (false);
    // One request already taken and three from the queue make four.
    ASSERT_TRUE (runUntil ([&] { return server.count() >= 4; }));
    ASSERT_TRUE (settle (adaptor));

    juce::StringArray order;
    for (auto& r : server.requests())
        order.add (r.field ("search"));
    EXPECT_EQ (order.joinIntoString (","), "a,b,B,a");
    // Counted again once the adaptor has settled, so a late duplicate would show.
    EXPECT_EQ (server.count(), 4);
}

TEST_F (RestFixture, StoredRepliesOnePerAddressMatchedAndExpiredByTheTestClock)
{
    API_Adaptor adaptor;
    auto path = API_Adaptor::serverUrl ("presets/get_presets/");

    EXPECT_FALSE (adaptor.getLastTree().isValid());

    // Stores replies directly, without a server, which leaves their age to the test clock.
    adaptor.saveResponse (searchUrl ("one"), R"({"n": 1})");
    adaptor.saveResponse (searchUrl ("two"), R"({"n": 2})");
    adaptor.saveResponse (API_Adaptor::serverUrl ("pack/search/"), "not json");
    adaptor.saveResponse (API_Adaptor::serverUrl ("marketing/get_news/"), "file:///tmp/x"); // never stored

    // The second search replaces the first, since both have the same address without parameters.
    // With the pack search that makes two.
    ASSERT_EQ (adaptor.responses.size(), 2);
    // Asking for "one" gives the reply to "two", because the lookup ignores the search text.
    EXPECT_EQ ((int) adaptor.getMostRecentResponseOfType (searchUrl ("one")).tree.getProperty ("n"), 2);
    EXPECT_EQ ((int) adaptor.getMostRecentResponseOfType (path).tree.getProperty ("n"), 2);
    EXPECT_EQ (adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("pack/search/")).text, "not json");
    EXPECT_FALSE (adaptor.getLastTree().hasType ("nothing"));
    EXPECT_EQ (adaptor.getLastTree().getNumProperties(), 0); // the newest is the non-JSON one

    // Removal compares the full text ignoring case; other parameters stay.
    auto stored = adaptor.getMostRecentResponseOfType (path);
    auto otherCase = stored;
    // Changes the case of everything but the scheme.
    otherCase.url = juce::URL (stored.url.toString (true).toUpperCase().replace ("HTTP://", "http://"));
    // Removal is stricter than lookup: the stored reply is for "two", so asking to remove "one"
    // takes nothing away.
    adaptor.removeResponse ({ {}, {}, 0, searchUrl ("one") });
    EXPECT_EQ (adaptor.responses.size(), 2);
    adaptor.removeResponse (otherCase);
    EXPECT_EQ (adaptor.responses.size(), 1);

    // Ages come from the platform's clock: exactly 5000 ms stays, 5001 ms goes.
    adaptor.saveResponse (searchUrl ("three"), R"({"n": 3})");
    // The test clock has not moved since the first reply was saved, so the pack search and "three"
    // have the same age and expire together.
    platform.advance (5000);
    adaptor.removeOldResponses();
    EXPECT_EQ (adaptor.responses.size(), 2);
    platform.advance (1);
    adaptor.removeOldResponses();
    EXPECT_EQ (adaptor.responses.size(), 0);
    EXPECT_FALSE (adaptor.getLastTree().isValid());
}

TEST_F (RestFixture, FinishedCycleDropsExpiredReplies)
{
    server.answer ("/presets/get_presets/", Reply::json (R"({"fresh": 1})"));
    API_Adaptor adaptor;
    adaptor.saveResponse (API_Adaptor::serverUrl ("pack/search/"), "{}");
    // 6000 ms is past the 5000 ms limit, so the saved reply is due to go once a request cycle
    // ends.
    platform.advance (6000);

    adaptor.addRequest (searchUrl ("x"));
    ASSERT_TRUE (settle (adaptor));

    const juce::ScopedLock sl (adaptor.responseLock);
    // removeOldResponses() is not called here; the worker's own cycle did the clearing and left
    // the new reply.
    ASSERT_EQ (adaptor.responses.size(), 1);
    EXPECT_TRUE (adaptor.responses[0].tree.hasProperty ("fresh"));
}

//==============================================================================
TEST_F (RestFixture, FailedRequestsNeverLeaveAGoodReply)
{
    // Holds both a plain value and an array, so the checks cover properties and children of the
    // converted tree.
    const juce::String good = R"({"balance": 12.5, "results": [{"id": 1}]})";
    auto withStatus = [] (Reply r, int status) { r.status = status; return r; };

    struct Case
    {
        const char* name;
        std::function<void (LoopbackServer&)> script;
        bool failed;
        int status;
        bool hasTree;
    };

    // Status and failure are separate: an unusable body fails with status 200, and an HTTP error
    // keeps its status but its JSON is not converted. A server without a scripted answer replies
    // 404. In the last row the filler alone is as long as the cap, so the body exceeds it, and
    // being valid JSON it can fail on length alone.
    const Case cases[] = {
        { "good JSON", [&] (LoopbackServer& s) { s.answer ("/presets/get_presets/", Reply::json (good)); }, false, 200, true },
        { "not JSON", [&] (LoopbackServer& s) { s.answer ("/presets/get_presets/", Reply::text ("<html>hi</html>")); }, true, 200, false },
        { "empty body", [&] (LoopbackServer& s) { s.answer ("/presets/get_presets/", Reply::empty()); }, true, 200, false },
        { "HTTP 500, JSON body", [&] (LoopbackServer& s) { s.answer ("/presets/get_presets/", withStatus (Reply::json (good), 500)); }, true, 500, false },
        { "HTTP 404", [&] (LoopbackServer&) {}, true, 404, false },
        { "slower than time-out", [&] (LoopbackServer& s) { s.answer ("/presets/get_presets/", Reply::json (good).slowBy (4000)); }, true, 0, false },
        { "truncated", [&] (LoopbackServer& s) { s.answer ("/presets/get_presets/", Reply::json (good).truncatedTo (10)); }, true, 200, false },
        { "longer than the cap", [&] (LoopbackServer& s) { s.answer ("/presets/get_presets/", Reply::json (R"({"balance": 1, "pad": ")" + juce::String::repeatedString ("x", API_Adaptor::maxReplyBytes) + "\"}")); }, true, 200, false },
    };

    for (auto& c : cases)
    {
        LoopbackServer caseServer;
        c.script (caseServer);
        platform.setServerAddress (caseServer.address());

        API_Adaptor adaptor;
        auto reply = adaptor.makeAPICall (searchUrl ("x"), true);
        // One request per case: a failure is not retried.
        EXPECT_EQ (caseServer.count(), 1) << c.name;

        EXPECT_EQ (reply.failed, c.failed) << c.name;
        EXPECT_EQ (reply.status, c.status) << c.name;
        EXPECT_EQ (reply.tree.hasProperty ("balance"), c.hasTree) << c.name;

        // A failed reply is stored as well, so a later lookup finds the failure and not a blank.
        auto stored = adaptor.getMostRecentResponseOfType (searchUrl ("x"));
        EXPECT_EQ (stored.failed, c.failed) << c.name;
        EXPECT_EQ (stored.tree.hasProperty ("balance"), c.hasTree) << c.name;
        EXPECT_EQ (stored.tree.getNumChildren() > 0, c.hasTree) << c.name;
    }
}

TEST_F (RestFixture, ServerDownGivesAnEmptyFailedReplyAndAChangeMessage)
{
    platform.setServerAddress ("http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()));

    API_Adaptor adaptor;
    ChangeCounter changes;
    adaptor.addChangeListener (&changes);
    adaptor.addRequest (searchUrl ("x"));

    // Listeners hear of a failure too; without the message they would go on waiting.
    ASSERT_TRUE (runUntil ([&] { return changes.count > 0; }));
    auto reply = adaptor.getMostRecentResponseOfType (searchUrl ("x"));
    EXPECT_TRUE (reply.failed);
    EXPECT_TRUE (reply.text.isEmpty());
    EXPECT_EQ (reply.tree.getNumProperties() + reply.tree.getNumChildren(), 0);
    EXPECT_TRUE (settle (adaptor));
    adaptor.removeChangeListener (&changes);
}

TEST_F (RestFixture, SynchronousCallReturnsItsOwnReply)
{
    server.answer ("/presets/get_presets/", Reply::json (R"({"mine": 1})"));
    API_Adaptor adaptor;
    // A reply already in the store would be returned by mistake if the call fetched the latest
    // stored one in place of its own.
    adaptor.saveResponse (API_Adaptor::serverUrl ("pack/search/"), R"({"other": 1})");

    // A body beginning with "file" is not stored, yet the caller gets that body, not another reply.
    server.answer ("/marketing/get_news/", Reply::text ("file:///x"));
    auto unstored = adaptor.makeAPICall (API_Adaptor::serverUrl ("marketing/get_news/"), true);
    EXPECT_EQ (unstored.text, "file:///x");
    EXPECT_FALSE (unstored.tree.hasProperty ("other"));

    auto mine = adaptor.makeAPICall (searchUrl ("s"), true);
    EXPECT_TRUE (mine.tree.hasProperty ("mine"));
    // The pack search and the preset search are stored; the "file" body is not.
    EXPECT_EQ (adaptor.responses.size(), 2);
}

TEST_F (RestFixture, StoppingDuringACallDropsItsReplyAndDestructionDoesNotWaitForTheServer)
{
    server.answer ("/presets/get_presets/", Reply::json ("{}").slowBy (20000));
    // Full-length time-outs make sure that the quick stop below is not just a time-out running
    // out.
    API_Adaptor::setTimeoutScale (1.0);

    ChangeCounter changes;
    auto adaptor = std::make_unique<API_Adaptor>();
    adaptor->addChangeListener (&changes);

    adaptor->addRequest (searchUrl ("x"));
    ASSERT_TRUE (server.waitForRequests (1));
    auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (adaptor->stopThread (10000));
    // The reply would take 20 s, so stopping within 3 s shows that the call was broken off.
    // Unsigned subtraction stays right if the millisecond counter wraps.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);
    // The interrupted call stores nothing, not even a failed reply.
    EXPECT_EQ (adaptor->responses.size(), 0);

    // Adding a request starts the worker again after it was stopped, which sets up the same
    // situation for the destructor.
    adaptor->addRequest (searchUrl ("y"));
    ASSERT_TRUE (server.waitForRequests (2));
    adaptor->removeChangeListener (&changes);
    start = juce::Time::getMillisecondCounter();
    adaptor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u);

    runFor (50);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (RestFixture, LongCallIsBusyWhileItRuns)
{
    server.answer ("/presets/upload_preset/", Reply::json (R"({"id": 9})"));
    server.holdReplies (true);

    API_Adaptor adaptor;
    adaptor.addRequest (API_Adaptor::serverUrl ("presets/upload_preset/"), API_Adaptor::longApiCall);
    ASSERT_TRUE (server.waitForRequests (1));
    // The held reply keeps the call running, so the flag can be read in the middle of it.
    EXPECT_TRUE (adaptor.busy.load());

    server.holdReplies (false);
    ASSERT_TRUE (settle (adaptor));
    EXPECT_FALSE (adaptor.busy.load());
    EXPECT_EQ ((int) adaptor.getMostRecentResponseOfType (API_Adaptor::serverUrl ("presets/upload_preset/")).tree.getProperty ("id"), 9);
}

//==============================================================================
struct CrashLogTest : public RestFixture
{
    CrashLogTest()
    {
        server.answer ("/crashlogs/report_crash/", Reply::json ("{}"));
        log = CrashHandler::logFile();
    }

    // Returns void because the ASSERT macros leave the function with a plain return.
    void writeLog()
    {
        ASSERT_TRUE (log.create().wasOk());
        // Written as plain text without a byte order mark and with fixed line ends, so the upload
        // can be compared character for character.
        ASSERT_TRUE (log.replaceWithText ("frame 0\r\nframe 1", false, false, "\r\n"));
    }

    juce::File log;
};

TEST_F (CrashLogTest, FirstAdaptorUploadsTheLogOnceAndDeletesIt)
{
    // The log has to be there before the first adaptor is built.
    writeLog();
    userData.setProperty ("email", "user@example.com", nullptr);

    {
        API_Adaptor first, second; // only the first posts the upload
        // The log is deleted after the upload, which makes its absence the sign that the work is
        // done.
        ASSERT_TRUE (runUntil ([&] { return ! log.exists(); }));
    }
    // Gives a second upload time to arrive before the requests are counted.
    runFor (100);

    auto seen = server.requests();
    ASSERT_EQ (seen.size(), 1u);
    auto& r = seen[0];
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.path, "/crashlogs/report_crash/");
    // The log is not among these fields; the server lists it under files.
    EXPECT_EQ (r.fieldNames().joinIntoString (","), "product_name,version,OS,user_email");
    EXPECT_EQ (r.field ("product_name"), "Brimvale");
    // The version is written out here and again in the usage test, so both lines change with the
    // reported version.
    EXPECT_EQ (r.field ("version"), "8.28");
    // The middle of the text depends on the machine, so just its start and end are checked.
    EXPECT_TRUE (r.field ("OS").startsWith ("Mac OSX ") && r.field ("OS").endsWith (" (64)"));
    EXPECT_EQ (r.field ("user_email"), "user@example.com");
    ASSERT_EQ (r.files.size(), 1u);
    EXPECT_EQ (r.files[0].field, "crash_file");
    EXPECT_EQ (r.files[0].contentType, "text/plain");
    EXPECT_EQ (r.files[0].content.toString(), "frame 0\r\nframe 1");
}

TEST_F (CrashLogTest, FailedUploadStillDeletesTheLogAndLoggedOutUsesThePlaceholder)
{
    // Answers each request with status 500, whatever its path.
    server.setHandler ([] (const RecordedRequest&) { return Reply::error (500); });
    writeLog();
    {
        API_Adaptor adaptor;
        // The log goes even when the upload fails, so the same log is not sent at each start.
        ASSERT_TRUE (runUntil ([&] { return ! log.exists(); }));
    }
    ASSERT_EQ (server.count(), 1);
    // No email property was set in this test, so the report carries the placeholder address.
    EXPECT_EQ (server.requests()[0].field ("user_email"), juce::String (placeholderAccountAddress));
}

TEST_F (CrashLogTest, AdaptorGoneBeforeThePostedUploadLeavesTheLog)
{
    writeLog();
    {
        // The adaptor is gone before the message queue runs, so the upload it posted no longer has
        // an object to work with.
        API_Adaptor adaptor;
    }
    // Lets the posted message be delivered, which must neither send nor delete anything.
    runFor (300);
    EXPECT_TRUE (log.existsAsFile());
    EXPECT_EQ (server.count(), 0);

    // The flag is never cleared: a later adaptor of this process does not try again.
    API_Adaptor later;
    runFor (300);
    EXPECT_TRUE (log.existsAsFile());
    EXPECT_EQ (server.count(), 0);
}

TEST_F (CrashLogTest, AFolderNamedCrashLogIsNoLog)
{
    // The path exists but is no file, so a test for mere existence would take it for a log.
    ASSERT_TRUE (log.createDirectory().wasOk());
    API_Adaptor adaptor;
    runFor (300);
    EXPECT_EQ (server.count(), 0);
    // The flag stays clear, so a real log can still be uploaded later in this process.
    EXPECT_FALSE (API_Adaptor::uploadingCrash.load());
}

//==============================================================================
namespace
{
// Reports its own destruction through a flag held by the test, because the object can no longer be
// asked once it has deleted itself.
struct DeletingProbe : public API_Adaptor_Deleting
{
    explicit DeletingProbe (std::atomic<bool>& flag) : gone (flag) {}
    ~DeletingProbe() override { gone = true; }
    // A reference, so the flag has to outlive the probe.
    std::atomic<bool>& gone;
};
}

TEST_F (RestFixture, OneShotAdaptorDeletesItselfAfterItsRequest)
{
    server.answer ("/usage/start_session/", Reply::json ("{}"));
    // Atomic because the probe may be destroyed on a different thread from the one waiting here.
    std::atomic<bool> gone { false };

    // A raw pointer on purpose: the probe deletes itself after its request, and a smart pointer
    // would delete it a second time.
    auto* probe = new DeletingProbe (gone);
    probe->addRequest (API_Adaptor::serverUrl ("usage/start_session/"));
    ASSERT_TRUE (runUntil ([&] { return gone.load(); }));
    EXPECT_EQ (server.count ("/usage/start_session/"), 1);
}

TEST_F (RestFixture, UsageReportCarriesItsFieldsInOrder)
{
    server.answer ("/usage/start_session/", Reply::json ("{}"));
    userData.setProperty ("email", "user@example.com", nullptr);

    API_Adaptor_Deleting::sendUsageReport();
    ASSERT_TRUE (server.waitForRequests (1));
    runFor (300); // lets the one-shot adaptor finish and delete itself

    auto r = server.requests()[0];
    EXPECT_EQ (r.path, "/usage/start_session/");
    EXPECT_EQ (r.fieldNames().joinIntoString (","), "user_email,product_name,version,OS,host,region");
    EXPECT_EQ (r.field ("user_email"), "user@example.com");
    EXPECT_EQ (r.field ("product_name"), "Brimvale");
    EXPECT_EQ (r.field ("version"), "8.28");
    // Host and region depend on the machine, so their values are not compared.
    EXPECT_TRUE (r.field ("host").isNotEmpty());
    EXPECT_TRUE (r.field ("region").containsChar (' '));
}

//==============================================================================
TEST_F (RestFixture, ServerCertificatesAreVerified)
{
    TlsLoopbackServer tls;
    // Fetching once without verification proves that the server works, so the failure below can be
    // put down to its certificate.
    ASSERT_TRUE (tls.fetchWithoutVerification ("/presets/get_presets/").contains (R"({"tls": true})"));
    // Taken after that fetch, whose completed handshake must not count against the client.
    const auto before = tls.handshakesCompleted();

    platform.setServerAddress (tls.address());
    API_Adaptor adaptor;
    auto reply = adaptor.makeAPICall (searchUrl ("x"), true);

    // The client did reach the server and began a handshake, so the failure is not a missing
    // connection.
    EXPECT_GE (tls.handshakesStarted(), 1);
    EXPECT_EQ (tls.handshakesCompleted(), before); // the client refused the self-signed certificate
    EXPECT_TRUE (reply.failed);
    EXPECT_FALSE (reply.tree.hasProperty ("tls"));

    // Downloads go through the same verification.
    ASSERT_TRUE (adaptor.download (juce::URL (tls.address() + "/clips/x.wav")));
    auto target = getLocalFileForDownload (juce::URL (tls.address() + "/clips/x.wav"));
    // A download's result is stored under the URL of its local file, so that is the address to
    // wait for.
    ASSERT_TRUE (runUntil ([&] { return adaptor.getMostRecentResponseOfType (juce::URL (target)).text.isNotEmpty(); }));
    EXPECT_TRUE (adaptor.getMostRecentResponseOfType (juce::URL (target)).failed);
    // A refused download must leave no file behind, not even an empty one.
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (tls.handshakesCompleted(), before);
}
