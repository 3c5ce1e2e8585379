#include "http/IdHTTP.h"

#include <optional>

#include "http/HttpResponse.h"
#include "http/HttpUrl.h"
#include "http/Proxy.h"
#include "http/ProxyTunnel.h"
#include "http/Socket.h"

namespace {

// The request carries exactly these headers; an empty setting is left out. The route gives
// the target (through an http proxy the whole address) and the proxy's credentials.
std::string BuildRequest(const THttpUrl& Target, const TIdHTTPRequest& Request,
                         const TRoute& Route) {
    std::string Bytes = "GET " + Route.RequestTarget + " HTTP/1.1\r\n";
    Bytes += "Host: " + Target.HostHeader() + "\r\n";
    Bytes += Route.ProxyHeaderLines;
    if (!Request.Accept.empty()) {
        Bytes += "Accept: " + Request.Accept + "\r\n";
    }
    if (!Request.UserAgent.empty()) {
        Bytes += "User-Agent: " + Request.UserAgent + "\r\n";
    }
    Bytes += "\r\n";
    return Bytes;
}

}  // namespace

TIdHTTP::TIdHTTP() = default;

TIdHTTP::TIdHTTP(const THttpTimeouts& Timeouts) : Timeouts(Timeouts) {}

TIdHTTP::~TIdHTTP() {
    CloseConnection();
}

// One step after the other, each in its own file and each visited once: the address, the
// proxy's choice, the way to the page (the connect, through the proxy if any), TLS, the
// request, the answer.
std::string TIdHTTP::Get(const std::string& Url) {
    // A connection the previous answer left open is never reused: every Get opens its own.
    CloseConnection();
    const THttpUrl Target = ParseHttpUrl(Url);
    const std::optional<THttpProxy> Proxy = ChooseProxy(Environment, Target);
    const TClock::time_point Deadline = TClock::now() + Timeouts.Exchange;
    TRoute Route = OpenRoute(Proxy, Target, Request.UserAgent, Timeouts, Deadline);
    TUniqueFd Socket = std::move(Route.Socket);
    const std::string RequestBytes = BuildRequest(Target, Request, Route);
    TTlsSession Session;
    if (Target.Secure) {
        if (!TlsContext) {
            TlsContext = NewTlsClientContext();
        }
        Session =
            StartTls(TlsContext.get(), Socket.Get(), Target.Host, Timeouts.ReadIdle, Deadline);
    }
    THttpResponse Response;
    if (Session) {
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
    CheckResponseOutcome(Response, Route.RefusingProxy);
    return std::move(Response.Body);
}

void TIdHTTP::CloseConnection() noexcept {
    TlsCloseNotify(KeptSession.get());
    KeptSession.reset();  // before its socket
    KeptSocket = TUniqueFd();
}
