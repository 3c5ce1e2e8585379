#pragma once

#include <cstdint>
#include <string>

// An http:// address split into what the request needs.
struct THttpUrl {
    std::string Host;  // name or address, without the brackets of an IPv6 literal
    std::uint16_t Port = 80;
    std::string Path;  // from the first '/', with any query; never empty

    // The Host header's value: the host, and ":port" when the port is not 80.
    std::string HostHeader() const;
};

// Parses http://host[:port][/path]. Any other form (another scheme, user info, a bad
// port, blanks or control bytes anywhere) throws Exception.
THttpUrl ParseHttpUrl(const std::string& Url);
