#include "http/Socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/Exception.h"
#include "http/SocketError.h"

namespace {

// Waits until Fd is ready for Events, has an error to report, or Until has passed; false
// on time-out.
bool WaitReady(int Fd, short Events, TClock::time_point Until) {
    for (;;) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now());
        pollfd Entry = {Fd, Events, 0};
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

struct TAddrInfoFree {
    void operator()(addrinfo* List) const { ::freeaddrinfo(List); }
};

// A name look-up that is still running when its caller gives up: the caller's wait ends,
// the look-up's thread finishes on its own and frees what it found.
struct TLookUp {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    addrinfo* Found = nullptr;
    ~TLookUp() {
        if (Found != nullptr) {
            ::freeaddrinfo(Found);
        }
    }
};

// Looks Host up, giving up at Until: the system's resolver waits for a silent name server
// for as long as its own settings say (often tens of seconds), which would hold the window
// past the bounds of the exchange. Every kind of failure, a time-out included, reads the
// same to the user: the host was not found.
addrinfo* LookUp(const std::string& Host, std::uint16_t Port, TClock::time_point Until) {
    auto State = std::make_shared<TLookUp>();
    std::thread([State, Host, Service = std::to_string(Port)] {
        addrinfo Hints{};
        Hints.ai_family = AF_UNSPEC;
        Hints.ai_socktype = SOCK_STREAM;
        addrinfo* Found = nullptr;
        const bool Ok = ::getaddrinfo(Host.c_str(), Service.c_str(), &Hints, &Found) == 0;
        const std::lock_guard Lock(State->Mutex);
        State->Found = Ok ? Found : nullptr;
        State->Finished = true;
        State->Done.notify_all();
    }).detach();
    std::unique_lock Lock(State->Mutex);
    if (!State->Done.wait_until(Lock, Until, [&] { return State->Finished; }) ||
        State->Found == nullptr) {
        ThrowNameLookupError();
    }
    return std::exchange(State->Found, nullptr);
}

// The request goes out in one write and the answer is awaited at once: held back for the
// server's delayed ACK (as it is after a TLS 1.3 handshake), it would lose some 40 ms.
void SendWithoutDelay(int Fd) {
    const int On = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
}

// One connect attempt; 0 on success, else the errno of the failure.
int TryConnect(const addrinfo& Address, TClock::time_point Until, TUniqueFd& Result) {
    TUniqueFd Fd(::socket(Address.ai_family, Address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          Address.ai_protocol));
    if (Fd.Get() < 0) {
        return errno;
    }
    SendWithoutDelay(Fd.Get());
    if (::connect(Fd.Get(), Address.ai_addr, Address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            return errno;
        }
        if (!WaitReady(Fd.Get(), POLLOUT, Until)) {
            return ETIMEDOUT;
        }
        int Error = 0;
        socklen_t Length = sizeof Error;
        if (::getsockopt(Fd.Get(), SOL_SOCKET, SO_ERROR, &Error, &Length) != 0) {
            return errno;
        }
        if (Error != 0) {
            return Error;
        }
    }
    Result = std::move(Fd);
    return 0;
}

}  // namespace

void WaitOrThrow(int Fd, short Events, TClock::time_point Until, TClock::time_point Deadline) {
    if (WaitReady(Fd, Events, Until)) {
        return;
    }
    if (Events == POLLIN || TClock::now() >= Deadline) {
        throw Exception(ReadTimedOutMessage);
    }
    ThrowSocketError(ETIMEDOUT);
}

TUniqueFd::~TUniqueFd() {
    if (Fd >= 0) {
        ::close(Fd);
    }
}

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& Other) noexcept {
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

TUniqueFd ConnectTcp(const std::string& Host, std::uint16_t Port, std::chrono::milliseconds Timeout,
                     TClock::time_point Deadline) {
    // The look-up and the connect share the connect's time.
    const TClock::time_point Until = std::min(TClock::now() + Timeout, Deadline);
    const std::unique_ptr<addrinfo, TAddrInfoFree> Addresses(LookUp(Host, Port, Until));
    const addrinfo* Found = Addresses.get();
    int LastError = ETIMEDOUT;
    for (const addrinfo* Address = Found; Address != nullptr; Address = Address->ai_next) {
        TUniqueFd Connected;
        LastError = TryConnect(*Address, Until, Connected);
        if (LastError == 0) {
            return Connected;
        }
        if (LastError == ETIMEDOUT) {
            break;  // the time is used up; the other addresses would fail the same way
        }
    }
    ThrowSocketError(LastError);
}

void SendAll(int Fd, std::string_view Bytes, std::chrono::milliseconds IdleTimeout,
             TClock::time_point Deadline) {
    while (!Bytes.empty()) {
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
    const TClock::time_point Now = TClock::now();
    // A server that always has more bytes ready never lets a wait run out, so the bound
    // of the whole exchange is checked on every read, not only while waiting.
    if (Now >= Deadline) {
        throw Exception(ReadTimedOutMessage);
    }
    const TClock::time_point Until = std::min(Now + IdleTimeout, Deadline);
    for (;;) {
        WaitOrThrow(Fd, POLLIN, Until, Deadline);
        const ssize_t Got = ::recv(Fd, Buffer, Size, MSG_DONTWAIT);
        if (Got >= 0) {
            return static_cast<std::size_t>(Got);
        }
        if (errno != EAGAIN && errno != EINTR) {
            ThrowSocketError(errno);
        }
    }
}
