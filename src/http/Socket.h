#pragma once

#include <chrono>
#include <string_view>

#include "http/HttpResponse.h"

// The client's socket I/O on a connected non-blocking socket, each call bounded in time (the
// look-up is NameLookUp.h's, the connect ConnectRace.h's). Failures throw EHttpError with the
// socket error messages of SocketError.h: kind Timeout for a wait that ran out, Connection
// for the socket's own errors.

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

// Sends all bytes, without SIGPIPE if the peer has gone. Gives up when IdleTimeout passes
// without progress (a socket time-out) or at Deadline ("Read timed out.").
void SendAll(int Fd, std::string_view Bytes, std::chrono::milliseconds IdleTimeout,
             TClock::time_point Deadline);

// Receives up to Size bytes (Flags as recv takes them: MSG_PEEK looks without taking), waiting
// for the first as TSocketByteSource::Read does; 0 at the end of the stream.
std::size_t ReceiveSome(int Fd, char* Buffer, std::size_t Size, int Flags,
                        std::chrono::milliseconds IdleTimeout, TClock::time_point Deadline);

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
