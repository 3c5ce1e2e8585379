#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpLimits.h"
#include "http/HttpUrl.h"
#include "http/Proxy.h"
#include "http/Socket.h"

// The client's way to the page, directly or through the proxy that Proxy.h chose: the
// connect, the tunnel for an https:// page, and what the request and the answer's check take
// from an http proxy for an http:// one. Every failure of the proxy's part names the proxy and
// has kind Proxy.

// What a Get needs of the way to its page.
struct TRoute {
    // Connected to the server, to it through the proxy's tunnel, or to the http proxy.
    TUniqueFd Socket;
    // The request line's target: the page's path, or through an http proxy the whole address.
    std::string RequestTarget;
    // Through an http proxy, the request's header lines for it (its credentials, if any).
    std::string ProxyHeaderLines;
    // Through an http proxy, the name a 407 answer fails with as the proxy's own refusal
    // ("The proxy at host:port", see CheckResponseOutcome); empty otherwise.
    std::string RefusingProxy;
};

// Opens the way to Target within Timeouts.Connect (and Deadline): connects to Target, or to
// Proxy, and for an https:// Target asks Proxy for a tunnel to Target's host and port,
// returning once it is open, having read the proxy's answer head and not one byte past it:
// what follows is the server's.
TRoute OpenRoute(const std::optional<THttpProxy>& Proxy, const THttpUrl& Target,
                 const std::string& UserAgent, const THttpTimeouts& Timeouts,
                 TClock::time_point Deadline);

// The request that asks the proxy for a tunnel to Target's host and port.
std::string BuildConnectRequest(const THttpUrl& Target, const THttpProxy& Proxy,
                                const std::string& UserAgent);

// Where the head of the proxy's answer ends: the index just past its blank line, or npos
// while it has not come in full.
std::size_t ProxyAnswerHeadEnd(std::string_view Received);

// The status of the proxy's answer head as "200 Connection established" (the status line
// without its version), with its code; nullopt when the head is not an HTTP answer.
struct TProxyStatus {
    int Code = 0;
    std::string Status;
};
std::optional<TProxyStatus> ParseProxyAnswerHead(std::string_view Head);
