#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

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

// Waits until Fd is ready for Events (POLLIN or POLLOUT) or has an error to report. A wait
// past Until fails: for reading, or when Deadline has come, with "Read timed out."; a
// server that takes no bytes with the socket time-out.
void WaitOrThrow(int Fd, short Events, TClock::time_point Until, TClock::time_point Deadline);

// Looks up Host and connects to the first of its addresses that accepts, giving up after
// Timeout (the look-up and the connect together) or at Deadline, whichever comes first.
// The socket is non-blocking and sends each write at once (TCP_NODELAY).
TUniqueFd ConnectTcp(const std::string& Host, std::uint16_t Port, std::chrono::milliseconds Timeout,
                     TClock::time_point Deadline);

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
