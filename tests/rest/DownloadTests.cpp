/*
 * Runs API_Adaptor downloads against a loopback server and checks the file on disk, the reply kept
 * for it and the requests the server saw. A download is queued by download(), fetched later, and
 * ends in a response filed under the address of the local file, whether it worked or not. Tests
 * wait for that response with awaitDownload(), and hold the server's replies when they need a
 * download to stay waiting or running. Since an old response is found again at once, a test that
 * repeats a download removes it first.
 */
#include "RestFixture.h"
#include "services/CrashHandler.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"

using namespace rest_testing;

namespace
{
// Each byte depends on its position, so lost or shifted data shows up in a comparison. The values
// wrap at 256: byte 36 is 255 and byte 37 is 262 - 256 = 6.
juce::MemoryBlock bytes (int size)
{
    juce::MemoryBlock block ((size_t) size);
    for (int i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) (i * 7 + 3);
    return block;
}

// Every file below folder, hidden ones (temporary downloads) included.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    // Directory scans have no fixed order; sorting makes the joined names comparable.
    names.sort (false);
    return names;
}

struct DownloadTest : public RestFixture
{
    DownloadTest() { adaptor.addChangeListener (&changes); }
    // The listener is removed while both members still exist.
    ~DownloadTest() override { adaptor.removeChangeListener (&changes); }

    juce::URL clip (const juce::String& name) const
    {
        // The parameter is there to show that it reaches the server but leaves no trace in the
        // local file name.
        return juce::URL (server.address() + "/clips/" + name).withParameter ("user", "3");
    }

    juce::File fileFor (const juce::String& name) const { return downloadDirectory.get().getChildFile ("clips/" + name); }

    /** Waits for the reply of a finished download of target. */
    API_Adaptor::Response awaitDownload (const juce::File& target)
    {
        API_Adaptor::Response found;
        runUntil ([&] {
            // The key is the target's file address, not the web address. Text is the sign of a
            // finished download because it holds the target's path on success and on failure
            // alike. If the wait runs out, the returned response has empty text.
            found = adaptor.getMostRecentResponseOfType (juce::URL (target));
            return found.text.isNotEmpty();
        },
                  8000);
        return found;
    }

    // Declared before the adaptor so that it is destroyed after it.
    ChangeCounter changes;
    API_Adaptor adaptor;
};
}

TEST_F (DownloadTest, CompleteDownloadLandsInItsMappedFileAndIsAnnounced)
{
    auto body = bytes (100000);
    server.answer ("/clips/loop.wav", Reply::file (body));

    auto target = fileFor ("loop.wav");
    EXPECT_EQ (getLocalFileForDownload (clip ("loop.wav")), target);
    ASSERT_TRUE (adaptor.download (clip ("loop.wav")));

    auto reply = awaitDownload (target);
    EXPECT_FALSE (reply.failed);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.text, target.getFullPathName());
    EXPECT_TRUE (reply.url.toString (false).startsWith ("file"));
    // Both counts are zero or more, so a zero sum means that the tree has neither properties nor
    // children.
    EXPECT_EQ (reply.tree.getNumProperties() + reply.tree.getNumChildren(), 0);

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, body);
    // Finding just this one name also proves that the temporary file is gone.
    EXPECT_EQ (filesBelow (target.getParentDirectory()).joinIntoString (","), "loop.wav");

    EXPECT_FALSE (adaptor.isDownloading (target));
    // An empty file asks about any download at all, not about one target.
    EXPECT_FALSE (adaptor.isDownloading ({}));
    EXPECT_EQ (adaptor.downloadProgress.load(), 0);
    EXPECT_TRUE (runUntil ([&] { return changes.count >= 2; })); // the worker's and the finished download's

    auto seen = server.requests();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].method, "GET");
    EXPECT_EQ (seen[0].field ("user"), "3"); // parameters travel as the query

    // A present file is not fetched again, and nobody is told anything.
    ASSERT_TRUE (settle (adaptor));
    // Read only once the adaptor has settled, or a late notice from the first download would be
    // counted against the second call.
    auto before = changes.count.load();
    EXPECT_TRUE (adaptor.download (clip ("loop.wav")));
    // Leaves time for an unwanted second request to reach the server before the counts are
    // compared.
    runFor (300);
    EXPECT_EQ (server.count(), 1);
    EXPECT_EQ (changes.count.load(), before);
}

TEST_F (DownloadTest, FailedDownloadsLeaveNoFileAndAreReportedAsFailed)
{
    auto body = bytes (50000);

    struct Case
    {
        const char* name;
        Reply reply;
        int status;
    };
    // The truncated reply carries status 200 but just 20000 of its 50000 bytes, so the status
    // alone cannot tell success from failure. A status of 0 in this table means that the case does
    // not check it.
    const Case cases[] = {
        { "HTTP 500 with a body", Reply::error (500, "<html>Internal error</html>"), 500 },
        { "HTTP 404", Reply::error (404, "missing"), 404 },
        { "truncated", Reply::file (body).truncatedTo (20000), 200 },
        { "slower than the time-out", Reply::file (body).slowBy (4000), 0 },
    };

    int n = 0;
    for (auto& c : cases)
    {
        // A new name for each case, clip1.wav to clip4.wav, keeps one case's response and file
        // from being taken for another's.
        auto name = "clip" + juce::String (++n) + ".wav";
        server.answer ("/clips/" + name, c.reply);

        auto target = fileFor (name);
        ASSERT_TRUE (adaptor.download (clip (name))) << c.name;

        auto reply = awaitDownload (target);
        EXPECT_TRUE (reply.failed) << c.name;
        EXPECT_EQ (reply.text, target.getFullPathName()) << c.name;
        if (c.status != 0)
        {
            EXPECT_EQ (reply.status, c.status) << c.name;
        }
        EXPECT_FALSE (target.exists()) << c.name;
        // Looks at the whole folder, as a partial download would lie under a temporary name rather
        // than the target's.
        EXPECT_TRUE (filesBelow (target.getParentDirectory()).isEmpty()) << c.name << ": " << filesBelow (target.getParentDirectory()).joinIntoString (",");
    }

    // A failed file is not "present": asking again downloads it again.
    server.answer ("/clips/clip1.wav", Reply::file (body));
    ASSERT_TRUE (settle (adaptor));
    // Without this, awaitDownload() below would return the earlier failure immediately.
    adaptor.removeResponse (adaptor.getMostRecentResponseOfType (juce::URL (fileFor ("clip1.wav"))));
    ASSERT_TRUE (adaptor.download (clip ("clip1.wav")));
    EXPECT_FALSE (awaitDownload (fileFor ("clip1.wav")).failed);
    EXPECT_EQ (fileFor ("clip1.wav").getSize(), (juce::int64) body.getSize());
}

TEST_F (DownloadTest, ServerDownIsAFailedDownload)
{
    // Nothing listens on this port, so the connection itself fails. Host and port take no part in
    // the local name, which is why fileFor() still gives the target.
    auto url = juce::URL ("http://127.0.0.1:" + juce::String (LoopbackServer::closedPort()) + "/clips/x.wav");
    ASSERT_TRUE (adaptor.download (url));
    auto reply = awaitDownload (fileFor ("x.wav"));
    EXPECT_TRUE (reply.failed);
    EXPECT_FALSE (fileFor ("x.wav").exists());
}

TEST_F (DownloadTest, OnlyWebLinksAreFollowed)
{
    EXPECT_FALSE (adaptor.download (juce::URL()));
    EXPECT_FALSE (adaptor.addDownload (juce::URL ("file:///etc/passwd"), fileFor ("passwd")));
    EXPECT_FALSE (adaptor.addDownload (juce::URL ("ftp://127.0.0.1/x"), fileFor ("x")));
    // The address is acceptable here; it is the empty target that gets refused.
    EXPECT_FALSE (adaptor.addDownload (clip ("x"), juce::File()));
    const juce::ScopedLock sl (adaptor.requestLock);
    EXPECT_TRUE (adaptor.requests.isEmpty());
}

TEST_F (DownloadTest, TwoRequestsForOneWaitingDownloadFetchItOnce)
{
    server.answer ("/presets/get_presets/", Reply::json ("{}"));
    server.answer ("/clips/a.wav", Reply::file (bytes (1000)));
    // Must come before the first request, so that its reply is held and the downloads behind it
    // stay in the queue.
    server.holdReplies (true);

    adaptor.addRequest (API_Adaptor::serverUrl ("presets/get_presets/"));
    ASSERT_TRUE (server.waitForRequests (1)); // the queue is blocked behind this call
    EXPECT_TRUE (adaptor.download (clip ("a.wav")));
    // The second call also returns true: the file is on its way, though no further fetch is added.
    EXPECT_TRUE (adaptor.download (clip ("a.wav")));

    server.holdReplies (false);
    EXPECT_FALSE (awaitDownload (fileFor ("a.wav")).failed);
    ASSERT_TRUE (settle (adaptor));
    // Gives a duplicate fetch time to show up before counting.
    runFor (200);
    EXPECT_EQ (server.count ("/clips/a.wav"), 1);
}

TEST_F (DownloadTest, RunningDownloadIsSeenAndStoppedWithTheAdaptor)
{
    server.answer ("/clips/slow.wav", Reply::file (bytes (1000)));
    server.holdReplies (true);
    // Keeps the time-outs at full length, so that the held download is still running when its
    // adaptor is destroyed.
    API_Adaptor::setTimeoutScale (1.0);

    auto target = fileFor ("slow.wav");
    {
        // The inner scope destroys this adaptor in the middle of the download, while the server is
        // still holding the reply.
        API_Adaptor own;
        ASSERT_TRUE (own.download (clip ("slow.wav")));
        // download() merely queues; the task starts some time later.
        ASSERT_TRUE (runUntil ([&] { return own.isDownloading ({}); }));

        EXPECT_TRUE (own.isDownloading (target));
        // Targets are matched without regard to letter case.
        EXPECT_TRUE (own.isDownloading (juce::File (target.getFullPathName().toUpperCase())));
        EXPECT_FALSE (own.isDownloading (fileFor ("other.wav")));
        ASSERT_TRUE (server.waitForRequests (1));
    }

    // The reply is released only after the adaptor is gone, and must not produce a file any more,
    // not even a temporary one.
    server.holdReplies (false);
    runFor (200);
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (filesBelow (target.getParentDirectory()).isEmpty());
}

TEST_F (DownloadTest, DownloadsBeyondTheHeldTasksAreRefusedAndSaidSo)
{
    API_Adaptor::setTimeoutScale (1.0);
    server.setHandler ([] (const RecordedRequest&) { return Reply::file (bytes (100)); });
    server.holdReplies (true);

    // Different names are needed, because repeated requests for one waiting file are fetched once.
    for (int i = 0; i < API_Adaptor::maxDownloads; ++i)
        ASSERT_TRUE (adaptor.download (clip ("held" + juce::String (i) + ".wav")));
    // All slots are surely taken once the server has seen every request; the extra download must
    // not be asked for earlier.
    ASSERT_TRUE (runUntil ([&] { return server.count() == API_Adaptor::maxDownloads; }));

    // Still true, because the limit is applied when the queue is worked off. The refusal arrives
    // as a failed response, and the server never sees the request.
    ASSERT_TRUE (adaptor.download (clip ("extra.wav")));
    auto refused = awaitDownload (fileFor ("extra.wav"));
    EXPECT_TRUE (refused.failed);
    EXPECT_FALSE (fileFor ("extra.wav").exists());
    EXPECT_EQ (server.count(), API_Adaptor::maxDownloads);

    server.holdReplies (false);
    ASSERT_TRUE (runUntil ([&] { return ! adaptor.isDownloading ({}); }));
    for (int i = 0; i < API_Adaptor::maxDownloads; ++i)
        EXPECT_TRUE (fileFor ("held" + juce::String (i) + ".wav").existsAsFile()) << i;

    // A finished task's slot takes the next download.
    adaptor.removeResponse (refused);
    ASSERT_TRUE (adaptor.download (clip ("extra.wav")));
    EXPECT_FALSE (awaitDownload (fileFor ("extra.wav")).failed);
}

TEST (DownloadProgress, PercentOfTheKnownLengthAndNothingForAnUnknownOne)
{
    testing_support::TestPlatform platform;
    API_Adaptor adaptor;

    struct Case
    {
        juce::int64 received, total;
        int percent;
    };
    // Percentages are cut, not rounded: 199 of 200 is 99.5 and gives 99. More than the total is
    // capped, so 300 of 200 gives 100 instead of 150. A total of 0 counts as complete, while -1,
    // an unknown length, stays at 0.
    const Case cases[] = { { 0, 200, 0 }, { 50, 200, 25 }, { 199, 200, 99 }, { 10, 0, 100 }, { 1000, -1, 0 }, { 300, 200, 100 } };

    for (auto& c : cases)
    {
        // Called directly with a null task, so the result rests on the two numbers alone.
        adaptor.progress (nullptr, c.received, c.total);
        EXPECT_EQ (adaptor.downloadProgress.load(), c.percent) << c.received << "/" << c.total;
    }
}
