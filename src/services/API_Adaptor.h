#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>
#include <optional>

/** The process-wide handle on the logged-in user's data. It refers to the shared data's
    user-data tree once the first effect exists; requests read the user's "email" and "id"
    from it at the moment they are built. */
extern juce::ValueTree userData;

/** The client through which the system talks to the vendor's API server and fetches files
    from it. Every object that needs the server owns one and listens to its change messages.

    Requests wait in a queue that the worker thread "API connection" performs one at a time,
    one start of the thread per request; each reply is converted into a ValueTree and kept in
    the reply list for 5000 ms, where listeners, on the message thread, find the replies of
    their own requests by URL address. Synchronous calls do the same work on the calling
    thread. Downloads go through the same queue (see getLocalFileForDownload).

    Every request goes to the one server address (serverAddress, joined with paths by
    serverUrl); a request is only sent over https, or over http to a loopback address.
    Clock-dependent rules (reply ages) use the platform's clock. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer,
                    public juce::URL::DownloadTaskListener
{
public:
    enum RequestType
    {
        apiCall = 1,       // POST, 6000 ms connection time-out, reply stored
        fileDownload = 3,  // a download into the request's file
        longApiCall = 4    // as apiCall with a 150000 ms time-out; busy while it runs
    };

    struct API_Request
    {
        juce::URL url;
        RequestType type = apiCall;
        juce::File file;
    };

    /** One stored reply. Copies share the same tree. */
    struct Response
    {
        /** The body as received; for a finished download, the target file's full path. */
        juce::String text;
        /** The body's JSON converted into a tree of type "response"; empty when the body is
            not JSON or the request failed. */
        juce::ValueTree tree { "response" };
        /** The platform's millisecond counter when the reply was stored. */
        juce::uint32 time = 0;
        /** The request's URL with its parameters; for a download, the target's file URL. */
        juce::URL url;
        /** The HTTP status that arrived, 0 when none did. */
        int status = 0;
        /** True when no good reply arrived: no connection, a time-out, an HTTP error status,
            a truncated or oversized body, a request refused before it was sent, or a
            download that did not complete (its file is then not there). */
        bool failed = false;
    };

    API_Adaptor();
    ~API_Adaptor() override;

    //==========================================================================
    // The server
    /** The base address of the vendor's API server, without a trailing slash: the machine's
        setting (platform layer, BRIMVALE_SERVER). */
    static juce::String serverAddress();
    /** The server address joined with a path ("presets/get_presets/" or "/presets/get_presets/"
        give the same URL). */
    static juce::URL serverUrl (const juce::String& path);
    /** Whether a request may be sent to url: https, or http to 127.0.0.1, ::1 or localhost. */
    static bool isPermittedServerUrl (const juce::URL& url);
    /** Whether url may be downloaded: http or https. */
    static bool isPermittedDownloadUrl (const juce::URL& url);

    /** Scales every connection time-out (tests make them short). 1 by default. */
    static void setTimeoutScale (double scale);
    static int scaledTimeout (int milliseconds);

    /** Longest reply body that is read, in bytes; a longer one is a failed request. */
    static constexpr int maxReplyBytes = 8 * 1024 * 1024;
    /** Replies older than this are dropped. */
    static constexpr juce::uint32 replyLifetimeMs = 5000;
    /** Most download tasks held at once. */
    static constexpr int maxDownloads = 10;

    //==========================================================================
    // Requests
    /** Queues a request; one whose URL (with its parameters) is already waiting is dropped. */
    void addRequest (juce::URL url, RequestType type = apiCall, juce::File file = {});

    /** Performs a POST now and returns its own reply (also stored), or queues an apiCall and
        returns an empty Response at once. */
    Response makeAPICall (juce::URL url, bool synchronous);

    /** Stores a reply for url (not when text begins with "file"), replacing the stored reply
        for the same address. */
    void saveResponse (juce::URL url, juce::String text);

    /** Drops replies more than 5000 ms old. */
    void removeOldResponses();
    /** The newest reply for url's address (parameters ignored), or an empty Response. */
    Response getMostRecentResponseOfType (juce::URL url);
    /** Removes every stored reply whose URL with parameters equals reply's, ignoring case. */
    void removeResponse (Response reply);
    /** After dropping old replies, the newest reply's tree; an invalid tree when none. */
    juce::ValueTree getLastTree();

    //==========================================================================
    // Downloads
    /** Downloads url to getLocalFileForDownload(url) unless that file is there. Returns false
        when the download is refused (no such file, not an http(s) link). */
    bool download (juce::URL url);
    /** Downloads url to target unless target is there. Returns false when refused. */
    bool addDownload (juce::URL url, juce::File target);
    /** Whether an unfinished download of this adaptor writes to target (any, for an empty
        File). */
    bool isDownloading (juce::File target);

    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;

    //==========================================================================
    // Service requests
    /** The usage report sent once per process with the first editor (fields in wire order). */
    static juce::URL usageReportUrl();
    /** The "OS" text of the usage report and the crash log upload. */
    static juce::String operatingSystemText();

    /** Set when an adaptor posts the crash-log upload; never cleared (tests reset it). */
    static std::atomic<bool> uploadingCrash;

    //==========================================================================
    /** Called on the message thread when a worker cycle has ended. */
    virtual void threadComplete();

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void run() override;
    void timerCallback() override;

    //==========================================================================
    juce::CriticalSection requestLock;
    juce::Array<API_Request> requests;

    juce::CriticalSection responseLock;
    juce::Array<Response> responses;

    /** True while a longApiCall runs. */
    std::atomic<bool> busy { false };
    /** Percent of the download that reported last; 0 after a download finishes. */
    std::atomic<int> downloadProgress { 0 };

    class FileDownload;

private:
    /** Performs a POST (multipart when url carries files) and builds its reply; nothing is
        stored. A request refused by isPermittedServerUrl is not sent. Gives nothing when
        stopWhenAsked is set and the worker was asked to stop. */
    std::optional<Response> performPost (const juce::URL& url, int timeoutMs, bool stopWhenAsked);
    void storeResponse (Response reply);
    void startDownload (const API_Request& request);
    void storeDownloadResult (const juce::File& target, bool success, int status);
    void prepareCrashLogUpload();
    static void uploadCrashLog (const juce::URL& url, juce::WeakReference<API_Adaptor> adaptor);

    struct StreamCanceller;
    std::unique_ptr<StreamCanceller> canceller;

    juce::CriticalSection downloadLock;
    std::vector<std::unique_ptr<juce::URL::DownloadTask>> downloads;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE (API_Adaptor)
};

/** An adaptor for one request that deletes itself when its worker cycle has ended (one that
    never receives a request is deleted at shutdown). */
class API_Adaptor_Deleting : public API_Adaptor,
                             public juce::DeletedAtShutdown
{
public:
    API_Adaptor_Deleting() = default;

    void threadComplete() override;

    /** Queues the usage report on a new self-deleting adaptor. */
    static void sendUsageReport();
};
