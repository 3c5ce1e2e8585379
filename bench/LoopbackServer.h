#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// What the TLS server below does beyond the exchange.
struct LoopbackTlsSettings {
    // Sends TLS 1.3 session tickets after the handshake, as many servers do; many others
    // do not, and then a client's request that waits for an ACK waits for a delayed one.
    bool SessionTickets = true;
    // Called on the server's thread with the milliseconds from the handshake's end (at
    // the server) to the request head's arrival.
    std::function<void(double)> RequestAfterHandshake;
};

// The cheapest server we can write, so that it adds as little as possible to both sides of
// the refresh comparison: one thread on 127.0.0.1 that answers each connection in turn
// with the next of its fixed answers (round robin) and closes it.
class LoopbackServer {
public:
    // Port 0 picks a free port.
    explicit LoopbackServer(std::vector<std::string> Answers, int Port = 0);
    // The same over TLS with this certificate (PEM, followed by the chain it sends) and key:
    // a blocking handshake, the answer, close_notify and close, for the cost of TLS against
    // the plain exchange.
    LoopbackServer(std::vector<std::string> Answers, const std::string& CertificatePem,
                   const std::string& KeyPem, int Port = 0, LoopbackTlsSettings Settings = {});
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
    std::function<void(double)> RequestAfterHandshake;
    std::atomic<bool> Stopping{false};
    std::thread Thread;
};

// The floor of one refresh: connect, send Request, read until the server closes. Returns
// the bytes read.
std::string RawExchange(int Port, const std::string& Request);
