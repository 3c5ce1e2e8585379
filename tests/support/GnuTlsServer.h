#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestTls.h"

// A loopback TLS server on GnuTLS, for the client's tests against front ends that OpenSSL's
// own server cannot play: above all one that speaks TLS 1.2 without the secure-renegotiation
// extension, and one that asks the client to renegotiate. It serves one fixed answer on each
// connection, one connection after the other.

// TLS 1.2 without the secure-renegotiation extension.
inline constexpr const char* LegacyPriority = "NORMAL:-VERS-TLS1.3:%DISABLE_SAFE_RENEGOTIATION";
// TLS 1.2 with it.
inline constexpr const char* SafeTls12Priority = "NORMAL:-VERS-TLS1.3";
// GnuTLS's defaults: TLS 1.3.
inline constexpr const char* DefaultPriority = "NORMAL";

class GnuTlsServer {
public:
    enum class Renegotiation {
        Never,
        // After reading the request, asks for a new handshake (HelloRequest) and waits for
        // the client's answer before it sends the answer.
        AskAfterRequest,
        // After reading the request, asks again and again (in TLS 1.3: key updates the client
        // must answer) and never answers.
        AskWithoutEnd,
    };

    // What one connection saw.
    struct Seen {
        bool Handshaken = false;         // the first handshake completed
        std::string Version;             // its protocol, "TLS1.2", "TLS1.3"
        bool SafeRenegotiation = false;  // the secure-renegotiation extension was agreed
        std::string Request;             // the request head read after the handshake
        bool Declined = false;           // the client answered a request to renegotiate with
                                         // its no_renegotiation alert
        bool Renegotiated = false;       // the client began a second handshake
    };

    GnuTlsServer(const TestIdentity& Identity, std::string Priority, std::string Answer,
                 Renegotiation Ask = Renegotiation::Never);
    ~GnuTlsServer();
    GnuTlsServer(const GnuTlsServer&) = delete;
    GnuTlsServer& operator=(const GnuTlsServer&) = delete;

    int Port() const { return ListenPort; }
    // "https://HOST:PORT/kurlar/today.html"
    std::string Url(const std::string& Host = "127.0.0.1") const;

    // What each connection accepted so far saw, in the order they came; a connection still
    // being served shows what it has seen yet.
    std::vector<Seen> Connections() const;

private:
    struct Credentials;
    void AcceptLoop();
    // Serves one accepted connection; Index is its place in History.
    void Serve(int Client, std::size_t Index);

    std::string Priority;
    std::string Answer;
    Renegotiation Ask;
    std::unique_ptr<Credentials> Identity;
    int ListenFd = -1;
    int StopPipe[2] = {-1, -1};
    int ListenPort = 0;

    mutable std::mutex Mutex;
    std::vector<Seen> History;
    std::thread Acceptor;
};
