/*
 * Sends and receives on a socket by polling it before each call, so that a wait ends at a set
 * moment. SendAll and ReceiveSome take the earlier of the idle limit and Deadline as that moment,
 * and WaitOrThrow turns WaitReady's result into a return or an exception. TSocketByteSource::Read
 * passes its stored limits to ReceiveSome. TUniqueFd alone closes descriptors; the I/O functions
 * borrow a plain int.
 */
#include "http/Socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "http/HttpError.h"
#include "http/SocketError.h"

bool WaitReady(int Fd, short Events, TClock::time_point Until) {
    for (;;) {
        // Rounded up: with 0.4 ms left poll gets 1, where rounding down would give 0 and spin
        // until the time is reached.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now());
        pollfd Entry = {Fd, Events, 0};
        // A negative timeout would make poll wait forever, so a moment already past becomes 0, a
        // single look.
        const int Ready =
            ::poll(&Entry, 1, static_cast<int>(std::max<std::int64_t>(Left.count(), 0)));
        if (Ready > 0) {
            return true;
        }
        if (Ready == 0) {
            if (TClock::now() >= Until) {
                return false;
            }
            continue;
        }
        if (errno != EINTR) {
            ThrowSocketError(errno);
        }
    }
}

void WaitOrThrow(int Fd, short Events, TClock::time_point Until, TClock::time_point Deadline) {
    const bool Ready = WaitReady(Fd, Events, Until);
    // Also when the socket is ready: a peer that keeps it ready without ever sending what
    // the caller waits for would otherwise keep its loop going past the exchange's bound.
    if (TClock::now() >= Deadline || (!Ready && Events == POLLIN)) {
        throw EHttpError(THttpErrorKind::Timeout, ReadTimedOutMessage);
    }
    // Only a wait for something other than POLLIN gets here, with Deadline still ahead.
    if (!Ready) {
        ThrowSocketError(ETIMEDOUT, THttpErrorKind::Timeout);
    }
}

TUniqueFd::~TUniqueFd() {
    if (Fd >= 0) {
        ::close(Fd);
    }
}

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& Other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &Other) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        Fd = Other.Release();
    }
    return *this;
}

int TUniqueFd::Release() noexcept {
    const int Owned = Fd;
    Fd = -1;
    return Owned;
}

void SendAll(int Fd, std::string_view Bytes, std::chrono::milliseconds IdleTimeout,
             TClock::time_point Deadline) {
    while (!Bytes.empty()) {
        // Worked out anew on each pass, so the idle limit restarts after every partial send.
        WaitOrThrow(Fd, POLLOUT, std::min(TClock::now() + IdleTimeout, Deadline), Deadline);
        const ssize_t Sent = ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (Sent < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            ThrowSocketError(errno);
        }
        Bytes.remove_prefix(static_cast<std::size_t>(Sent));
    }
}

TSocketByteSource::TSocketByteSource(int Fd, std::chrono::milliseconds IdleTimeout,
                                     TClock::time_point Deadline)
    : Fd(Fd), IdleTimeout(IdleTimeout), Deadline(Deadline) {}

std::size_t TSocketByteSource::Read(char* Buffer, std::size_t Size) {
    return ReceiveSome(Fd, Buffer, Size, 0, IdleTimeout, Deadline);
}

std::size_t ReceiveSome(int Fd, char* Buffer, std::size_t Size, int Flags,
                        std::chrono::milliseconds IdleTimeout, TClock::time_point Deadline) {
    const TClock::time_point Now = TClock::now();
    // A server that always has more bytes ready never lets a wait run out, so the bound
    // of the whole exchange is checked on every read, not only while waiting.
    if (Now >= Deadline) {
        throw EHttpError(THttpErrorKind::Timeout, ReadTimedOutMessage);
    }
    // Fixed before the loop, so a wake-up that brings no bytes does not extend the wait. With 30 s
    // idle and Deadline 10 s away, it is 10 s.
    const TClock::time_point Until = std::min(Now + IdleTimeout, Deadline);
    for (;;) {
        WaitOrThrow(Fd, POLLIN, Until, Deadline);
        const ssize_t Got = ::recv(Fd, Buffer, Size, Flags | MSG_DONTWAIT);
        if (Got >= 0) {
            return static_cast<std::size_t>(Got);
        }
        if (errno != EAGAIN && errno != EINTR) {
            ThrowSocketError(errno);
        }
    }
}
