#pragma once

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "http/Socket.h"

struct TAddrInfoFree {
    void operator()(addrinfo* List) const noexcept { ::freeaddrinfo(List); }
};
using TAddressList = std::unique_ptr<addrinfo, TAddrInfoFree>;

// Looks Host up for a stream connection to Port, giving up at Until: the system's resolver
// waits for a silent name server for as long as its own settings say (often tens of
// seconds), which would hold the window past the bounds of the exchange. Every kind of
// failure, a time-out included, reads the same to the user: the host was not found
// (NameLookupErrorMessage, kind LookUp). Never empty.
TAddressList LookUpHost(const std::string& Host, std::uint16_t Port, TClock::time_point Until);
