#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <thread>

namespace rest_testing
{

/** An HTTPS server on 127.0.0.1 with an ephemeral port and a freshly made self-signed
    certificate for 127.0.0.1, which no client that verifies certificates may accept. Every
    connection whose handshake succeeds is answered with a small JSON body. */
class TlsLoopbackServer
{
public:
    TlsLoopbackServer();
    ~TlsLoopbackServer();

    int port() const { return boundPort; }
    /** "https://127.0.0.1:<port>". */
    juce::String address() const;

    int handshakesStarted() const { return started.load(); }
    int handshakesCompleted() const { return completed.load(); }

    /** Connects with a client that does not verify the certificate and returns the reply
        (shows that the server itself works). */
    juce::String fetchWithoutVerification (const juce::String& path) const;

private:
    void acceptLoop();

    void* context = nullptr; // SSL_CTX
    int listener = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> started { 0 }, completed { 0 };
    std::thread acceptor;
};

} // namespace rest_testing
