#pragma once

#include <cstdint>
#include <string>

// An http:// or https:// address split into what the request needs.
struct THttpUrl {
    bool Secure = false;  // https://: the exchange runs inside TLS
    std::string Host;     // name or address, without the brackets of an IPv6 literal
    std::uint16_t Port = 80;
    std::string Path;  // from the first '/', with any query; never empty

    // The Host header's value: the host, and ":port" when the port is not the scheme's
    // own (80 for http, 443 for https).
    std::string HostHeader() const;
};

// The port a scheme's address means when it names none.
inline constexpr std::uint16_t HttpDefaultPort = 80;
inline constexpr std::uint16_t HttpsDefaultPort = 443;

// Parses http://host[:port][/path] and https://host[:port][/path]. Any other form
// (another scheme, user info, a bad port, blanks or control bytes anywhere) throws
// EHttpError of kind Url.
THttpUrl ParseHttpUrl(const std::string& Url);
