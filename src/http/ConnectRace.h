#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "http/Socket.h"

// Looks Host up and races connects to its addresses: in the order InterleavedByFamily
// gives, each next attempt starting ConnectAttemptDelay after the one before unless that
// has connected, or at once when it has failed. The first to connect wins, the others are
// closed. Gives up after Timeout (the look-up and the connect together) or at Deadline,
// whichever comes first: a look-up failure with kind LookUp, a connect failure with kind
// Connect and the message of MostTellingConnectError's failure. The socket is non-blocking,
// with TCP_NODELAY set.
TUniqueFd ConnectTcp(const std::string& Host, std::uint16_t Port, std::chrono::milliseconds Timeout,
                     TClock::time_point Deadline);

// The order addresses are tried in, as indices into Families (each address's family in the
// resolver's order): the resolver's order, but alternating between the families, starting
// with the first address's, so that a family whose packets go nowhere holds up only every
// other attempt.
std::vector<std::size_t> InterleavedByFamily(const std::vector<int>& Families);

// Of the errno values of failed attempts (0: not tried), the one whose message tells the
// user most: a refusal, then any failure on the path, then a time-out, then a family this
// machine does not have; between equals, the first. ETIMEDOUT when none failed.
int MostTellingConnectError(const std::vector<int>& Errors);
