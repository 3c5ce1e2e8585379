#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpResponse.h"

// The client's few socket operations, each bounded in time. Failures throw Exception
// with the socket error messages of SocketError.h.

using TClock = std::chrono::steady_clock;

// Owns one file descriptor and closes it when it goes, also on the way out of a failure.
class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int Fd) : Fd(Fd) {}
    ~TUniqueFd();
    TUniqueFd(TUniqueFd&& Other) noexcept : Fd(Other.Release()) {}
    TUniqueFd& operator=(TUniqueFd&& Other) noexcept;
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return Fd; }
    // Hands the descriptor over; this object then owns nothing.
    int Release() noexcept;

private:
    int Fd = -1;
};

// A silent server, or the end of the whole exchange wherever it falls.
inline constexpr const char* ReadTimedOutMessage = "Read timed out.";

// Waits until Fd is ready for Events, has an error to report, or Until has passed; false
// on time-out.
bool WaitReady(int Fd, short Events, TClock::time_point Until);

// Waits until Fd is ready for Events (POLLIN or POLLOUT) or has an error to report. A wait
// past Until fails: for reading, or when Deadline has come, with "Read timed out."; a
// server that takes no bytes with the socket time-out. Once Deadline has come it fails
// with "Read timed out." even if Fd is ready.
void WaitOrThrow(int Fd, short Events, TClock::time_point Until, TClock::time_point Deadline);

// Looks up Host and races connects to its addresses: in the order InterleavedByFamily
// gives, each next attempt starting ConnectAttemptDelay after the one before unless that
// has connected, or at once when it has failed. The first to connect wins, the others are
// closed. Gives up after Timeout (the look-up and the connect together) or at Deadline,
// whichever comes first, with the message of MostTellingConnectError's failure;
// FailurePrefix, when given, heads every failure's message. The socket is non-blocking,
// with TCP_NODELAY set.
TUniqueFd ConnectTcp(const std::string& Host, std::uint16_t Port, std::chrono::milliseconds Timeout,
                     TClock::time_point Deadline, std::string_view FailurePrefix = {});

// The order addresses are tried in, as indices into Families (each address's family in the
// resolver's order): the resolver's order, but alternating between the families, starting
// with the first address's, so that a family whose packets go nowhere holds up only every
// other attempt.
std::vector<std::size_t> InterleavedByFamily(const std::vector<int>& Families);

// Of the errno values of failed attempts (0: not tried), the one whose message tells the
// user most: a refusal, then any failure on the path, then a time-out, then a family this
// machine does not have; between equals, the first. ETIMEDOUT when none failed.
int MostTellingConnectError(const std::vector<int>& Errors);

// Sends all bytes, without SIGPIPE if the peer has gone. Gives up when IdleTimeout passes
// without progress (a socket time-out) or at Deadline ("Read timed out.").
void SendAll(int Fd, std::string_view Bytes, std::chrono::milliseconds IdleTimeout,
             TClock::time_point Deadline);

// Reads from a connected socket. A read that waits IdleTimeout for a byte, or reaches
// Deadline, fails with "Read timed out.".
class TSocketByteSource : public TByteSource {
public:
    TSocketByteSource(int Fd, std::chrono::milliseconds IdleTimeout, TClock::time_point Deadline);
    std::size_t Read(char* Buffer, std::size_t Size) override;

private:
    int Fd;
    std::chrono::milliseconds IdleTimeout;
    TClock::time_point Deadline;
};
