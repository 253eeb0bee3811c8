/*
 * Runs a small HTTP server on the loopback interface that records requests and sends scripted
 * replies. One thread accepts connections and gives each its own worker, which reads and parses
 * the request, records it, picks a reply and writes it before closing. Tests and workers share the
 * scripts, the record and the hold flag under one lock, and a condition variable wakes those
 * waiting for requests, for a release or for the end of a delay. Replies must be scripted before
 * the client asks, as an unknown path gets a 404. Destruction ends the accepting thread first,
 * then joins the workers.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace rest_testing
{

//==============================================================================
juce::StringArray RecordedRequest::fieldNames() const
{
    // Form fields only, in the order sent and with repeats; query parameters and uploaded files
    // are left out.
    juce::StringArray names;
    for (auto& f : fields)
        names.add (f.first);
    return names;
}

// Body fields win over query parameters, and the first of several equal names counts. An empty
// result can mean a missing field or an empty one.
juce::String RecordedRequest::field (const juce::String& name) const
{
    for (auto& f : fields)
        if (f.first == name)
            return f.second;
    for (auto& f : query)
        if (f.first == name)
            return f.second;
    return {};
}

Reply Reply::json (const juce::String& text)
{
    // Status and content type keep Reply's defaults; text(), empty(), error() and redirect() all
    // build on this.
    Reply r;
    r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return r;
}

Reply Reply::text (const juce::String& text, int status)
{
    auto r = json (text);
    r.contentType = "text/html";
    r.status = status;
    return r;
}

Reply Reply::empty() { return json ({}); }
Reply Reply::error (int status, const juce::String& t) { return text (t, status); }

Reply Reply::file (const juce::MemoryBlock& data, const juce::String& contentType)
{
    Reply r;
    r.body = data;
    r.contentType = contentType;
    return r;
}

Reply Reply::redirect (int status, const juce::String& location)
{
    auto r = text ({}, status);
    // extraHeaders is pasted into the header block as it is, so each line in it must bring its own
    // line end.
    r.extraHeaders = "Location: " + location + "\r\n";
    return r;
}

// Changes a copy, so calls can be chained: json (t).slowBy (200).truncatedTo (10) has both
// effects.
Reply Reply::slowBy (int milliseconds) const
{
    auto r = *this;
    r.delayMs = milliseconds;
    return r;
}
// Cuts what is sent, not what is announced: a 100-byte body cut to 10 still goes out with
// Content-Length 100, so the client sees a broken transfer. 0 sends the header alone.
Reply Reply::truncatedTo (int bytes) const
{
    auto r = *this;
    r.truncateTo = bytes;
    return r;
}

//==============================================================================
namespace
{
juce::String decodeFormText (const juce::String& text)
{
    // Besides the percent escapes this turns "+" into a blank, as form encoding requires.
    return juce::URL::removeEscapeChars (text);
}

// Splits first and decodes afterwards, so an escaped "&" stays inside its value: "a=1%262" gives a
// = "1&2". Only the first "=" separates, and a name without one gets an empty value.
std::vector<std::pair<juce::String, juce::String>> parseUrlEncoded (const juce::String& text)
{
    std::vector<std::pair<juce::String, juce::String>> out;
    for (auto& pair : juce::StringArray::fromTokens (text, "&", {}))
    {
        if (pair.isEmpty())
            continue;
        out.emplace_back (decodeFormText (pair.upToFirstOccurrenceOf ("=", false, false)),
                          decodeFormText (pair.fromFirstOccurrenceOf ("=", false, false)));
    }
    return out;
}

// Takes the first match, with or without quotes. "name=" also occurs inside "filename=", so the
// name is expected first, as in: form-data; name="doc"; filename="a.txt".
juce::String headerParameter (const juce::String& header, const juce::String& name)
{
    auto index = header.indexOfIgnoreCase (name + "=");
    if (index < 0)
        return {};
    auto rest = header.substring (index + name.length() + 1);
    if (rest.startsWithChar ('"'))
        return rest.substring (1).upToFirstOccurrenceOf ("\"", false, false);
    return rest.upToFirstOccurrenceOf (";", false, false).trim();
}

// Finds needle in haystack from offset; -1 when absent.
long find (const juce::MemoryBlock& haystack, const std::string& needle, size_t offset)
{
    auto* data = static_cast<const char*> (haystack.getData());
    auto size = haystack.getSize();
    if (needle.empty() || size < needle.size())
        return -1;
    // Adding on the left avoids an unsigned subtraction that could wrap; an offset past the end
    // simply finds nothing.
    for (size_t i = offset; i + needle.size() <= size; ++i)
        if (memcmp (data + i, needle.data(), needle.size()) == 0)
            return (long) i;
    return -1;
}

// Works on raw bytes, so uploads may contain zeros. On each pass position is at the "--" of a
// delimiter; a part without a header end or a following delimiter is dropped together with the
// rest.
void parseMultipart (RecordedRequest& request, const juce::String& boundary)
{
    const std::string delimiter = "--" + boundary.toStdString();
    auto* data = static_cast<const char*> (request.body.getData());
    auto position = find (request.body, delimiter, 0);

    while (position >= 0)
    {
        auto partStart = (size_t) position + delimiter.size();
        if (partStart + 2 <= request.body.getSize() && memcmp (data + partStart, "--", 2) == 0)
            break;      // the closing delimiter
        partStart += 2; // "\r\n"

        auto headerEnd = find (request.body, "\r\n\r\n", partStart);
        if (headerEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter, so it is searched for too
        // and kept out of the content. With headerEnd 80 and next 100, the content is the 16 bytes
        // from 84.
        auto next = find (request.body, "\r\n" + delimiter, (size_t) headerEnd + 4);
        if (next < 0)
            break;

        juce::String headers (data + partStart, (size_t) headerEnd - partStart);
        juce::MemoryBlock content (data + headerEnd + 4, (size_t) (next - (headerEnd + 4)));

        juce::String disposition, type;
        for (auto& line : juce::StringArray::fromLines (headers))
        {
            if (line.startsWithIgnoreCase ("Content-Disposition:"))
                disposition = line;
            else if (line.startsWithIgnoreCase ("Content-Type:"))
                type = line.fromFirstOccurrenceOf (":", false, false).trim();
        }

        auto name = headerParameter (disposition, "name");
        // The presence of a filename, even an empty one, makes the part a file.
        if (disposition.containsIgnoreCase ("filename="))
            request.files.push_back ({ name, headerParameter (disposition, "filename"), type, content });
        else
            request.fields.emplace_back (name, content.toString());

        // Skips the line break so that position is at the delimiter's dashes again.
        position = next + 2;
    }
}

bool sendAll (int socket, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error result instead of a signal that would end the test
        // process.
        auto n = ::send (socket, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return true;
}

juce::String reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        // Redirects and other codes get this word; HTTP clients act on the number.
        default: return "Status";
    }
}
}

//==============================================================================
LoopbackServer::LoopbackServer()
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below, so servers
    // running side by side do not collide.
    address.sin_port = 0;

    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (listener, 32) == 0)
    {
        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        boundPort = ntohs (address.sin_port);
    }

    jassert (boundPort != 0);
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    stopping = true;
    changed.notify_all();
    // Joined before the workers are collected, so none can be added after the swap.
    acceptor.join();
    ::close (listener);

    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> sl (lock);
        // Taken out under the lock but joined without it, because a worker needs the lock to
        // finish its request.
        running.swap (workers);
    }
    for (auto& t : running)
        t.join();
}

juce::String LoopbackServer::address() const
{
    return "http://127.0.0.1:" + juce::String (boundPort);
}

// The port is chosen once, on the first call, and stays the same afterwards. The result is 0 if no
// port could be bound.
int LoopbackServer::closedPort()
{
    // A port bound and never listened on: a connection to it is refused, and no other server
    // (of this process or of a test running beside it) can take the port while it stays bound.
    static const int port = [] {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof (address);
        if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return 0;
        return (int) ntohs (address.sin_port); // the socket stays open for the process's life
    }();
    return port;
}

// The path is matched without its query, so "/a" also answers "/a?x=1". A second call for the same
// path replaces the reply, and a handler, while set, takes precedence.
void LoopbackServer::answer (const juce::String& path, Reply reply)
{
    std::lock_guard<std::mutex> sl (lock);
    replies[path] = std::move (reply);
}

// The handler runs on a worker thread with the lock held, so it must not call back into methods
// that take the lock, such as requests() or count(). An empty function brings the scripted replies
// back.
void LoopbackServer::setHandler (std::function<Reply (const RecordedRequest&)> h)
{
    std::lock_guard<std::mutex> sl (lock);
    handler = std::move (h);
}

void LoopbackServer::holdReplies (bool hold)
{
    {
        // Changed under the lock, so a worker cannot test the old value and then sleep through the
        // wake-up.
        std::lock_guard<std::mutex> sl (lock);
        held = hold;
    }
    changed.notify_all();
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> sl (lock);
    return received;
}

// An empty path counts every request.
int LoopbackServer::count (const juce::String& path) const
{
    std::lock_guard<std::mutex> sl (lock);
    int n = 0;
    for (auto& r : received)
        if (path.isEmpty() || r.path == path)
            ++n;
    return n;
}

// Counts all requests since the server started, those before this call included. They are recorded
// before their reply is sent, so this also works while replies are held.
bool LoopbackServer::waitForRequests (int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> sl (lock);
    return changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&] { return (int) received.size() >= n; });
}

// True when the full time has passed, false when the server is stopping. Other wake-ups fail the
// predicate and the wait goes on.
bool LoopbackServer::waitOrStop (int milliseconds)
{
    std::unique_lock<std::mutex> sl (lock);
    return ! changed.wait_for (sl, std::chrono::milliseconds (milliseconds), [this] { return stopping.load(); });
}

void LoopbackServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };
        // The short timeout brings the loop back to look at stopping; a plain accept could block
        // forever.
        if (::poll (&p, 1, 20) <= 0)
            continue;

        auto socket = ::accept (listener, nullptr, nullptr);
        if (socket < 0)
            continue;

        // Five seconds without data end a read, so a silent client cannot hold its worker, and
        // with it the destructor, forever.
        timeval timeout { 5, 0 };
        ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        std::lock_guard<std::mutex> sl (lock);
        workers.emplace_back ([this, socket] { serve (socket); });
    }
}

void LoopbackServer::serve (int socket)
{
    juce::MemoryBlock incoming;
    char buffer[16384];
    long headerEnd = -1;

    while (headerEnd < 0)
    {
        auto n = ::recv (socket, buffer, sizeof (buffer), 0);
        if (n <= 0)
        {
            ::close (socket);
            return;
        }
        incoming.append (buffer, (size_t) n);
        // Searches from the start each time, because the blank line may be split between two
        // reads. A client that leaves before sending it is not recorded.
        headerEnd = find (incoming, "\r\n\r\n", 0);
    }

    RecordedRequest request;
    auto head = juce::String (static_cast<const char*> (incoming.getData()), (size_t) headerEnd);
    auto lines = juce::StringArray::fromLines (head);
    auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
    // StringArray gives an empty string for a missing index, so a malformed request line yields an
    // empty method or path instead of a bad access.
    request.method = requestLine[0];
    auto target = requestLine[1];
    request.path = target.upToFirstOccurrenceOf ("?", false, false);
    if (target.containsChar ('?'))
        request.query = parseUrlEncoded (target.fromFirstOccurrenceOf ("?", false, false));

    for (int i = 1; i < lines.size(); ++i)
        request.headers[lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase()] = lines[i].fromFirstOccurrenceOf (":", false, false).trim();

    // Such a client holds its body back until it is told to proceed.
    if (request.headers["expect"].equalsIgnoreCase ("100-continue"))
    {
        const char* proceed = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll (socket, proceed, strlen (proceed));
    }

    auto bodyLength = (size_t) request.headers["content-length"].getLargeIntValue();
    // Part of the body may have arrived with the head: of 260 bytes with headerEnd at 200, the
    // last 56 belong to it. The loop below reads the rest, and a close or timeout leaves the body
    // short.
    request.body.append (static_cast<const char*> (incoming.getData()) + headerEnd + 4, incoming.getSize() - (size_t) headerEnd - 4);

    while (request.body.getSize() < bodyLength)
    {
        auto n = ::recv (socket, buffer, sizeof (buffer), 0);
        if (n <= 0)
            break;
        request.body.append (buffer, (size_t) n);
    }

    auto contentType = request.headers["content-type"];
    // Any other body is parsed as form text whatever its type; the raw bytes stay in request.body.
    if (contentType.containsIgnoreCase ("multipart/form-data"))
        parseMultipart (request, headerParameter (contentType, "boundary"));
    else if (request.body.getSize() > 0)
        request.fields = parseUrlEncoded (request.body.toString());

    Reply reply = Reply::error (404, "no reply scripted");
    {
        std::unique_lock<std::mutex> sl (lock);
        // Recorded and announced before a reply is chosen, so a test can see the request arrive
        // while its reply is held.
        received.push_back (request);
        changed.notify_all();

        if (handler)
            reply = handler (request);
        else if (auto it = replies.find (request.path); it != replies.end())
            reply = Reply (it->second); // (copy-assigning a MemoryBlock trips the sanitizer)

        // Waiting gives up the lock, so other requests are still recorded. The reply is already
        // chosen, and rescripting during the hold does not change it.
        changed.wait (sl, [this] { return ! held || stopping.load(); });
    }

    // The lock is free again here, which waitOrStop needs. If the server stops during the delay,
    // the connection closes without an answer.
    if (reply.delayMs > 0 && ! waitOrStop (reply.delayMs))
    {
        ::close (socket);
        return;
    }

    juce::String header;
    header << "HTTP/1.1 " << reply.status << " " << reasonFor (reply.status) << "\r\n"
           << "Content-Type: " << reply.contentType << "\r\n"
           << "Content-Length: " << (int) reply.body.getSize() << "\r\n"
           << reply.extraHeaders
           << "Connection: close\r\n\r\n";

    // A limit beyond the body's size sends the whole body, and a negative one means no limit.
    auto bodyBytes = reply.truncateTo >= 0 ? juce::jmin ((size_t) reply.truncateTo, reply.body.getSize()) : reply.body.getSize();

    if (sendAll (socket, header.toRawUTF8(), header.getNumBytesAsUTF8()) && bodyBytes > 0)
        sendAll (socket, reply.body.getData(), bodyBytes);

    ::shutdown (socket, SHUT_WR);
    // Let the client read everything before the socket goes.
    while (::recv (socket, buffer, sizeof (buffer), 0) > 0) {}
    ::close (socket);
}

} // namespace rest_testing
