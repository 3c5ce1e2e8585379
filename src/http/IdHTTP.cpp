#include "http/IdHTTP.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/Exception.h"
#include "http/HttpResponse.h"
#include "http/HttpStatus.h"
#include "http/HttpUrl.h"
#include "http/Proxy.h"
#include "http/Socket.h"
#include "http/SocketError.h"

namespace {

// The request carries exactly these headers; an empty setting is left out. Through an
// http proxy (for an http:// page) the target is the whole address, and the proxy's
// credentials go with it.
std::string BuildRequest(const THttpUrl& Target, const TIdHTTPRequest& Request,
                         const THttpProxy* PlainProxy) {
    const std::string RequestTarget =
        PlainProxy != nullptr ? "http://" + Target.HostHeader() + Target.Path : Target.Path;
    std::string Bytes = "GET " + RequestTarget + " HTTP/1.1\r\n";
    Bytes += "Host: " + Target.HostHeader() + "\r\n";
    if (PlainProxy != nullptr && PlainProxy->HasCredentials) {
        Bytes += "Proxy-Authorization: " + ProxyAuthorization(*PlainProxy) + "\r\n";
    }
    if (!Request.Accept.empty()) {
        Bytes += "Accept: " + Request.Accept + "\r\n";
    }
    if (!Request.UserAgent.empty()) {
        Bytes += "User-Agent: " + Request.UserAgent + "\r\n";
    }
    Bytes += "\r\n";
    return Bytes;
}

std::string ProxyNamed(const THttpProxy& Proxy) {
    return "The proxy at " + Proxy.Authority();
}

// Waits for the proxy within the bounds of the exchange.
void WaitForProxy(int Fd, short Events, const THttpProxy& Proxy,
                  std::chrono::milliseconds IdleTimeout, TClock::time_point Deadline) {
    const TClock::time_point Now = TClock::now();
    if (Now >= Deadline || !WaitReady(Fd, Events, std::min(Now + IdleTimeout, Deadline))) {
        throw Exception(ProxyNamed(Proxy) + " did not answer in time.");
    }
}

[[noreturn]] void ThrowProxyLost(const THttpProxy& Proxy, int Errno) {
    throw Exception("Lost the connection to the proxy at " + Proxy.Authority() + ".\r\n" +
                    SocketErrorMessage(Errno));
}

// Asks the proxy on Fd for a tunnel to Target's host and port and returns once it is open,
// having read the proxy's answer head and not one byte past it: what follows is the
// server's. Every failure names the proxy.
void OpenTunnel(int Fd, const THttpProxy& Proxy, const THttpUrl& Target,
                const std::string& UserAgent, std::chrono::milliseconds IdleTimeout,
                TClock::time_point Deadline) {
    const std::string Request = BuildConnectRequest(Target, Proxy, UserAgent);
    for (std::string_view Left = Request; !Left.empty();) {
        WaitForProxy(Fd, POLLOUT, Proxy, IdleTimeout, Deadline);
        const ssize_t Sent = ::send(Fd, Left.data(), Left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (Sent < 0 && errno != EAGAIN && errno != EINTR) {
            ThrowProxyLost(Proxy, errno);
        }
        Left.remove_prefix(Sent > 0 ? static_cast<std::size_t>(Sent) : 0);
    }
    std::string Head;
    for (;;) {
        WaitForProxy(Fd, POLLIN, Proxy, IdleTimeout, Deadline);
        // Peek, then take only the bytes of the head.
        char Buffer[4096];
        const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, MSG_PEEK | MSG_DONTWAIT);
        if (Got == 0) {
            throw Exception(ProxyNamed(Proxy) + " closed the connection without an answer.");
        }
        if (Got < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            ThrowProxyLost(Proxy, errno);
        }
        const std::size_t Scanned = Head.size();
        Head.append(Buffer, static_cast<std::size_t>(Got));
        const std::size_t End = ProxyAnswerHeadEnd(Head);
        const std::size_t Take = End == std::string::npos ? Head.size() - Scanned : End - Scanned;
        Head.resize(Scanned + Take);
        if (::recv(Fd, Buffer, Take, MSG_DONTWAIT) != static_cast<ssize_t>(Take)) {
            ThrowProxyLost(Proxy, errno);
        }
        if (End != std::string::npos) {
            break;
        }
        if (Head.size() > MaxLineBytes) {
            throw Exception(ProxyNamed(Proxy) + " sent an answer head longer than " +
                            std::to_string(MaxLineBytes) + " bytes.");
        }
    }
    const std::optional<TProxyStatus> Status = ParseProxyAnswerHead(Head);
    if (!Status) {
        throw Exception(ProxyNamed(Proxy) + " did not answer as an HTTP proxy.");
    }
    if (Status->Code < 200 || Status->Code > 299) {
        throw Exception(ProxyNamed(Proxy) + " answered " + StatusShown(Status->Status) + ".");
    }
}

}  // namespace

TIdHTTP::TIdHTTP() = default;

TIdHTTP::TIdHTTP(const THttpTimeouts& Timeouts) : Timeouts(Timeouts) {}

TIdHTTP::~TIdHTTP() {
    CloseConnection();
}

std::string TIdHTTP::Get(const std::string& Url) {
    // A connection the previous answer left open is never reused: every Get opens its own.
    CloseConnection();
    const THttpUrl Target = ParseHttpUrl(Url);
    const std::optional<THttpProxy> Proxy = ChooseProxy(Environment, Target);
    const THttpProxy* PlainProxy = Proxy && !Target.Secure ? &*Proxy : nullptr;
    const std::string RequestBytes = BuildRequest(Target, Request, PlainProxy);

    // The proxy's part (its look-up, connect and tunnel) runs within the same bounds.
    const TClock::time_point Deadline = TClock::now() + Timeouts.Exchange;
    TUniqueFd Socket;
    if (Proxy) {
        Socket = ConnectTcp(Proxy->Host, Proxy->Port, Timeouts.Connect, Deadline,
                            "Could not reach the proxy at " + Proxy->Authority() + ".\r\n");
        if (Target.Secure) {
            OpenTunnel(Socket.Get(), *Proxy, Target, Request.UserAgent, Timeouts.ReadIdle,
                       Deadline);
        }
    } else {
        Socket = ConnectTcp(Target.Host, Target.Port, Timeouts.Connect, Deadline);
    }
    TTlsSession Session;
    THttpResponse Response;
    if (Target.Secure) {
        if (!TlsContext) {
            TlsContext = NewTlsClientContext();
        }
        Session =
            StartTls(TlsContext.get(), Socket.Get(), Target.Host, Timeouts.ReadIdle, Deadline);
        TlsSendAll(Session.get(), RequestBytes, Timeouts.ReadIdle, Deadline);
        TTlsByteSource Source(Session.get(), Timeouts.ReadIdle, Deadline);
        Response = ReadHttpResponse(Source);
    } else {
        SendAll(Socket.Get(), RequestBytes, Timeouts.ReadIdle, Deadline);
        TSocketByteSource Source(Socket.Get(), Timeouts.ReadIdle, Deadline);
        Response = ReadHttpResponse(Source);
    }

    // A complete answer leaves the connection open unless it asks to close it; any
    // failure before this point closes it on the way out.
    if (MustCloseAfter(Response)) {
        TlsCloseNotify(Session.get());
    } else {
        KeptSocket = std::move(Socket);
        KeptSession = std::move(Session);
    }
    // Only a proxy asks for a proxy's credentials.
    if (PlainProxy != nullptr && Response.StatusCode == 407) {
        throw Exception(ProxyNamed(*PlainProxy) + " answered " + StatusShown(Response.Status) +
                        ".");
    }
    CheckResponseOutcome(Response);
    return std::move(Response.Body);
}

void TIdHTTP::CloseConnection() noexcept {
    TlsCloseNotify(KeptSession.get());
    KeptSession.reset();  // before its socket
    KeptSocket = TUniqueFd();
}
