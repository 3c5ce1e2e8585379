#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "http/HttpResponse.h"
#include "http/Socket.h"

// TLS on the client's non-blocking socket, through OpenSSL. The library decides alone
// whether a server is trusted, against the CAs of its default paths (the system's CA store,
// or what OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR variables name, read as TlsTrust.h says),
// with its chain checks and its host-name check, which reads the subject alternative names
// and never the subject's common name. Every wait is bounded like the plain socket's. Failures
// throw EHttpError with a message naming the cause: kind Certificate for the server's
// certificate, whose message contains "certificate" and says which certificate of the chain
// an expiry is about; Tls for the library's other failures; Timeout and Connection as on the
// plain socket. The BIO under the session is TlsBio.h's, the certificate texts
// TlsCertificate.h's.

struct ssl_st;
struct ssl_ctx_st;

struct TTlsContextFree {
    void operator()(ssl_ctx_st* Context) const noexcept;
};
struct TTlsSessionFree {
    void operator()(ssl_st* Session) const noexcept;
};

// Settings shared by the connections of one client: TLS 1.2 or later, the library's
// default ciphers, the server's certificate verified against the default CA store.
using TTlsContext = std::unique_ptr<ssl_ctx_st, TTlsContextFree>;
TTlsContext NewTlsClientContext();

// One TLS connection over a socket it does not own: the socket must outlive it.
using TTlsSession = std::unique_ptr<ssl_st, TTlsSessionFree>;

// Runs the handshake on the connected socket Fd with Host (a name, sent as SNI and matched
// against the certificate's names, or an IP address, matched against its IP addresses).
// A wait for the server longer than IdleTimeout, or reaching Deadline, fails with
// "Read timed out.". The session reads nothing from the socket past Deadline, so no
// handshake, send or read inside it outlasts the exchange, whatever the server sends.
TTlsSession StartTls(ssl_ctx_st* Context, int Fd, const std::string& Host,
                     std::chrono::milliseconds IdleTimeout, TClock::time_point Deadline);

// Sends all bytes inside the session, bounded as SendAll is.
void TlsSendAll(ssl_st* Session, std::string_view Bytes, std::chrono::milliseconds IdleTimeout,
                TClock::time_point Deadline);

// Tells the server the connection ends (close_notify) if the socket takes it at once;
// never waits and never fails.
void TlsCloseNotify(ssl_st* Session) noexcept;

// Reads the answer inside the session, bounded as TSocketByteSource is. The end of the
// stream is the server's close_notify; a connection that ends without one may have been
// cut short by anyone on the path, and fails with "Connection Closed Gracefully.".
class TTlsByteSource : public TByteSource {
public:
    TTlsByteSource(ssl_st* Session, std::chrono::milliseconds IdleTimeout,
                   TClock::time_point Deadline);
    std::size_t Read(char* Buffer, std::size_t Size) override;

private:
    ssl_st* Session;
    std::chrono::milliseconds IdleTimeout;
    TClock::time_point Deadline;
};
