/*
 * Sends HTTP requests to one server and keeps the parsed replies in a list that listeners search
 * by address. addRequest queues work and starts the worker; run takes one request, performs it,
 * stores the reply and announces a change. A timer then notices that the thread has ended and
 * calls threadComplete, which starts the next cycle while requests wait. Synchronous calls skip
 * the queue, but both routes end in perform, which checks the address, follows redirects itself
 * and judges the body. The queue, the replies and the download tasks each have their own lock.
 */
#include "services/API_Adaptor.h"

#include "platform/Platform.h"
#include "services/CrashHandler.h"
#include "services/DownloadFiles.h"
#include "services/JsonToJuce.h"
#include "services/MySharedData.h"
#include "services/globals.h"

#include <optional>

juce::ValueTree userData { "userData" };

std::atomic<bool> API_Adaptor::uploadingCrash { false };

namespace
{
std::atomic<double> timeoutScale { 1.0 };

juce::uint32 nowMs()
{
    // The step through a 64-bit integer makes the counter wrap at 2^32 ms, about 49.7 days;
    // converting a larger double straight to 32 bits would be undefined.
    return (juce::uint32) (juce::int64) platform::get().millisecondCounterHiRes();
}

bool isLoopbackHost (const juce::String& host)
{
    auto h = host.toLowerCase();
    return h == "127.0.0.1" || h == "localhost" || h == "[::1]" || h == "::1";
}

juce::String hostOf (const juce::URL& url)
{
    // The authority of the address, without user information and port; a bracketed
    // IPv6 address stays whole.
    auto text = url.toString (false);
    // The empty host returned here fails both branches of isPermittedServerUrl.
    if (! text.contains ("://"))
        return {};
    auto authority = text.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    authority = authority.fromLastOccurrenceOf ("@", false, false);
    // "[::1]:8080" must give "[::1]"; the cut at the first colon used for other hosts would leave
    // only "[".
    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);
    return authority.upToFirstOccurrenceOf (":", false, false);
}
}

//==============================================================================
/** Cuts the connection in flight when the worker is asked to stop, so that a stop does not
    wait for a slow server. */
struct API_Adaptor::StreamCanceller : public juce::Thread::Listener
{
    // Runs on the thread that asks for the stop, not on the worker. The lock keeps perform from
    // destroying the stream during cancel, because perform must pass through set(nullptr) first.
    void exitSignalSent() override
    {
        const juce::ScopedLock sl (lock);
        if (current != nullptr)
            current->cancel();
    }

    void set (juce::WebInputStream* stream)
    {
        const juce::ScopedLock sl (lock);
        current = stream;
    }

    juce::CriticalSection lock;
    // Not owned: it points to a local stream in perform and has to be null again before that
    // stream goes out of scope.
    juce::WebInputStream* current = nullptr;
};

//==============================================================================
juce::String API_Adaptor::serverAddress()
{
    return platform::get().serverAddress().trim().trimCharactersAtEnd ("/");
}

juce::URL API_Adaptor::serverUrl (const juce::String& path)
{
    return juce::URL (serverAddress() + "/" + path.trimCharactersAtStart ("/"));
}

bool API_Adaptor::isPermittedServerUrl (const juce::URL& url)
{
    auto scheme = url.getScheme().toLowerCase();
    if (scheme == "https")
        return hostOf (url).isNotEmpty();
    // Plain http needs a loopback host; a scheme that is neither http nor https is refused here as
    // well.
    return scheme == "http" && isLoopbackHost (hostOf (url));
}

bool API_Adaptor::isPermittedDownloadUrl (const juce::URL& url)
{
    // Links come from the server's replies; they are held to the same rule as requests.
    return isPermittedServerUrl (url);
}

void API_Adaptor::setTimeoutScale (double scale)
{
    timeoutScale = juce::jmax (0.0, scale);
}

int API_Adaptor::scaledTimeout (int milliseconds)
{
    // The floor of 1 ms matters because a time-out of 0 means the system's default to the stream.
    // With a scale of 0.01, 6000 gives 60; with 0 it gives 1.
    return juce::jmax (1, juce::roundToInt (milliseconds * timeoutScale.load()));
}

juce::String API_Adaptor::operatingSystemText()
{
    // The server's protocol expects this form whatever the system.
    return "Mac OSX " + juce::SystemStats::getOperatingSystemName() + " (64)";
}

juce::URL API_Adaptor::usageReportUrl()
{
    auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    auto region = juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getUserLanguage();

    return serverUrl ("usage/start_session/")
        .withParameter ("user_email", userData.getProperty ("email").toString())
        .withParameter ("product_name", MySharedData::getCurrentProductName())
        .withParameter ("version", productVersionText())
        .withParameter ("OS", operatingSystemText())
        .withParameter ("host", host)
        .withParameter ("region", region);
}

//==============================================================================
API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection"),
      canceller (std::make_unique<StreamCanceller>())
{
    addListener (canceller.get());
    prepareCrashLogUpload();
}

API_Adaptor::~API_Adaptor()
{
    // The order matters. The timer goes first so that it cannot start another cycle, then the
    // thread is stopped while the canceller is still registered to cut its connection. A
    // longApiCall runs without the canceller, so the stop may wait for it, up to 100000 ms.
    // Clearing the master reference makes a crash-log callback that is still pending find no
    // adaptor.
    stopTimer();
    stopThread (100000);
    removeListener (canceller.get());
    masterReference.clear();

    // Stops running downloads; a stopped download reports nothing and leaves no file.
    const juce::ScopedLock sl (downloadLock);
    downloads.clear();
}

//==============================================================================
void API_Adaptor::addRequest (juce::URL url, RequestType type, juce::File file)
{
    {
        // Parameters are part of the key, so the same address with other parameters counts as a
        // separate request. A POST the worker has already taken is no longer in the list and can
        // be queued again.
        const auto key = url.toString (true);
        const juce::ScopedLock sl (requestLock);

        for (int i = requests.size(); --i >= 0;)
            if (requests.getReference (i).url.toString (true) == key)
                return;

        // A download is in the queue, then taken by the worker, then running, until its file
        // is there (or it failed): the worker moves it on under this lock, so a second request
        // for it always finds it in one of these places.
        if (type == fileDownload && (key == downloadBeingStarted || isDownloading (file) || file.existsAsFile()))
            return;

        requests.add ({ url, type, file });
    }

    // If the worker ends just after this test, nothing is lost: the timer finds it stopped and
    // starts the next cycle.
    if (isThreadRunning())
        startTimer (100);
    else
        startWorker();
}

void API_Adaptor::startWorker()
{
    // The timer that hands the next request over when this one is done is started here,
    // beside the thread, rather than by the worker itself: its running state is only read
    // and written under the timer's own lock this way.
    startTimer (100);
    startThread();
}

void API_Adaptor::run()
{
    API_Request request;
    {
        const juce::ScopedLock sl (requestLock);
        if (requests.isEmpty())
            return;
        request = requests.getFirst();
        requests.remove (0);
        // Set under the same lock as the removal, so addRequest cannot look between the two and
        // miss the download.
        if (request.type == fileDownload)
            downloadBeingStarted = request.url.toString (true);
    }

    switch (request.type)
    {
        case apiCall:
        {
            auto reply = performPost (request.url, scaledTimeout (6000), true);
            if (! reply.has_value())
                return; // asked to stop: the reply is dropped and nobody is told
            storeResponse (*reply);
            break;
        }

        case longApiCall:
        {
            busy = true;
            // Without a canceller perform has no path that returns nothing, so the reply can be
            // dereferenced unchecked.
            auto reply = performPost (request.url, scaledTimeout (150000), false);
            storeResponse (*reply);
            busy = false;
            break;
        }

        case fileDownload:
        {
            startDownload (request);
            // Taken only after startDownload has returned, so the queue is not locked meanwhile
            // and the mark still turns away duplicates.
            const juce::ScopedLock sl (requestLock);
            downloadBeingStarted.clear();
            break;
        }

        default:
            break;
    }

    // Delivered later on the message thread, and several messages may merge into one callback, so
    // listeners should search the replies rather than count messages.
    sendChangeMessage();
}

std::optional<API_Adaptor::Response> API_Adaptor::performPost (const juce::URL& url, int timeoutMs, bool stopWhenAsked)
{
    return stopWhenAsked ? perform (url, timeoutMs, true, canceller.get(), this)
                         : perform (url, timeoutMs, true, nullptr, nullptr);
}

API_Adaptor::Response API_Adaptor::performNow (const juce::URL& url, int timeoutMs, bool post)
{
    return *perform (url, timeoutMs, post, nullptr, nullptr);
}

API_Adaptor::Response API_Adaptor::performStored (const juce::URL& url, int timeoutMs, bool post)
{
    // The caller gets this request's own reply, whatever other threads store meanwhile. Its time
    // stays 0, since storeResponse stamps its own copy.
    auto reply = performNow (url, timeoutMs, post);
    storeResponse (reply);
    return reply;
}

std::optional<API_Adaptor::Response> API_Adaptor::perform (const juce::URL& url, int timeoutMs, bool post,
                                                           StreamCancellerRef streamCanceller, juce::Thread* worker)
{
    Response reply;
    reply.url = juce::URL (url); // copy-constructed: copy-assigning a URL trips the sanitizer in the framework

    if (! isPermittedServerUrl (url))
    {
        reply.failed = true;
        return reply;
    }

    const bool stopWhenAsked = streamCanceller != nullptr && worker != nullptr;
    // Decided once from the original request, so the restriction holds for each later hop too.
    const bool pinned = isCredentialedRequest (url);
    // Held in an optional so that a redirect can build the next URL in place with emplace instead
    // of assigning it.
    std::optional<juce::URL> address (std::in_place, url);

    // Redirects are followed here, not by the framework, so that each one is checked.
    for (int hop = 0;; ++hop)
    {
        juce::WebInputStream stream (*address, post);
        stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);

        if (stopWhenAsked)
        {
            // Registered before the stop flag is read: a stop that came earlier is seen by the
            // check, and a later one cancels the stream. The other order would leave a gap in
            // which a stop goes unnoticed.
            streamCanceller->set (&stream);
            if (worker->threadShouldExit())
            {
                streamCanceller->set (nullptr);
                return std::nullopt;
            }
        }

        const bool opened = stream.connect (nullptr);
        reply.status = opened ? juce::jmax (0, stream.getStatusCode()) : 0;

        // 304 names no new address, so it falls through and ends as a failed reply like other
        // statuses outside 200 to 299.
        if (opened && reply.status >= 300 && reply.status < 400 && reply.status != 304)
        {
            if (stopWhenAsked)
                streamCanceller->set (nullptr);

            // With maxRedirects at 5, hops 0 to 4 may lead on, so at most six requests are sent; a
            // redirect in answer to the sixth fails and keeps its 3xx status.
            auto next = hop < maxRedirects ? redirectTarget (*address, stream.getResponseHeaders()["Location"], pinned)
                                           : std::nullopt;
            if (stopWhenAsked && worker->threadShouldExit())
                return std::nullopt;

            if (! next.has_value())
            {
                reply.failed = true;
                return reply;
            }

            address.emplace (*next);
            continue;
        }

        const bool connected = opened && ! stream.isError();
        bool complete = false;

        if (connected && ! (stopWhenAsked && worker->threadShouldExit()))
        {
            // Negative when the server did not announce a length.
            const auto total = stream.getTotalLength();

            juce::MemoryOutputStream body;
            juce::HeapBlock<char> buffer (16384);
            bool tooLong = false;

            while (! stream.isExhausted())
            {
                auto n = stream.read (buffer.get(), 16384);
                if (n <= 0)
                    break;
                // Checked before writing, so the body never grows past the limit: exactly 8388608
                // bytes pass, one more fails.
                if ((int) body.getDataSize() + n > maxReplyBytes)
                {
                    tooLong = true;
                    break;
                }
                body.write (buffer.get(), (size_t) n);
            }

            // A connection that closes early can look like a normal end, so the size is compared
            // with the announced one: 600 bytes of 1000 is incomplete. Such a short body still
            // keeps its text, while an oversized one is dropped.
            complete = ! tooLong && ! stream.isError() && (total < 0 || (juce::int64) body.getDataSize() >= total);
            if (! tooLong)
                reply.text = body.toUTF8();
        }

        if (stopWhenAsked)
        {
            streamCanceller->set (nullptr);
            // A cancelled read looks like a truncated body; returning nothing here keeps it from
            // being stored as a failure.
            if (worker->threadShouldExit())
                return std::nullopt;
        }

        const bool goodStatus = reply.status >= 200 && reply.status < 300;

        // An empty body or one that is not JSON is no answer either: it keeps its text but
        // never a tree.
        reply.failed = ! (connected && complete && goodStatus && reply.text.trim().isNotEmpty()
                          && JsonToJuceReader().ReadJsonSynchronous (reply.text, reply.tree));
        // The reader may have put something into the tree before it failed, so a fresh one
        // replaces it.
        if (reply.failed)
            reply.tree = juce::ValueTree ("response");

        return reply;
    }
}

// Compares the whole address without parameters, so the slash at the end, or its absence, has to
// match the request as built. A new call that carries a password or spends money must be added to
// this list, or its redirects may change origin.
bool API_Adaptor::isCredentialedRequest (const juce::URL& url)
{
    static const char* const paths[] = { "customer/login/", "customer/register/", "presets/purchase/",
                                         "clips/purchase", "presets/purchase_pack/" };
    const auto address = url.toString (false);

    for (auto* path : paths)
        if (address == serverUrl (path).toString (false))
            return true;

    return false;
}

namespace
{
juce::String originOf (const juce::URL& url)
{
    auto scheme = url.getScheme().toLowerCase();
    auto port = url.getPort();
    if (port == 0)
        port = scheme == "https" ? 443 : 80;
    return scheme + "://" + hostOf (url).toLowerCase() + ":" + juce::String (port);
}
}

std::optional<juce::URL> API_Adaptor::redirectTarget (const juce::URL& from, const juce::String& location, bool sameOriginOnly)
{
    // The Location's own query and fragment are dropped.
    auto target = location.trim().upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false);
    if (target.isEmpty())
        return std::nullopt;

    if (target.startsWithChar ('/') && ! target.startsWith ("//"))
    {
        auto fromText = from.toString (false);
        auto authorityEnd = fromText.indexOfChar (fromText.indexOf ("://") + 3, '/');
        target = (authorityEnd < 0 ? fromText : fromText.substring (0, authorityEnd)) + target;
    }
    else if (! target.containsIgnoreCase ("://"))
    {
        // Relative forms such as "next/" and "//host/next/" are not followed.
        return std::nullopt;
    }

    // The request goes on with its own parameters and files.
    auto next = from.withNewDomainAndPath (target);

    if (! isPermittedServerUrl (next))
        return std::nullopt;
    // This compares with the previous hop only, but as each hop has passed the same test, the
    // origin is still the first one's.
    if (sameOriginOnly && originOf (next) != originOf (from))
        return std::nullopt;

    return next;
}

//==============================================================================
void API_Adaptor::timerCallback()
{
    if (isThreadRunning())
        return;

    // Stopped before the call because threadComplete may start the timer again for the next
    // request. It may also delete this object, so nothing may follow it here.
    stopTimer();
    threadComplete();
}

void API_Adaptor::threadComplete()
{
    bool more;
    {
        const juce::ScopedLock sl (requestLock);
        // A request added after this look is not forgotten: addRequest finds the thread stopped
        // and starts it itself.
        more = ! requests.isEmpty();
    }

    if (more)
        startWorker();

    removeOldResponses();
}

//==============================================================================
void API_Adaptor::saveResponse (juce::URL url, juce::String text)
{
    Response reply;
    reply.url = juce::URL (url);
    reply.text = text;
    reply.failed = ! (text.trim().isNotEmpty() && JsonToJuceReader().ReadJsonSynchronous (text, reply.tree));
    storeResponse (reply);
}

void API_Adaptor::storeResponse (Response reply)
{
    if (reply.text.startsWith ("file"))
        return;

    reply.time = nowMs();
    // Parameters are left out, so a reply to page 2 of a list replaces the one to page 1.
    const auto address = reply.url.toString (false);

    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == address)
            responses.remove (i);

    // Appending keeps the newest reply last, which getLastTree relies on.
    responses.add (reply);
}

juce::Array<API_Adaptor::Response> API_Adaptor::copyOfResponses() const
{
    const juce::ScopedLock sl (responseLock);
    return responses;
}

void API_Adaptor::removeOldResponses()
{
    const auto now = nowMs();
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if ((juce::uint32) (now - responses.getReference (i).time) > replyLifetimeMs)
            responses.remove (i);
}

API_Adaptor::Response API_Adaptor::getMostRecentResponseOfType (juce::URL url)
{
    const auto address = url.toString (false);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (false) == address)
            return responses.getReference (i);

    // An empty Response has failed set to false, so that flag alone does not tell a missing reply
    // from a good one; its empty text does.
    return {};
}

void API_Adaptor::removeResponse (Response reply)
{
    // Parameters count here, unlike in storeResponse, so a newer reply to the same address with
    // other parameters is left alone.
    const auto key = reply.url.toString (true);
    const juce::ScopedLock sl (responseLock);

    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true).equalsIgnoreCase (key))
            responses.remove (i);
}

juce::ValueTree API_Adaptor::getLastTree()
{
    removeOldResponses();
    const juce::ScopedLock sl (responseLock);
    return responses.isEmpty() ? juce::ValueTree() : responses.getLast().tree;
}

API_Adaptor::Response API_Adaptor::makeAPICall (juce::URL url, bool synchronous)
{
    if (! synchronous)
    {
        addRequest (url, apiCall, {});
        return {};
    }

    auto reply = performStored (url, scaledTimeout (5000));
    // Sent after storing, so listeners find the reply in the list.
    sendChangeMessage();
    return reply;
}

//==============================================================================
void API_Adaptor::prepareCrashLogUpload()
{
    auto log = CrashHandler::logFile();

    // The file is tested first, so a start without a log leaves the flag unset. The exchange lets
    // one adaptor through even when several are created at once.
    if (! log.existsAsFile() || uploadingCrash.exchange (true))
        return;

    auto email = userData.hasProperty ("email") ? userData.getProperty ("email").toString() : juce::String (placeholderAccountAddress);

    auto url = serverUrl ("crashlogs/report_crash/")
                   .withParameter ("product_name", MySharedData::getCurrentProductName())
                   .withParameter ("version", productVersionText())
                   .withParameter ("OS", operatingSystemText())
                   .withParameter ("user_email", email);

    // The callback runs later on the message thread, when this adaptor may already be gone.
    juce::WeakReference<API_Adaptor> self (this);
    juce::MessageManager::callAsync ([url, self] { uploadCrashLog (url, self); });
}

void API_Adaptor::uploadCrashLog (const juce::URL& url, juce::WeakReference<API_Adaptor> adaptor)
{
    if (adaptor.get() == nullptr)
        return; // the log stays for the next start

    auto log = CrashHandler::logFile();
    // Blocks the message thread until the exchange ends. The reply is not looked at, and the log
    // is deleted whatever the outcome, but only after the upload has read it.
    adaptor->performPost (url.withFileToUpload ("crash_file", log, "text/plain"), scaledTimeout (4000), false);
    log.deleteFile();
}

//==============================================================================
void API_Adaptor_Deleting::threadComplete()
{
    // Replaces the base version, so no further request is started: one adaptor serves one cycle.
    delete this;
}

void API_Adaptor_Deleting::sendUsageReport()
{
    // Must be on the heap, as it deletes itself; no pointer to it may be kept after the request is
    // queued.
    auto* adaptor = new API_Adaptor_Deleting();
    adaptor->addRequest (usageReportUrl(), apiCall, {});
}
