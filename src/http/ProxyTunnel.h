#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpLimits.h"
#include "http/HttpResponse.h"
#include "http/HttpUrl.h"
#include "http/Proxy.h"
#include "http/Socket.h"

// The client's way through the proxy that Proxy.h chose: the connect to it, the tunnel for an
// https:// page, the request's target for an http:// one, and the proxy's own refusal. Every
// failure here names the proxy and has kind Proxy.

// Connects to Proxy within Timeouts.Connect (and Deadline) and, for an https:// Target,
// asks it for a tunnel to Target's host and port; returns once the tunnel is open, having
// read the proxy's answer head and not one byte past it: what follows is the server's.
TUniqueFd ConnectThroughProxy(const THttpProxy& Proxy, const THttpUrl& Target,
                              const std::string& UserAgent, const THttpTimeouts& Timeouts,
                              TClock::time_point Deadline);

// The request line's target through an http proxy (for an http:// page): the whole address.
std::string ProxiedRequestTarget(const THttpUrl& Target);

// Only a proxy asks for a proxy's credentials: a 407 that came through the http proxy
// PlainProxy is its refusal, and fails naming it. Anything else passes.
void CheckProxyRefusal(const THttpProxy& PlainProxy, const THttpResponse& Response);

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
