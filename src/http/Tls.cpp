#include "http/Tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "http/HttpAuthority.h"
#include "http/HttpError.h"
#include "http/SocketError.h"
#include "http/TlsBio.h"
#include "http/TlsCertificate.h"
#include "http/TlsTrust.h"

namespace {

// The library's reason for its first queued error, without the queue's other entries.
std::string LibraryReason() {
    const unsigned long Error = ERR_peek_error();
    const char* Reason = Error != 0 ? ERR_reason_error_string(Error) : nullptr;
    return Reason != nullptr ? Reason : "unknown error";
}

// A failed send or receive below the session: the socket's own error, or the server's end
// of the stream.
[[noreturn]] void ThrowTransportFailure(ssl_st* Session) {
    const TSocketBio* Socket = SocketOf(Session);
    if (!Socket->AtEnd && Socket->LastErrno != 0 && Socket->LastErrno != EAGAIN) {
        ThrowSocketError(Socket->LastErrno);
    }
    throw EHttpError(THttpErrorKind::Connection, ClosedGracefullyMessage);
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
    throw EHttpError(THttpErrorKind::Tls, Prefix + Reason + ".");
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
        throw EHttpError(THttpErrorKind::Tls, "TLS could not be set up: " + Reason + ".");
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
    BIO* Socket = Session ? NewDeadlineBio(Fd, Deadline) : nullptr;
    if (Socket == nullptr) {
        ERR_clear_error();
        throw EHttpError(THttpErrorKind::Tls, "TLS could not be set up: out of memory.");
    }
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
    if (!Set || !NoteVerifyFailure(Session.get(), &Failure)) {
        ERR_clear_error();
        throw EHttpError(THttpErrorKind::Tls, "TLS could not be set up for " + Host + ".");
    }
    SSL_set_connect_state(Session.get());

    for (;;) {
        ERR_clear_error();
        const int Result = SSL_do_handshake(Session.get());
        if (Result == 1) {
            ForgetVerifyFailure(Session.get());
            return Session;
        }
        const int Error = SSL_get_error(Session.get(), Result);
        if (WaitAsAsked(Session.get(), Error, IdleTimeout, Deadline)) {
            continue;
        }
        const long Verified = SSL_get_verify_result(Session.get());
        if (Verified != X509_V_OK) {
            ERR_clear_error();
            throw EHttpError(THttpErrorKind::Certificate,
                             CertificateMessage(Session.get(), Verified, Failure, Host));
        }
        if (SocketOf(Session.get())->FirstBytes.starts_with("HTTP/")) {
            ERR_clear_error();
            throw EHttpError(THttpErrorKind::Tls, "The server answered in plain HTTP, not in TLS.");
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
        throw EHttpError(THttpErrorKind::Timeout, ReadTimedOutMessage);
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
