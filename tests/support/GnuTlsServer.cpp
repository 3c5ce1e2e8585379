/*
 * Runs a GnuTLS server on one background thread, which accepts a connection, shakes hands, reads a
 * request head, may ask to renegotiate, and answers. GnuTLS reaches the socket through callbacks
 * that poll the stop pipe along with it. The destructor writes one byte to that pipe and nobody
 * reads it, so it ends the current wait and every later one. What a connection saw goes into
 * History under Mutex, from which a test on another thread takes copies.
 */
#include "support/GnuTlsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

#include "support/ScriptedServer.h"

namespace {

// The socket under one session, and the pipe that tells it the server is stopping. Every
// wait also watches the pipe, so no session keeps the destructor waiting.
struct TTransport {
    int Fd = -1;
    int StopFd = -1;
    // Push and Pull report their errors to this session. It stays null for the listening socket,
    // which only WaitFor uses.
    gnutls_session_t Session = nullptr;
    int ClientHellos = 0;  // every ClientHello the client sent on this connection
};

// Waits for Events on the socket; false when the server stops first or TimeoutMs passes.
bool WaitFor(const TTransport& Transport, short Events, int TimeoutMs = -1) {
    pollfd Fds[2] = {{Transport.Fd, Events, 0}, {Transport.StopFd, POLLIN, 0}};
    for (;;) {
        const int Ready = ::poll(Fds, 2, TimeoutMs);
        if (Ready < 0 && errno == EINTR) {
            // An interrupted wait starts again with the full TimeoutMs.
            continue;
        }
        // The stop wins even when the socket is ready too. An error or hang-up on the socket also
        // counts as ready, and the send or recv that follows reports it.
        return Ready > 0 && Fds[1].revents == 0;
    }
}

ssize_t Push(gnutls_transport_ptr_t Pointer, const void* Data, std::size_t Size) {
    auto* Transport = static_cast<TTransport*>(Pointer);
    if (!WaitFor(*Transport, POLLOUT)) {
        // GnuTLS learns the reason from this call. ECONNRESET is fatal to the session, whereas
        // EAGAIN would make Retrying call again, without end once the server is stopping.
        gnutls_transport_set_errno(Transport->Session, ECONNRESET);
        return -1;
    }
    // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE instead of raising SIGPIPE,
    // which would end the whole test process.
    const ssize_t Sent = ::send(Transport->Fd, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent < 0) {
        gnutls_transport_set_errno(Transport->Session, errno);
    }
    return Sent;
}

ssize_t Pull(gnutls_transport_ptr_t Pointer, void* Data, std::size_t Size) {
    auto* Transport = static_cast<TTransport*>(Pointer);
    if (!WaitFor(*Transport, POLLIN)) {
        gnutls_transport_set_errno(Transport->Session, ECONNRESET);
        return -1;
    }
    // A result of 0 is the client's end of stream and is passed on as it is, with no error set.
    const ssize_t Got = ::recv(Transport->Fd, Data, Size, MSG_DONTWAIT);
    if (Got < 0) {
        gnutls_transport_set_errno(Transport->Session, errno);
    }
    return Got;
}

int PullTimeout(gnutls_transport_ptr_t Pointer, unsigned int TimeoutMs) {
    const auto* Transport = static_cast<TTransport*>(Pointer);
    // GnuTLS's value for no time limit is unsigned, and poll wants -1 for the same thing.
    const int Timeout = TimeoutMs == GNUTLS_INDEFINITE_TIMEOUT ? -1 : static_cast<int>(TimeoutMs);
    return WaitFor(*Transport, POLLIN, Timeout) ? 1 : 0;
}

// Runs before GnuTLS handles a ClientHello, so one that leads to a failed handshake counts too.
// Returning 0 lets the handshake go on.
int CountClientHello(gnutls_session_t Session, unsigned int, unsigned, unsigned int,
                     const gnutls_datum_t*) {
    ++static_cast<TTransport*>(gnutls_session_get_ptr(Session))->ClientHellos;
    return 0;
}

// Runs the library's call until it neither asks to be called again nor was interrupted.
template <typename Call>
int Retrying(Call Step) {
    // The callbacks wait in poll before they touch the socket, so repeating the step does not
    // spin. Other errors go back to the caller as negative codes.
    int Result = 0;
    do {
        Result = Step();
    } while (Result == GNUTLS_E_AGAIN || Result == GNUTLS_E_INTERRUPTED);
    return Result;
}

}  // namespace

// Defined here so that the header needs no GnuTLS types. The member is destroyed after the
// destructor's body has joined the thread, so no session still uses the credentials.
struct GnuTlsServer::Credentials {
    gnutls_certificate_credentials_t Certificate = nullptr;
    ~Credentials() { gnutls_certificate_free_credentials(Certificate); }
};

GnuTlsServer::GnuTlsServer(const TestIdentity& Identity, std::string Priority, std::string Answer,
                           Renegotiation Ask)
    : Priority(std::move(Priority)),
      Answer(std::move(Answer)),
      Ask(Ask),
      Identity(std::make_unique<Credentials>()) {
    // In this body Identity is the parameter and this->Identity the member. The casts are there
    // because gnutls_datum_t has no const form; GnuTLS only reads the PEM text.
    gnutls_datum_t Cert = {
        reinterpret_cast<unsigned char*>(const_cast<char*>(Identity.CertificatePem.data())),
        static_cast<unsigned int>(Identity.CertificatePem.size())};
    gnutls_datum_t Key = {
        reinterpret_cast<unsigned char*>(const_cast<char*>(Identity.KeyPem.data())),
        static_cast<unsigned int>(Identity.KeyPem.size())};
    if (gnutls_certificate_allocate_credentials(&this->Identity->Certificate) != 0 ||
        gnutls_certificate_set_x509_key_mem(this->Identity->Certificate, &Cert, &Key,
                                            GNUTLS_X509_FMT_PEM) != 0) {
        throw std::runtime_error("GnuTlsServer: certificate");
    }
    if (::pipe2(StopPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("GnuTlsServer: pipe2");
    }
    // Non-blocking, because a client may give up between poll and accept4, and a blocking accept4
    // would then wait where the stop pipe cannot reach it.
    ListenFd = ListenOnLoopback(16, SOCK_NONBLOCK, ListenPort);
    if (ListenFd < 0) {
        throw std::runtime_error("GnuTlsServer: bind/listen");
    }
    // Started last, since the thread uses the credentials, the pipe and the listening socket at
    // once.
    Acceptor = std::thread([this] { AcceptLoop(); });
}

GnuTlsServer::~GnuTlsServer() {
    const char Stop = 1;
    while (::write(StopPipe[1], &Stop, 1) < 0 && errno == EINTR) {
    }
    // The thread polls these descriptors until it ends, so they are closed only after the join.
    Acceptor.join();
    ::close(ListenFd);
    ::close(StopPipe[0]);
    ::close(StopPipe[1]);
}

std::string GnuTlsServer::Url(const std::string& Host) const {
    return HttpsUrl(ListenPort, Host);
}

std::vector<GnuTlsServer::Seen> GnuTlsServer::Connections() const {
    std::lock_guard Lock(Mutex);
    return History;
}

void GnuTlsServer::AcceptLoop() {
    const TTransport Listening{ListenFd, StopPipe[0]};
    // One connection at a time: the client closes one before it opens the next.
    while (WaitFor(Listening, POLLIN)) {
        const int Client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Client < 0) {
            continue;
        }
        std::size_t Index = 0;
        {
            // The entry is added before the handshake, so a connection whose handshake fails still
            // shows, with Handshaken false.
            std::lock_guard Lock(Mutex);
            Index = History.size();
            History.emplace_back();
        }
        Serve(Client, Index);
        ::close(Client);
    }
}

void GnuTlsServer::Serve(int Client, std::size_t Index) {
    TTransport Transport{Client, StopPipe[0]};
    gnutls_session_t Session = nullptr;
    if (gnutls_init(&Session, GNUTLS_SERVER) != 0) {
        return;
    }
    Transport.Session = Session;
    // Holds the lock just for the change and never across network calls, so Connections() does not
    // wait for a slow client.
    const auto Update = [&](auto Change) {
        std::lock_guard Lock(Mutex);
        Change(History[Index]);
    };
    if (gnutls_priority_set_direct(Session, Priority.c_str(), nullptr) != 0 ||
        gnutls_credentials_set(Session, GNUTLS_CRD_CERTIFICATE, Identity->Certificate) != 0) {
        gnutls_deinit(Session);
        throw std::runtime_error("GnuTlsServer: priority " + Priority);
    }
    gnutls_certificate_server_set_request(Session, GNUTLS_CERT_IGNORE);
    // The ClientHello hook reads the session pointer, the push and pull callbacks the transport
    // pointer. Both lead to the local Transport, which must live until gnutls_deinit.
    gnutls_session_set_ptr(Session, &Transport);
    gnutls_transport_set_ptr(Session, &Transport);
    gnutls_transport_set_push_function(Session, Push);
    gnutls_transport_set_pull_function(Session, Pull);
    gnutls_transport_set_pull_timeout_function(Session, PullTimeout);
    gnutls_handshake_set_hook_function(Session, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_PRE,
                                       CountClientHello);

    char Buffer[16 * 1024];
    if (Retrying([&] { return gnutls_handshake(Session); }) == 0) {
        Update([&](Seen& Now) {
            Now.Handshaken = true;
            Now.Version = gnutls_protocol_get_name(gnutls_protocol_get_version(Session));
            Now.SafeRenegotiation = gnutls_safe_renegotiation_status(Session) != 0;
        });
        std::string Request;
        // The search covers all that has arrived, so a blank line split between two records is
        // still found. If the client closes or fails first, the part received is recorded.
        while (Request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t Got =
                Retrying([&] { return gnutls_record_recv(Session, Buffer, sizeof Buffer); });
            if (Got <= 0) {
                break;
            }
            Request.append(Buffer, static_cast<std::size_t>(Got));
        }
        Update([&](Seen& Now) { Now.Request = Request; });

        bool Answering = true;
        if (Ask == Renegotiation::AskAfterRequest) {
            // The client's answer: its no_renegotiation alert, or a new ClientHello.
            int Result = Retrying([&] { return gnutls_rehandshake(Session); });
            // gnutls_rehandshake only sends the request; the client's reply is read by the
            // gnutls_handshake that follows.
            if (Result == 0) {
                Result = Retrying([&] { return gnutls_handshake(Session); });
            }
            // A warning alert does not end the session, so after a refusal the answer can still be
            // sent over the first handshake's keys.
            const bool Declined = Result == GNUTLS_E_WARNING_ALERT_RECEIVED &&
                                  gnutls_alert_get(Session) == GNUTLS_A_NO_RENEGOTIATION;
            Update([&](Seen& Now) {
                Now.Declined = Declined;
                // The first handshake leaves the count at 1, so 2 means the client began another,
                // even if that one then failed.
                Now.Renegotiated = Transport.ClientHellos > 1;
            });
            Answering = Declined || Result == 0;
        } else if (Ask == Renegotiation::AskWithoutEnd) {
            // Requests (in TLS 1.3, key updates) again and again; what the client sends back
            // is dropped unread, so that it never waits to send. GnuTLS 3.8.13 ends a
            // session after 65,535 key updates: unpaced, that end (and the connection's
            // reset) would come within the exchange's bound, so the requests are paced to
            // some ten thousand a second, still far too often for the client to time out
            // waiting.
            constexpr timespec Pace{0, 100'000};
            // A pause of 100,000 ns allows at most 10,000 rounds a second, so 65,535 key updates
            // take over 6.5 seconds. The loop ends when a request can no longer be sent, as when
            // the client has gone or the server is stopping.
            while (Retrying([&] { return gnutls_rehandshake(Session); }) == 0) {
                while (::recv(Client, Buffer, sizeof Buffer, MSG_DONTWAIT) > 0) {
                }
                Update([&](Seen& Now) { Now.Renegotiated = Transport.ClientHellos > 1; });
                ::nanosleep(&Pace, nullptr);
            }
            Answering = false;
        }
        if (Answering && Retrying([&] {
                             return gnutls_record_send(Session, Answer.data(), Answer.size());
                         }) > 0) {
            // Holds the connection until the client closes it.
            while (Retrying([&] { return gnutls_record_recv(Session, Buffer, sizeof Buffer); }) >
                   0) {
            }
        }
    }
    // Frees the session without sending a closing alert; AcceptLoop then closes the socket.
    gnutls_deinit(Session);
}
