#pragma once

#include <cstdint>
#include <string>

#include "http/HttpLimits.h"
#include "http/IdHTTPRequest.h"
#include "http/Proxy.h"
#include "http/Tls.h"

// A small blocking HTTP/1.1 client on POSIX sockets, with TLS for https:// addresses. Each
// Get opens a new connection, closing first one that the previous Get left open; through
// the proxy the environment names, if any (Proxy.h): a tunnel for https, the whole address
// in the request for http. Failures throw Exception.
class TIdHTTP {
public:
    TIdHTTP();
    // Only tests shorten the time-outs; the program uses the defaults of HttpLimits.h.
    explicit TIdHTTP(const THttpTimeouts& Timeouts);
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // Fetches an http:// or https:// URL and returns the response body exactly as received.
    std::string Get(const std::string& Url);

    TIdHTTPRequest Request;

    // Whether the previous Get left its connection open (until the next Get closes it).
    bool HoldsConnection() const noexcept { return KeptSocket.Get() >= 0; }

private:
    void CloseConnection() noexcept;

    THttpTimeouts Timeouts;
    // The proxy variables, read once when the client is made: nothing changes them later.
    TProxyEnvironment Environment = ProxyEnvironment();
    // Made at the first https:// Get, so a client that never needs TLS never sets it up.
    TTlsContext TlsContext;
    // Left open by the previous answer, closed by the next Get; the session only over TLS.
    TUniqueFd KeptSocket;
    TTlsSession KeptSession;
};
