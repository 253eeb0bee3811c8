#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace rest_testing
{

/** One file part of a multipart form. */
struct FilePart
{
    juce::String field, fileName, contentType;
    juce::MemoryBlock content;
};

/** One request as the server received it. */
struct RecordedRequest
{
    juce::String method, path;
    /** The fields of the query string, in order. */
    std::vector<std::pair<juce::String, juce::String>> query;
    /** The fields of the body (URL-encoded form or the text parts of a multipart form), in order. */
    std::vector<std::pair<juce::String, juce::String>> fields;
    std::vector<FilePart> files;
    /** Header names in lower case. */
    std::map<juce::String, juce::String> headers;
    juce::MemoryBlock body;

    juce::StringArray fieldNames() const;
    juce::String field (const juce::String& name) const;
};

/** What the server answers to one request. */
struct Reply
{
    int status = 200;
    juce::String contentType = "application/json";
    juce::MemoryBlock body;
    /** Milliseconds to wait before answering. */
    int delayMs = 0;
    /** When 0 or more: only this many bytes of the body are sent (the length header still
        announces the whole body), then the connection is closed. */
    int truncateTo = -1;
    /** Further header lines, each ending in "\r\n". */
    juce::String extraHeaders;

    static Reply json (const juce::String& text);
    static Reply text (const juce::String& text, int status = 200);
    static Reply empty();
    static Reply error (int status, const juce::String& text = {});
    static Reply file (const juce::MemoryBlock& data, const juce::String& contentType = "application/octet-stream");
    /** A redirect (301, 302, 303, 307 or 308) to location. */
    static Reply redirect (int status, const juce::String& location);
    Reply slowBy (int milliseconds) const;
    Reply truncatedTo (int bytes) const;
};

/** A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests. It records each
    request and answers from the test's script: a reply per path (the last one set stays in
    force), or a handler for everything. Paths without a reply get 404. Every connection is
    served on its own thread and closed after one reply. */
class LoopbackServer
{
public:
    LoopbackServer();
    ~LoopbackServer();

    int port() const { return boundPort; }
    /** "http://127.0.0.1:<port>". */
    juce::String address() const;

    void answer (const juce::String& path, Reply reply);
    void setHandler (std::function<Reply (const RecordedRequest&)> handler);

    /** While held, every reply waits (after its request is recorded) until released. */
    void holdReplies (bool hold);

    std::vector<RecordedRequest> requests() const;
    int count (const juce::String& path = {}) const;
    /** Waits until at least n requests have arrived; false on time-out. */
    bool waitForRequests (int n, int timeoutMs = 20000) const;

    /** A port on 127.0.0.1 that nothing listens on, held for the process so that no server takes it. */
    static int closedPort();

private:
    void acceptLoop();
    void serve (int socket);
    bool waitOrStop (int milliseconds);

    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::thread> workers;
    std::vector<RecordedRequest> received;
    std::map<juce::String, Reply> replies;
    std::function<Reply (const RecordedRequest&)> handler;
    bool held = false;
};

} // namespace rest_testing
