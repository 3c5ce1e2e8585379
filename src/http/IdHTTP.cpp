#include "http/IdHTTP.h"

#include <optional>

#include "http/ConnectRace.h"
#include "http/HttpResponse.h"
#include "http/HttpUrl.h"
#include "http/Proxy.h"
#include "http/ProxyTunnel.h"
#include "http/Socket.h"

namespace {

// The request carries exactly these headers; an empty setting is left out. Through an
// http proxy (for an http:// page) the target is the whole address, and the proxy's
// credentials go with it.
std::string BuildRequest(const THttpUrl& Target, const TIdHTTPRequest& Request,
                         const THttpProxy* PlainProxy) {
    const std::string RequestTarget =
        PlainProxy != nullptr ? ProxiedRequestTarget(Target) : Target.Path;
    std::string Bytes = "GET " + RequestTarget + " HTTP/1.1\r\n";
    Bytes += "Host: " + Target.HostHeader() + "\r\n";
    if (PlainProxy != nullptr) {
        Bytes += ProxyHeaderLines(*PlainProxy);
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

}  // namespace

TIdHTTP::TIdHTTP() = default;

TIdHTTP::TIdHTTP(const THttpTimeouts& Timeouts) : Timeouts(Timeouts) {}

TIdHTTP::~TIdHTTP() {
    CloseConnection();
}

// One step after the other, each in its own file: the address, the proxy's choice, the
// connect (through the proxy, if any), TLS, the request, the answer.
std::string TIdHTTP::Get(const std::string& Url) {
    // A connection the previous answer left open is never reused: every Get opens its own.
    CloseConnection();
    const THttpUrl Target = ParseHttpUrl(Url);
    const std::optional<THttpProxy> Proxy = ChooseProxy(Environment, Target);
    const THttpProxy* PlainProxy = Proxy && !Target.Secure ? &*Proxy : nullptr;
    const std::string RequestBytes = BuildRequest(Target, Request, PlainProxy);

    // The proxy's part (its look-up, connect and tunnel) runs within the same bounds.
    const TClock::time_point Deadline = TClock::now() + Timeouts.Exchange;
    TUniqueFd Socket =
        Proxy ? ConnectThroughProxy(*Proxy, Target, Request.UserAgent, Timeouts, Deadline)
              : ConnectTcp(Target.Host, Target.Port, Timeouts.Connect, Deadline);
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
    if (PlainProxy != nullptr) {
        CheckProxyRefusal(*PlainProxy, Response);
    }
    CheckResponseOutcome(Response);
    return std::move(Response.Body);
}

void TIdHTTP::CloseConnection() noexcept {
    TlsCloseNotify(KeptSession.get());
    KeptSession.reset();  // before its socket
    KeptSocket = TUniqueFd();
}
