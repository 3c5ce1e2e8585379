#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The cheapest server we can write, so that it adds as little as possible to both sides of
// the refresh comparison: one thread on 127.0.0.1 that answers each connection in turn
// with the next of its fixed answers (round robin) and closes it.
class LoopbackServer {
public:
    // Port 0 picks a free port.
    explicit LoopbackServer(std::vector<std::string> Answers, int Port = 0);
    // The same over TLS with this certificate and key (PEM): a blocking handshake, the
    // answer, close_notify and close, for the cost of TLS against the plain exchange.
    LoopbackServer(std::vector<std::string> Answers, const std::string& CertificatePem,
                   const std::string& KeyPem, int Port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return ListenPort; }
    // "http://127.0.0.1:PORT/kurlar/today.html" (https:// over TLS)
    std::string Url() const;

private:
    void Serve();
    void Listen(int Port);

    std::vector<std::string> Answers;
    int ListenFd = -1;
    int ListenPort = 0;
    void* TlsContext = nullptr;  // SSL_CTX, over TLS only
    std::atomic<bool> Stopping{false};
    std::thread Thread;
};

// The floor of one refresh: connect, send Request, read until the server closes. Returns
// the bytes read.
std::string RawExchange(int Port, const std::string& Request);
