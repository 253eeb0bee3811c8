/*
 * Serves one fixed JSON reply over TLS on the loopback interface, using a certificate signed with
 * its own key. Construction makes the context, binds a port and starts the accept thread, which
 * handles connections one after another. The context, listener and port are set before that thread
 * starts, and it is joined before they are released, so only the atomic flag and counters change
 * while it runs. The fetch method is a blocking client on the caller's thread, answered by the
 * accept thread.
 */
#include "TlsLoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace rest_testing
{

namespace
{
SSL_CTX* makeServerContext()
{
    auto* key = EVP_EC_gen ("P-256");
    auto* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that may carry
    // extensions.
    X509_set_version (cert, 2);
    ASN1_INTEGER_set (X509_get_serialNumber (cert), 1);
    X509_gmtime_adj (X509_getm_notBefore (cert), -3600);
    X509_gmtime_adj (X509_getm_notAfter (cert), 3600);
    X509_set_pubkey (cert, key);

    auto* name = X509_get_subject_name (cert);
    X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name (cert, name);

    X509V3_CTX extensionContext;
    X509V3_set_ctx_nodb (&extensionContext);
    X509V3_set_ctx (&extensionContext, cert, cert, nullptr, nullptr, 0);
    // Clients match an IP address against this extension, so the address fits and it is the issuer
    // that a verifying client rejects.
    if (auto* san = X509V3_EXT_conf_nid (nullptr, &extensionContext, NID_subject_alt_name, "IP:127.0.0.1"))
    {
        X509_add_ext (cert, san, -1);
        X509_EXTENSION_free (san);
    }
    // The signature covers the fields set above, so signing comes after the last change to them.
    X509_sign (cert, key, EVP_sha256());

    auto* context = SSL_CTX_new (TLS_server_method());
    SSL_CTX_use_certificate (context, cert);
    SSL_CTX_use_PrivateKey (context, key);
    // The context holds its own references to both, so these are released here; the caller frees
    // the context.
    X509_free (cert);
    EVP_PKEY_free (key);
    return context;
}

void answer (SSL* ssl)
{
    char buffer[4096];
    std::string request;
    // The blank line may be split between two reads, so the search runs over all text gathered so
    // far. A closed connection or a read time-out ends the call without a reply.
    while (request.find ("\r\n\r\n") == std::string::npos)
    {
        auto n = SSL_read (ssl, buffer, sizeof (buffer));
        if (n <= 0)
            return;
        request.append (buffer, (size_t) n);
    }

    const std::string body = R"({"tls": true})";
    auto reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
               + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    SSL_write (ssl, reply.data(), (int) reply.size());
    SSL_shutdown (ssl);
}
}

TlsLoopbackServer::TlsLoopbackServer()
{
    context = makeServerContext();

    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (listener, 8) == 0)
    {
        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        // The port was left at 0 for bind, so the system chose a free one, which is read back
        // here.
        boundPort = ntohs (address.sin_port);
    }

    acceptor = std::thread ([this] { acceptLoop(); });
}

TlsLoopbackServer::~TlsLoopbackServer()
{
    // The loop sees the flag after its current poll or connection. Joining comes first because the
    // thread still uses the listener and the context.
    stopping = true;
    acceptor.join();
    ::close (listener);
    SSL_CTX_free (static_cast<SSL_CTX*> (context));
}

juce::String TlsLoopbackServer::address() const
{
    return "https://127.0.0.1:" + juce::String (boundPort);
}

void TlsLoopbackServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd p { listener, POLLIN, 0 };
        if (::poll (&p, 1, 20) <= 0)
            continue;

        auto socket = ::accept (listener, nullptr, nullptr);
        if (socket < 0)
            continue;

        timeval timeout { 5, 0 };
        ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        auto* ssl = SSL_new (static_cast<SSL_CTX*> (context));
        SSL_set_fd (ssl, socket);
        // Counted before the handshake, so a client that refuses the certificate raises this
        // counter but not the completed one.
        ++started;

        if (SSL_accept (ssl) == 1)
        {
            ++completed;
            answer (ssl);
        }

        SSL_free (ssl);
        ::close (socket);
    }
}

// Returns the whole reply, status line and headers included, or an empty string when the
// connection or handshake fails.
juce::String TlsLoopbackServer::fetchWithoutVerification (const juce::String& path) const
{
    auto socket = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) boundPort);

    juce::String reply;

    if (::connect (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
    {
        auto* clientContext = SSL_CTX_new (TLS_client_method());
        SSL_CTX_set_verify (clientContext, SSL_VERIFY_NONE, nullptr);
        auto* ssl = SSL_new (clientContext);
        SSL_set_fd (ssl, socket);

        if (SSL_connect (ssl) == 1)
        {
            auto request = ("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").toStdString();
            SSL_write (ssl, request.data(), (int) request.size());

            char buffer[4096];
            int n;
            while ((n = SSL_read (ssl, buffer, sizeof (buffer))) > 0)
                reply += juce::String (buffer, (size_t) n);
        }

        SSL_free (ssl);
        SSL_CTX_free (clientContext);
    }

    ::close (socket);
    return reply;
}

} // namespace rest_testing
