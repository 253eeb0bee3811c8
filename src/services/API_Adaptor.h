#pragma once

#include <JuceHeader.h>

#include "services/SearchParameters.h"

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
    serverUrl); a request is only sent over https, or over http to a loopback address, and
    so is every download of a link that a reply handed over. Redirects are followed one at a
    time under the same rule; a request that carries a password or spends money is never
    redirected to another scheme, host or port.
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
        apiCall = 1,      // POST, 6000 ms connection time-out, reply stored
        fileDownload = 3, // a download into the request's file
        longApiCall = 4   // as apiCall with a 150000 ms time-out; busy while it runs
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
            a truncated, oversized, empty or non-JSON body, a redirect that was not followed,
            a request refused before it was sent, or a download that did not complete (its
            file is then not there). */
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
    /** Whether url may be downloaded (a link a reply handed over): as isPermittedServerUrl. */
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
    /** Queues a request; one whose URL (with its parameters) is already waiting is dropped,
        and so is a download that is being started or runs (by its URL or its file) or whose
        file is there. */
    void addRequest (juce::URL url, RequestType type = apiCall, juce::File file = {});

    /** Performs a POST now and returns its own reply (also stored), or queues an apiCall and
        returns an empty Response at once. */
    Response makeAPICall (juce::URL url, bool synchronous);

    /** Stores a reply for url (not when text begins with "file"), replacing the stored reply
        for the same address. */
    void saveResponse (juce::URL url, juce::String text);

    /** Drops replies more than 5000 ms old. */
    void removeOldResponses();
    /** A copy of the stored replies, taken under their lock. Any thread. */
    juce::Array<Response> copyOfResponses() const;
    /** The newest reply for url's address (parameters ignored), or an empty Response. */
    Response getMostRecentResponseOfType (juce::URL url);
    /** Removes every stored reply whose URL with parameters equals reply's, ignoring case. */
    void removeResponse (Response reply);
    /** After dropping old replies, the newest reply's tree; an invalid tree when none. */
    juce::ValueTree getLastTree();

    //==========================================================================
    // Downloads
    /** Downloads url to getLocalFileForDownload(url) unless that file is there. Returns false
        when the download is refused (no such file, not a permitted link). */
    bool download (juce::URL url);
    /** Downloads url to target unless target is there. Returns false when refused. */
    bool addDownload (juce::URL url, juce::File target);
    /** Whether an unfinished download of this adaptor writes to target (any, for an empty
        File). */
    bool isDownloading (juce::File target);

    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;

    //==========================================================================
    // Market search. Replies arrive in the reply list under the request's path.
    /** The search that was sent last; the browser edits a copy and sends it again. */
    SearchParameters currentSearch;

    /** Makes parameters the current search and sends the request of its kind. */
    void refreshSearch (SearchParameters parameters);
    /** Asks for the page after the current one, when there is one. */
    void nextPageOfSearchResults();
    /** Takes a search reply's "pagination" into the current search. False, with the current
        search unchanged, when the reply failed or has no page count. */
    bool takeSearchPagination (const Response& reply);
    /** Lists the clips of one clip pack (the worker's request in flight is abandoned). */
    void viewPack (int packId, int page);
    /** Lists the presets of one preset pack from its first page (the worker's request in
        flight is abandoned). */
    void viewPresetPack (int packId);
    /** The record of a preset pack, by id or by its product and name. */
    void getPresetPackInfo (int packId);
    void getPresetPackInfo (const juce::String& productName, const juce::String& packName);
    /** The record of a clip-market pack, by id or by name. */
    void getPackInfo (int packId);
    void getPackInfo (const juce::String& packName);
    /** The address of a pack's picture, for a download. */
    static juce::URL packImageUrl (int packId);
    /** The address of a clip's download, used to find its local file. */
    static juce::URL clipDownloadUrl (int clipId);

    /** How a call is performed: queued on the worker, or at once on the calling thread with
        its reply stored (and announced) or only returned. */
    enum class Timing
    {
        queued,
        synchronous,
        synchronousNotStored
    };

    /** The preset packs of a product. The synchronous forms return the reply's tree, an
        invalid tree when the call failed. */
    juce::ValueTree listPresetPacks (const juce::String& product, Timing timing);
    /** A preset's record by name, or by id. The e-mail is only sent for a logged-in user. */
    void getPresetInfo (const juce::String& presetName, const juce::String& productName, bool synchronous);
    void getPresetInfo (int presetId, bool synchronous);

    //==========================================================================
    // Purchases, each sent once, at once, for one click; a failure is never retried.
    /** Buys a preset; true when it is now the user's (bought now or owned before). */
    bool purchase_preset (int presetId);
    /** Buys an audio clip; true when it is now the user's. -1 buys nothing. */
    bool purchaseAudioClip (int clipId);
    /** Buys a whole preset pack; true when the server took the payment. */
    bool purchasePack (int packId);
    /** Tells the server that a marketplace item was bought. */
    void setPresetPurchased (int assetId);

    /** The user's marketplace balance as the last purchase reply gave it (void when none). */
    static juce::var getBalance();

    //==========================================================================
    // Account, profile and versions
    /** Logs in; the reply's tree, or an invalid tree when no usable reply arrived. */
    static juce::ValueTree customerLogin (const juce::String& email, const juce::String& password);
    /** Signs up; the reply's tree "response" ("error_message" on refusal), or an invalid tree
        when no usable reply arrived. */
    static juce::ValueTree customerRegistration (juce::String email, juce::String userName, juce::String password);
    /** Queues the record of the user userId (nothing below 1). */
    juce::ValueTree getUserInfo (int userId, bool unused = false);
    /** The record of the user with this e-mail: the tree "userData" at once (invalid when the
        call failed), or queued (an invalid tree is returned). */
    juce::ValueTree get_KV_UserInfo (juce::String email, bool synchronous);
    /** Saves the edited profile fields that are not empty. */
    static void setUserInfo (juce::ValueTree profile);
    /** Uploads the profile picture; the reply's tree ("errorMessage" on refusal), or an
        invalid tree when no usable reply arrived. */
    static juce::ValueTree uploadProfileImage (const juce::File& jpegFile);
    /** Sends an error report by e-mail; failures are silent. */
    static void sendEmail (juce::String subject, juce::String message);
    void getAllCurrentVersions();
    void getNews();

    //==========================================================================
    // Preset and clip transfers
    /** Shares a preset: its metadata fields and its file (marks the metadata with the
        product version). */
    void uploadPreset (juce::ValueTree preset, juce::File presetFile);
    /** Downloads a market preset's file for plugin; false when refused. */
    bool downloadPreset (juce::String presetName, juce::AudioPluginInstance* plugin);
    bool downloadPreset (const juce::String& presetName, const juce::String& pluginName);
    /** The address of a market preset's file download. */
    static juce::URL presetDownloadUrl (const juce::String& presetName, const juce::String& pluginName);
    /** Asks for a clip's record; the synchronous form stores it without a change message. */
    void getClipInfo (int clipId, bool synchronous, bool owned);
    /** Fetches a clip's record and downloads the clip (or its preview); false when nothing
        is downloaded. */
    bool downloadAudio (int clipId, juce::String pack, bool unused = false);
    /** A clip's record by its pack and file name, at once and not stored; invalid when the
        call failed. */
    juce::ValueTree getClipInfoForFile (const juce::String& pack, const juce::String& fileName);
    /** Uploads an audio clip into a pack (reply stored). */
    Response uploadAudioClip (const juce::String& title, const juce::String& pack, const juce::File& wavFile);
    /** Sets a clip's picture (reply not stored). */
    Response setAudioThumbnail (int clipId, const juce::File& pngFile);

    //==========================================================================
    // Administration
    /** Sets a pack's picture (a ".png" or ".jpeg" file) and asks for the pack's record again.
        False when the file is not such a picture. */
    bool updatePackImage (int packId, bool clipPack, const juce::File& picture);
    Response deletePreset (int presetId, const juce::String& presetName);
    Response addPresetToPack (int presetId, int packId);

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
    /** Starts the worker with the timer that follows it. */
    void startWorker();
    void run() override;
    void timerCallback() override;

    //==========================================================================
    juce::CriticalSection requestLock;
    juce::Array<API_Request> requests;
    /** Held while the download tasks are started, replaced or looked at. */
    juce::CriticalSection downloadLock;

    mutable juce::CriticalSection responseLock;
    juce::Array<Response> responses;

    /** True while a longApiCall runs. */
    std::atomic<bool> busy { false };
    /** Percent of the download that reported last; 0 after a download finishes. */
    std::atomic<int> downloadProgress { 0 };

    class FileDownload;
    struct StreamCanceller;
    using StreamCancellerRef = StreamCanceller*;

    /** Whether a request to url carries a password or spends money: its redirects may then
        never lead to another scheme, host or port. */
    static bool isCredentialedRequest (const juce::URL& url);
    /** Where a redirect from a request to from leads: the same request at the Location's
        address, or nothing when that address is not permitted (another origin, for a
        credentialed request or when sameOriginOnly is set). */
    static std::optional<juce::URL> redirectTarget (const juce::URL& from, const juce::String& location, bool sameOriginOnly);
    /** Most redirects followed for one request. */
    static constexpr int maxRedirects = 5;

private:
    /** Performs a POST (multipart when url carries files) and builds its reply; nothing is
        stored. A request refused by isPermittedServerUrl is not sent. Gives nothing when
        stopWhenAsked is set and the worker was asked to stop. */
    std::optional<Response> performPost (const juce::URL& url, int timeoutMs, bool stopWhenAsked);
    /** Performs a request at once on the calling thread (a POST, or a GET with the
        parameters in the query). */
    static Response performNow (const juce::URL& url, int timeoutMs, bool post = true);
    static std::optional<Response> perform (const juce::URL& url, int timeoutMs, bool post,
                                            StreamCancellerRef canceller, juce::Thread* worker);
    /** performNow, with the reply stored. */
    Response performStored (const juce::URL& url, int timeoutMs, bool post = true);
    void sendSearch (const SearchParameters& parameters);
    bool purchase (const juce::URL& url, bool post, bool alreadyOwnedCounts);
    void storeResponse (Response reply);
    void startDownload (const API_Request& request);
    void storeDownloadResult (const juce::File& target, bool success, int status);
    void prepareCrashLogUpload();
    static void uploadCrashLog (const juce::URL& url, juce::WeakReference<API_Adaptor> adaptor);

    std::unique_ptr<StreamCanceller> canceller;

    /** The URL (with its parameters) of the download the worker has taken from the queue and
        not yet started; empty when none (under requestLock). */
    juce::String downloadBeingStarted;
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
