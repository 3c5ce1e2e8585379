#include "http/ProxyTunnel.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "http/ConnectRace.h"
#include "http/HttpAuthority.h"
#include "http/HttpError.h"
#include "http/HttpStatus.h"
#include "http/SocketError.h"

namespace {

std::string ProxyNamed(const THttpProxy& Proxy) {
    return "The proxy at " + Proxy.Authority();
}

[[noreturn]] void ThrowProxyFailure(const std::string& Message) {
    throw EHttpError(THttpErrorKind::Proxy, Message);
}

// Runs one send or read of the tunnel's exchange, its failures said as the proxy's: a wait
// that ran out as a proxy that did not answer, a socket error as a lost connection.
template <typename Step>
auto AsProxyStep(const THttpProxy& Proxy, Step&& Run) {
    try {
        return Run();
    } catch (const EHttpError& Failure) {
        if (Failure.Kind() == THttpErrorKind::Timeout) {
            ThrowProxyFailure(ProxyNamed(Proxy) + " did not answer in time.");
        }
        ThrowProxyFailure("Lost the connection to the proxy at " + Proxy.Authority() + ".\r\n" +
                          Failure.Message());
    }
}

// Reads the head of the proxy's answer from Fd: peeks, then takes only the bytes of the head.
std::string ReadAnswerHead(int Fd, const THttpProxy& Proxy, std::chrono::milliseconds IdleTimeout,
                           TClock::time_point Deadline) {
    std::string Head;
    for (;;) {
        char Buffer[4096];
        const std::size_t Got = AsProxyStep(Proxy, [&] {
            return ReceiveSome(Fd, Buffer, sizeof Buffer, MSG_PEEK, IdleTimeout, Deadline);
        });
        if (Got == 0) {
            ThrowProxyFailure(ProxyNamed(Proxy) + " closed the connection without an answer.");
        }
        const std::size_t Scanned = Head.size();
        Head.append(Buffer, Got);
        const std::size_t End = ProxyAnswerHeadEnd(Head);
        const std::size_t Take = End == std::string::npos ? Head.size() - Scanned : End - Scanned;
        Head.resize(Scanned + Take);
        // The peeked bytes are there: taking them does not wait.
        if (::recv(Fd, Buffer, Take, MSG_DONTWAIT) != static_cast<ssize_t>(Take)) {
            ThrowProxyFailure("Lost the connection to the proxy at " + Proxy.Authority() + ".\r\n" +
                              SocketErrorMessage(errno));
        }
        if (End != std::string::npos) {
            return Head;
        }
        if (Head.size() > MaxLineBytes) {
            ThrowProxyFailure(ProxyNamed(Proxy) + " sent an answer head longer than " +
                              std::to_string(MaxLineBytes) + " bytes.");
        }
    }
}

// Asks the proxy on Fd for a tunnel to Target's host and port and returns once it is open.
void OpenTunnel(int Fd, const THttpProxy& Proxy, const THttpUrl& Target,
                const std::string& UserAgent, std::chrono::milliseconds IdleTimeout,
                TClock::time_point Deadline) {
    const std::string Request = BuildConnectRequest(Target, Proxy, UserAgent);
    AsProxyStep(Proxy, [&] { SendAll(Fd, Request, IdleTimeout, Deadline); });
    const std::optional<TProxyStatus> Status =
        ParseProxyAnswerHead(ReadAnswerHead(Fd, Proxy, IdleTimeout, Deadline));
    if (!Status) {
        ThrowProxyFailure(ProxyNamed(Proxy) + " did not answer as an HTTP proxy.");
    }
    if (Status->Code < 200 || Status->Code > 299) {
        ThrowProxyFailure(ProxyNamed(Proxy) + " answered " + StatusShown(Status->Status) + ".");
    }
}

}  // namespace

TRoute OpenRoute(const std::optional<THttpProxy>& Proxy, const THttpUrl& Target,
                 const std::string& UserAgent, const THttpTimeouts& Timeouts,
                 TClock::time_point Deadline) {
    TRoute Route;
    Route.RequestTarget = Target.Path;
    if (!Proxy) {
        Route.Socket = ConnectTcp(Target.Host, Target.Port, Timeouts.Connect, Deadline);
        return Route;
    }
    // The proxy's part (its look-up, connect and tunnel) runs within the exchange's bounds.
    try {
        Route.Socket = ConnectTcp(Proxy->Host, Proxy->Port, Timeouts.Connect, Deadline);
    } catch (const EHttpError& Failure) {
        ThrowProxyFailure("Could not reach the proxy at " + Proxy->Authority() + ".\r\n" +
                          Failure.Message());
    }
    if (Target.Secure) {
        OpenTunnel(Route.Socket.Get(), *Proxy, Target, UserAgent, Timeouts.ReadIdle, Deadline);
        return Route;
    }
    // An http proxy takes the whole address and its credentials with the request, and only
    // it asks for a proxy's credentials: a 407 through it is its refusal.
    Route.RequestTarget = "http://" + Target.HostHeader() + Target.Path;
    Route.ProxyHeaderLines = ProxyHeaderLines(*Proxy);
    Route.RefusingProxy = ProxyNamed(*Proxy);
    return Route;
}

std::string BuildConnectRequest(const THttpUrl& Target, const THttpProxy& Proxy,
                                const std::string& UserAgent) {
    const std::string Authority = AuthorityText(Target.Host, Target.Port);
    std::string Bytes = "CONNECT " + Authority + " HTTP/1.1\r\n";
    Bytes += "Host: " + Authority + "\r\n";
    Bytes += ProxyHeaderLines(Proxy);
    if (!UserAgent.empty()) {
        Bytes += "User-Agent: " + UserAgent + "\r\n";
    }
    Bytes += "\r\n";
    return Bytes;
}

std::size_t ProxyAnswerHeadEnd(std::string_view Received) {
    for (std::size_t Index = 0; Index < Received.size(); ++Index) {
        if (Received[Index] != '\n') {
            continue;
        }
        if (Index + 1 < Received.size() && Received[Index + 1] == '\n') {
            return Index + 2;
        }
        if (Index + 2 < Received.size() && Received[Index + 1] == '\r' &&
            Received[Index + 2] == '\n') {
            return Index + 3;
        }
    }
    return std::string_view::npos;
}

std::optional<TProxyStatus> ParseProxyAnswerHead(std::string_view Head) {
    std::string_view Line = Head.substr(0, Head.find('\n'));
    if (!Line.empty() && Line.back() == '\r') {
        Line.remove_suffix(1);
    }
    const std::size_t Space = Line.find(' ');
    if (Space == std::string_view::npos || Line.substr(0, 5) != "HTTP/") {
        return std::nullopt;
    }
    const std::string_view Status = Line.substr(Space + 1);
    const std::string_view Code = Status.substr(0, Status.find(' '));
    if (Code.size() != 3 ||
        !std::all_of(Code.begin(), Code.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        return std::nullopt;
    }
    return TProxyStatus{std::atoi(std::string(Code).c_str()), std::string(Status)};
}
