#include "http/IdHTTP.h"

#include "http/HttpResponse.h"
#include "http/HttpUrl.h"
#include "http/Socket.h"

namespace {

// The request carries exactly these headers; an empty setting is left out.
std::string BuildRequest(const THttpUrl& Target, const TIdHTTPRequest& Request) {
    std::string Bytes = "GET " + Target.Path + " HTTP/1.1\r\n";
    Bytes += "Host: " + Target.HostHeader() + "\r\n";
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

std::string TIdHTTP::Get(const std::string& Url) {
    // A connection the previous answer left open is never reused: every Get opens its own.
    CloseConnection();
    const THttpUrl Target = ParseHttpUrl(Url);
    const std::string RequestBytes = BuildRequest(Target, Request);

    const TClock::time_point Deadline = TClock::now() + Timeouts.Exchange;
    TUniqueFd Socket = ConnectTcp(Target.Host, Target.Port, Timeouts.Connect, Deadline);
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
    CheckResponseOutcome(Response);
    return std::move(Response.Body);
}

void TIdHTTP::CloseConnection() noexcept {
    TlsCloseNotify(KeptSession.get());
    KeptSession.reset();  // before its socket
    KeptSocket = TUniqueFd();
}
