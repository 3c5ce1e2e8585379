#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// How often the accept loop looks whether it is being stopped.
constexpr int StopCheckMs = 100;
// A request head larger than this is no request of ours.
constexpr std::size_t MaxRequestBytes = 64 * 1024;
// Connections waiting to be accepted; a benchmark has one at a time.
constexpr int ListenBacklog = 64;

[[noreturn]] void Fail(const char* What) {
    throw std::runtime_error(std::string("LoopbackServer: ") + What + ": " + std::strerror(errno));
}

sockaddr_in Loopback(int Port) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

// A send may take only part of the bytes: if 16000 of 40000 go out, the next call starts at offset
// 16000 with 24000 left. MSG_NOSIGNAL turns a closed peer into a false result instead of a
// SIGPIPE.
bool SendAll(int Fd, const std::string& Bytes) {
    std::size_t Sent = 0;
    while (Sent < Bytes.size()) {
        const ssize_t Now = ::send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
        if (Now <= 0) {
            return false;
        }
        Sent += static_cast<std::size_t>(Now);
    }
    return true;
}

// One exchange over TLS on a blocking socket: handshake, request head, answer, close_notify.
void ServeTls(SSL_CTX* Context, int Fd, const std::string& Answer,
              const std::function<void(double)>& RequestAfterHandshake) {
    SSL* Tls = SSL_new(Context);
    SSL_set_fd(Tls, Fd);
    if (SSL_accept(Tls) == 1) {
        const auto Handshaken = std::chrono::steady_clock::now();
        std::string Request;
        char Buffer[16 * 1024];
        // Searching the whole text again finds an end mark split over two reads. The limit is
        // tested before a read, so the text can pass it by almost one buffer.
        while (Request.find("\r\n\r\n") == std::string::npos && Request.size() < MaxRequestBytes) {
            const int Got = SSL_read(Tls, Buffer, sizeof Buffer);
            if (Got <= 0) {
                break;
            }
            Request.append(Buffer, static_cast<std::size_t>(Got));
        }
        if (RequestAfterHandshake) {
            RequestAfterHandshake(std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - Handshaken)
                                      .count());
        }
        SSL_write(Tls, Answer.data(), static_cast<int>(Answer.size()));
        // Sends our close_notify and does not wait for the client's.
        SSL_shutdown(Tls);
    }
    // SSL_set_fd leaves the descriptor's ownership with the caller, so this does not close Fd;
    // Serve does.
    SSL_free(Tls);
}

}  // namespace

LoopbackServer::LoopbackServer(std::vector<std::string> Answers, int Port)
    : Answers(std::move(Answers)) {
    Listen(Port);
}

LoopbackServer::LoopbackServer(std::vector<std::string> Answers, const std::string& CertificatePem,
                               const std::string& KeyPem, int Port, LoopbackTlsSettings Settings)
    : Answers(std::move(Answers)),
      RequestAfterHandshake(std::move(Settings.RequestAfterHandshake)) {
    SSL_CTX* Context = SSL_CTX_new(TLS_server_method());
    if (Context != nullptr && !Settings.SessionTickets) {
        // Both calls are needed: the count stops TLS 1.3 tickets, the option those of TLS 1.2.
        // With the option alone, TLS 1.3 would still send stateful ones.
        SSL_CTX_set_num_tickets(Context, 0);
        SSL_CTX_set_options(Context, SSL_OP_NO_TICKET);
    }
    // The BIOs read the strings in place without copying them, so both strings must outlive them.
    BIO* CertIn = BIO_new_mem_buf(CertificatePem.data(), static_cast<int>(CertificatePem.size()));
    BIO* KeyIn = BIO_new_mem_buf(KeyPem.data(), static_cast<int>(KeyPem.size()));
    X509* Cert = PEM_read_bio_X509(CertIn, nullptr, nullptr, nullptr);
    EVP_PKEY* Key = PEM_read_bio_PrivateKey(KeyIn, nullptr, nullptr, nullptr);
    const bool Loaded = Context != nullptr && SSL_CTX_use_certificate(Context, Cert) == 1 &&
                        SSL_CTX_use_PrivateKey(Context, Key) == 1;
    // The context holds its own references by now, so ours are dropped whether or not loading
    // worked.
    X509_free(Cert);
    EVP_PKEY_free(Key);
    // The certificates after the first are the chain the server sends with it.
    bool Chained = true;
    // CertIn stands just past the first certificate here. On success add0 takes ownership of Link,
    // so it is freed only when it was not added.
    while (X509* Link = PEM_read_bio_X509(CertIn, nullptr, nullptr, nullptr)) {
        if (!Loaded || SSL_CTX_add0_chain_cert(Context, Link) != 1) {
            X509_free(Link);
            Chained = false;
        }
    }
    ERR_clear_error();  // the end of the text
    BIO_free(CertIn);
    BIO_free(KeyIn);
    if (!Loaded || !Chained) {
        throw std::runtime_error("LoopbackServer: TLS certificate or key");
    }
    // A non-null TlsContext is what makes Serve and Url choose TLS, so it is set before Listen
    // starts the thread.
    TlsContext = Context;
    Listen(Port);
}

void LoopbackServer::Listen(int Port) {
    ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenFd < 0) {
        Fail("socket");
    }
    // The server closes first, so its side of old connections lingers in TIME_WAIT; without this
    // option a fixed port could not be bound again at once.
    const int On = 1;
    ::setsockopt(ListenFd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    sockaddr_in Address = Loopback(Port);
    if (::bind(ListenFd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::listen(ListenFd, ListenBacklog) != 0) {
        Fail("bind/listen");
    }
    // With port 0 the kernel chooses the port at bind, so the real number is read back for Port
    // and Url.
    socklen_t Length = sizeof Address;
    ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&Address), &Length);
    ListenPort = ntohs(Address.sin_port);
    Thread = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
    // An idle Serve sees the flag within one poll timeout; a running exchange is finished first.
    // The join comes before the descriptor and context are released, because Serve uses both.
    Stopping = true;
    Thread.join();
    ::close(ListenFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(TlsContext));
}

// The path is only for the client's sake: Serve never looks at what was requested.
std::string LoopbackServer::Url() const {
    return std::string(TlsContext != nullptr ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(ListenPort) + "/kurlar/today.html";
}

void LoopbackServer::Serve() {
    // Counts connections, not successes: the answer is picked before the handshake, so a failed
    // one uses up its turn. With two answers the indices run 0, 1, 0, 1. Answers must not be
    // empty, as its size is the divisor.
    std::size_t Next = 0;
    std::string Request;
    char Buffer[16 * 1024];
    while (!Stopping) {
        pollfd Listening{ListenFd, POLLIN, 0};
        // A timeout and an interrupted poll both lead back to the Stopping test, which a blocking
        // accept would never reach.
        if (::poll(&Listening, 1, StopCheckMs) <= 0) {
            continue;
        }
        const int Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (Fd < 0) {
            continue;
        }
        if (TlsContext != nullptr) {
            ServeTls(static_cast<SSL_CTX*>(TlsContext), Fd, Answers[Next++ % Answers.size()],
                     RequestAfterHandshake);
            ::close(Fd);
            continue;
        }
        // Read the whole head first: closing with request bytes unread would reset.
        Request.clear();
        while (Request.find("\r\n\r\n") == std::string::npos && Request.size() < MaxRequestBytes) {
            const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, 0);
            if (Got <= 0) {
                break;
            }
            Request.append(Buffer, static_cast<std::size_t>(Got));
        }
        SendAll(Fd, Answers[Next++ % Answers.size()]);
        ::close(Fd);
    }
}

// The end of the answer is the server's close; Content-Length is not looked at, so a server that
// kept the connection open would block this call. A receive error also ends the loop and returns
// what came so far.
std::string RawExchange(int Port, const std::string& Request) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) {
        Fail("socket");
    }
    const sockaddr_in Address = Loopback(Port);
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
        ::close(Fd);
        Fail("connect");
    }
    SendAll(Fd, Request);
    std::string Answer;
    char Buffer[64 * 1024];
    for (;;) {
        const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, 0);
        if (Got <= 0) {
            break;
        }
        Answer.append(Buffer, static_cast<std::size_t>(Got));
    }
    ::close(Fd);
    return Answer;
}
