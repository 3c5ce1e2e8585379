#pragma once

#include <cstdint>
#include <string>

#include "http/HttpLimits.h"
#include "http/Proxy.h"
#include "http/Tls.h"

// Request settings of the client. Only Accept and UserAgent are sent; the form sets the
// others to 0 (no body, no range, no proxy), and a 0 sends nothing.
struct TIdHTTPRequest {
    std::string Accept = "text/html, */*";
    std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    std::int64_t ContentLength = 0;
    std::int64_t ContentRangeStart = 0;
    std::int64_t ContentRangeEnd = 0;
    int ProxyPort = 0;
};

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
