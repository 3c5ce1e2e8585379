#include "http/Tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "core/Exception.h"
#include "http/SocketError.h"
#include "http/TlsTrust.h"

namespace {

// The socket under a session. OpenSSL's own socket BIO writes with write(), which raises
// SIGPIPE when the server has gone; this one sends with MSG_NOSIGNAL, as the plain client
// does, and keeps the first bytes the server sent to tell a plain-HTTP answer apart.
struct TSocketBio {
    int Fd = -1;
    bool AtEnd = false;      // the server ended the stream (a read returned 0)
    int LastErrno = 0;       // of the last send or receive, 0 if it went through
    std::string FirstBytes;  // the first few bytes received
    // The end of the exchange: past it nothing more is read.
    TClock::time_point Deadline = TClock::time_point::max();
};

constexpr std::size_t FirstBytesKept = 5;

TSocketBio* StateOf(BIO* Bio) {
    return static_cast<TSocketBio*>(BIO_get_data(Bio));
}

int BioWrite(BIO* Bio, const char* Data, std::size_t Size, std::size_t* Written) {
    TSocketBio* State = StateOf(Bio);
    BIO_clear_retry_flags(Bio);
    State->LastErrno = 0;
    const ssize_t Sent = ::send(State->Fd, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (Sent >= 0) {
        *Written = static_cast<std::size_t>(Sent);
        return 1;
    }
    State->LastErrno = errno;
    if (errno == EAGAIN || errno == EINTR) {
        BIO_set_retry_write(Bio);
    }
    return 0;
}

int BioRead(BIO* Bio, char* Data, std::size_t Size, std::size_t* Read) {
    TSocketBio* State = StateOf(Bio);
    BIO_clear_retry_flags(Bio);
    State->LastErrno = 0;
    // The library reads record after record inside one call for as long as they carry no
    // data (key updates, requests to renegotiate), so a peer that sends nothing else could
    // hold a single read without end. Past the deadline it gets nothing more, as if the
    // socket were empty, and the caller's wait ends the exchange.
    if (TClock::now() >= State->Deadline) {
        BIO_set_retry_read(Bio);
        return 0;
    }
    const ssize_t Got = ::recv(State->Fd, Data, Size, MSG_DONTWAIT);
    if (Got > 0) {
        const std::size_t Keep =
            std::min(FirstBytesKept - State->FirstBytes.size(), static_cast<std::size_t>(Got));
        State->FirstBytes.append(Data, Keep);
        *Read = static_cast<std::size_t>(Got);
        return 1;
    }
    if (Got == 0) {
        State->AtEnd = true;
        return 0;
    }
    State->LastErrno = errno;
    if (errno == EAGAIN || errno == EINTR) {
        BIO_set_retry_read(Bio);
    }
    return 0;
}

long BioControl(BIO* Bio, int Command, long, void*) {
    switch (Command) {
        case BIO_CTRL_EOF:
            return StateOf(Bio)->AtEnd ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;  // nothing is buffered here
        default:
            return 0;
    }
}

int BioCreate(BIO* Bio) {
    BIO_set_data(Bio, new TSocketBio);
    BIO_set_init(Bio, 1);
    return 1;
}

int BioDestroy(BIO* Bio) {
    delete StateOf(Bio);
    BIO_set_data(Bio, nullptr);
    return 1;
}

// The method is made once and kept for the program's life.
const BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* const Method = [] {
        BIO_METHOD* Made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kur non-blocking socket");
        if (Made == nullptr) {
            throw Exception("TLS could not be set up: out of memory.");
        }
        BIO_meth_set_write_ex(Made, BioWrite);
        BIO_meth_set_read_ex(Made, BioRead);
        BIO_meth_set_ctrl(Made, BioControl);
        BIO_meth_set_create(Made, BioCreate);
        BIO_meth_set_destroy(Made, BioDestroy);
        return Made;
    }();
    return Method;
}

TSocketBio* SocketOf(ssl_st* Session) {
    return StateOf(SSL_get_rbio(Session));
}

// The library's reason for its first queued error, without the queue's other entries.
std::string LibraryReason() {
    const unsigned long Error = ERR_peek_error();
    const char* Reason = Error != 0 ? ERR_reason_error_string(Error) : nullptr;
    return Reason != nullptr ? Reason : "unknown error";
}

bool IsIpAddress(const std::string& Host) {
    unsigned char Address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, Host.c_str(), Address) == 1 ||
           ::inet_pton(AF_INET6, Host.c_str(), Address) == 1;
}

// Where the library's chain check failed: the depth of the certificate it stopped at (0 for
// the server's own) and whether that was the chain's last, the trusted authority's own.
struct TVerifyFailure {
    int Depth = -1;
    bool AtAuthority = false;
};

int VerifyFailureIndex() {
    static const int Index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return Index;
}

// The library's verdict is kept as it is; only where it failed is noted.
int NoteVerifyFailure(int Verified, X509_STORE_CTX* Store) {
    if (Verified == 1) {
        return 1;
    }
    const auto* Session = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(Store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* Failure =
        Session != nullptr
            ? static_cast<TVerifyFailure*>(SSL_get_ex_data(Session, VerifyFailureIndex()))
            : nullptr;
    if (Failure != nullptr && Failure->Depth < 0) {
        Failure->Depth = X509_STORE_CTX_get_error_depth(Store);
        const STACK_OF(X509)* Chain = X509_STORE_CTX_get0_chain(Store);
        Failure->AtAuthority =
            Failure->Depth > 0 && Chain != nullptr && Failure->Depth == sk_X509_num(Chain) - 1;
    }
    return Verified;
}

// Whose certificate of the chain the failure was found in.
std::string CertificateAt(const TVerifyFailure& Failure) {
    if (Failure.Depth <= 0) {
        return "The server's certificate";
    }
    return Failure.AtAuthority ? "The certificate authority's own certificate"
                               : "An intermediate certificate of the server's chain";
}

// Whether the server's certificate names Host only in its subject's common name, which the
// host check does not read: it would match if the check fell back to it.
bool NamesHostOnlyInCommonName(ssl_st* Session, const std::string& Host) {
    STACK_OF(X509)* Sent = SSL_get_peer_cert_chain(Session);
    X509* Own = Sent != nullptr && sk_X509_num(Sent) > 0 ? sk_X509_value(Sent, 0) : nullptr;
    return Own != nullptr && X509_check_host(Own, Host.c_str(), Host.size(), 0, nullptr) == 1;
}

// What the library found wrong with the server's certificate, in the user's terms.
std::string CertificateMessage(ssl_st* Session, long Result, const TVerifyFailure& Failure,
                               const std::string& Host) {
    switch (Result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return CertificateAt(Failure) + " has expired.";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return CertificateAt(Failure) + " is not valid yet.";
        case X509_V_ERR_HOSTNAME_MISMATCH:
            if (NamesHostOnlyInCommonName(Session, Host)) {
                return "The server's certificate names " + Host +
                       " only in its subject's common name, not among its subject alternative "
                       "names.";
            }
            [[fallthrough]];
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "The server's certificate was issued for another name, not for " + Host + ".";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return std::string("The server's certificate is not trusted (") +
                   X509_verify_cert_error_string(Result) + ").";
        default:
            return std::string("The server's certificate could not be verified (") +
                   X509_verify_cert_error_string(Result) + ").";
    }
}

// A failed send or receive below the session: the socket's own error, or the server's end
// of the stream.
[[noreturn]] void ThrowTransportFailure(ssl_st* Session) {
    const TSocketBio* Socket = SocketOf(Session);
    if (!Socket->AtEnd && Socket->LastErrno != 0 && Socket->LastErrno != EAGAIN) {
        ThrowSocketError(Socket->LastErrno);
    }
    throw Exception(ClosedGracefullyMessage);
}

// Ends a handshake, send or receive that failed with Error (not a wait): the server's end
// of the stream or the socket's error as the transport's failure, anything else with the
// library's reason after Prefix.
[[noreturn]] void ThrowSessionFailure(ssl_st* Session, int Error, const char* Prefix) {
    const bool StreamEnded = Error == SSL_ERROR_SYSCALL || Error == SSL_ERROR_ZERO_RETURN ||
                             (Error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) ==
                                                            SSL_R_UNEXPECTED_EOF_WHILE_READING);
    const std::string Reason = LibraryReason();
    ERR_clear_error();
    if (StreamEnded) {
        ThrowTransportFailure(Session);
    }
    throw Exception(Prefix + Reason + ".");
}

// Waits for the socket as the library asked (Error is SSL_ERROR_WANT_READ or _WRITE),
// under the same bounds as the plain socket's waits; true if it asked, false for any
// other error.
bool WaitAsAsked(ssl_st* Session, int Error, std::chrono::milliseconds IdleTimeout,
                 TClock::time_point Deadline) {
    if (Error != SSL_ERROR_WANT_READ && Error != SSL_ERROR_WANT_WRITE) {
        return false;
    }
    WaitOrThrow(SocketOf(Session)->Fd, Error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                std::min(TClock::now() + IdleTimeout, Deadline), Deadline);
    return true;
}

}  // namespace

void TTlsContextFree::operator()(ssl_ctx_st* Context) const noexcept {
    SSL_CTX_free(Context);
}

void TTlsSessionFree::operator()(ssl_st* Session) const noexcept {
    SSL_free(Session);  // frees the socket BIO with it, not the socket
}

TTlsContext NewTlsClientContext() {
    TTlsContext Context(SSL_CTX_new(TLS_client_method()));
    if (!Context || SSL_CTX_set_min_proto_version(Context.get(), TLS1_2_VERSION) != 1 ||
        !TrustSystemCas(Context.get())) {
        const std::string Reason = LibraryReason();
        ERR_clear_error();
        throw Exception("TLS could not be set up: " + Reason + ".");
    }
    SSL_CTX_set_verify(Context.get(), SSL_VERIFY_PEER, nullptr);
    // SSL_OP_LEGACY_SERVER_CONNECT: servers that speak TLS 1.2 without the secure-renegotiation
    // extension (RFC 5746) are reached, as browsers reach them. It gives up that extension's
    // protection with them: where such a server also accepts a client's renegotiation, an
    // attacker on the path can open its own connection, send a request of its own choosing,
    // and hand over this client's handshake as that connection's renegotiation
    // (CVE-2009-3555); the server then reads the attacker's bytes before Kur's request, and Kur
    // receives the answer to them. Nothing on the client's side detects it: the client sees
    // an ordinary first handshake. Servers with the extension, and TLS 1.3 (which has no
    // renegotiation), are not open to it.
    // SSL_OP_NO_RENEGOTIATION: the client never renegotiates and declines a server's request
    // to, so a server cannot keep it busy with new handshakes; it does nothing against the
    // attack above, which renegotiates on the attacker's connection, not on this one.
    // SSL_OP_TLSEXT_PADDING: a ClientHello of 256 to 511 bytes is padded to 512 (RFC 7685),
    // since some old TLS front ends, the kind the legacy option serves, hang on one that size.
    SSL_CTX_set_options(Context.get(), SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_NO_RENEGOTIATION |
                                           SSL_OP_TLSEXT_PADDING);
    return Context;
}

TTlsSession StartTls(ssl_ctx_st* Context, int Fd, const std::string& Host,
                     std::chrono::milliseconds IdleTimeout, TClock::time_point Deadline) {
    ERR_clear_error();
    TTlsSession Session(SSL_new(Context));
    BIO* Socket = Session ? BIO_new(SocketBioMethod()) : nullptr;
    if (Socket == nullptr) {
        ERR_clear_error();
        throw Exception("TLS could not be set up: out of memory.");
    }
    StateOf(Socket)->Fd = Fd;
    StateOf(Socket)->Deadline = Deadline;
    SSL_set_bio(Session.get(), Socket, Socket);  // the session owns the BIO from here

    // Names travel as SNI and must be among the certificate's subject alternative names,
    // never only in its subject's common name; an address (never sent as SNI) must be among
    // its IP addresses.
    const bool Named = !IsIpAddress(Host);
    const bool Set =
        Named ? SSL_set_tlsext_host_name(Session.get(), Host.c_str()) == 1 &&
                    SSL_set1_host(Session.get(), Host.c_str()) == 1
              : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Session.get()), Host.c_str()) == 1;
    if (Named) {
        SSL_set_hostflags(Session.get(), X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    }
    // The chain is checked during the handshake only, while Failure lives.
    TVerifyFailure Failure;
    if (!Set || SSL_set_ex_data(Session.get(), VerifyFailureIndex(), &Failure) != 1) {
        ERR_clear_error();
        throw Exception("TLS could not be set up for " + Host + ".");
    }
    SSL_set_verify(Session.get(), SSL_VERIFY_PEER, NoteVerifyFailure);
    SSL_set_connect_state(Session.get());

    for (;;) {
        ERR_clear_error();
        const int Result = SSL_do_handshake(Session.get());
        if (Result == 1) {
            SSL_set_ex_data(Session.get(), VerifyFailureIndex(), nullptr);
            return Session;
        }
        const int Error = SSL_get_error(Session.get(), Result);
        if (WaitAsAsked(Session.get(), Error, IdleTimeout, Deadline)) {
            continue;
        }
        const long Verified = SSL_get_verify_result(Session.get());
        if (Verified != X509_V_OK) {
            ERR_clear_error();
            throw Exception(CertificateMessage(Session.get(), Verified, Failure, Host));
        }
        if (SocketOf(Session.get())->FirstBytes.starts_with("HTTP/")) {
            ERR_clear_error();
            throw Exception("The server answered in plain HTTP, not in TLS.");
        }
        ThrowSessionFailure(Session.get(), Error, "TLS handshake failed: ");
    }
}

void TlsSendAll(ssl_st* Session, std::string_view Bytes, std::chrono::milliseconds IdleTimeout,
                TClock::time_point Deadline) {
    while (!Bytes.empty()) {
        ERR_clear_error();
        std::size_t Written = 0;
        const int Result = SSL_write_ex(Session, Bytes.data(), Bytes.size(), &Written);
        if (Result == 1) {
            Bytes.remove_prefix(Written);
            continue;
        }
        const int Error = SSL_get_error(Session, Result);
        if (WaitAsAsked(Session, Error, IdleTimeout, Deadline)) {
            continue;
        }
        ThrowSessionFailure(Session, Error, "TLS connection failed: ");
    }
}

void TlsCloseNotify(ssl_st* Session) noexcept {
    if (Session != nullptr) {
        SSL_shutdown(Session);
        ERR_clear_error();
    }
}

TTlsByteSource::TTlsByteSource(ssl_st* Session, std::chrono::milliseconds IdleTimeout,
                               TClock::time_point Deadline)
    : Session(Session), IdleTimeout(IdleTimeout), Deadline(Deadline) {}

std::size_t TTlsByteSource::Read(char* Buffer, std::size_t Size) {
    // As on the plain socket: a server that always has more ready never lets a wait run
    // out, so the bound of the whole exchange is checked on every read (and, for records
    // without data, by every wait of the loop and below the session).
    if (TClock::now() >= Deadline) {
        throw Exception(ReadTimedOutMessage);
    }
    for (;;) {
        ERR_clear_error();
        std::size_t Got = 0;
        const int Result = SSL_read_ex(Session, Buffer, Size, &Got);
        if (Result == 1) {
            return Got;
        }
        const int Error = SSL_get_error(Session, Result);
        if (Error == SSL_ERROR_ZERO_RETURN) {
            return 0;  // the server's close_notify: the stream's true end
        }
        if (WaitAsAsked(Session, Error, IdleTimeout, Deadline)) {
            continue;
        }
        ThrowSessionFailure(Session, Error, "TLS connection failed: ");
    }
}
