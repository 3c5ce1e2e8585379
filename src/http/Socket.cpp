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
#include <vector>

#include "core/Exception.h"
#include "http/HttpLimits.h"
#include "http/SocketError.h"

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

namespace {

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
addrinfo* LookUp(const std::string& Host, std::uint16_t Port, TClock::time_point Until,
                 std::string_view FailurePrefix) {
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
        throw Exception(std::string(FailurePrefix) + NameLookupErrorMessage());
    }
    return std::exchange(State->Found, nullptr);
}

// One connect attempt under way, on a non-blocking socket.
struct TAttempt {
    TUniqueFd Fd;
    std::size_t Turn = 0;  // its place in the order the addresses are tried in
};

// Starts connecting to Address: 0 once connected (Fd set), EINPROGRESS while under way (Fd
// set), else the errno of the failure.
int StartConnect(const addrinfo& Address, TUniqueFd& Fd) {
    Fd = TUniqueFd(::socket(Address.ai_family, Address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            Address.ai_protocol));
    if (Fd.Get() < 0) {
        return errno;
    }
    // The request and the TLS handshake's messages go out at once, not after the
    // acknowledgement of the previous segment. Only a hint: a socket without it still works.
    const int On = 1;
    ::setsockopt(Fd.Get(), IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    if (::connect(Fd.Get(), Address.ai_addr, Address.ai_addrlen) == 0) {
        return 0;
    }
    return errno;
}

// The outcome of a connect that poll reported ready: 0 when connected.
int ConnectOutcome(int Fd) {
    int Error = 0;
    socklen_t Length = sizeof Error;
    if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0) {
        return errno;
    }
    return Error;
}

// How much a failed attempt tells the user: a refusal says the host is there and the
// port is shut; any other failure says something of the path; a time-out only that
// nothing came back; a family the machine cannot use nothing of the server at all.
int Weight(int Errno) {
    switch (Errno) {
        case ECONNREFUSED:
            return 3;
        case ETIMEDOUT:
            return 1;
        case EAFNOSUPPORT:
        case EPFNOSUPPORT:
            return 0;
        default:
            return 2;
    }
}

}  // namespace

void WaitOrThrow(int Fd, short Events, TClock::time_point Until, TClock::time_point Deadline) {
    const bool Ready = WaitReady(Fd, Events, Until);
    // Also when the socket is ready: a peer that keeps it ready without ever sending what
    // the caller waits for would otherwise keep its loop going past the exchange's bound.
    if (TClock::now() >= Deadline || (!Ready && Events == POLLIN)) {
        throw Exception(ReadTimedOutMessage);
    }
    if (!Ready) {
        ThrowSocketError(ETIMEDOUT);
    }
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

std::vector<std::size_t> InterleavedByFamily(const std::vector<int>& Families) {
    // Per family, its addresses in the resolver's order; families in the order they first
    // appear.
    std::vector<std::pair<int, std::vector<std::size_t>>> ByFamily;
    for (std::size_t Index = 0; Index < Families.size(); ++Index) {
        auto Group = std::find_if(ByFamily.begin(), ByFamily.end(),
                                  [&](const auto& Each) { return Each.first == Families[Index]; });
        if (Group == ByFamily.end()) {
            ByFamily.push_back({Families[Index], {}});
            Group = std::prev(ByFamily.end());
        }
        Group->second.push_back(Index);
    }
    std::vector<std::size_t> Order;
    for (std::size_t Round = 0; Order.size() < Families.size(); ++Round) {
        for (const auto& [Family, Indices] : ByFamily) {
            if (Round < Indices.size()) {
                Order.push_back(Indices[Round]);
            }
        }
    }
    return Order;
}

int MostTellingConnectError(const std::vector<int>& Errors) {
    int Chosen = ETIMEDOUT;
    int ChosenWeight = -1;
    for (const int Error : Errors) {
        if (Error != 0 && Weight(Error) > ChosenWeight) {
            Chosen = Error;
            ChosenWeight = Weight(Error);
        }
    }
    return Chosen;
}

TUniqueFd ConnectTcp(const std::string& Host, std::uint16_t Port, std::chrono::milliseconds Timeout,
                     TClock::time_point Deadline, std::string_view FailurePrefix) {
    // The look-up and the connect share the connect's time.
    const TClock::time_point Until = std::min(TClock::now() + Timeout, Deadline);
    const std::unique_ptr<addrinfo, TAddrInfoFree> Addresses(
        LookUp(Host, Port, Until, FailurePrefix));
    std::vector<const addrinfo*> Found;
    std::vector<int> Families;
    for (const addrinfo* Address = Addresses.get(); Address != nullptr;
         Address = Address->ai_next) {
        Found.push_back(Address);
        Families.push_back(Address->ai_family);
    }
    const std::vector<std::size_t> Order = InterleavedByFamily(Families);

    // The attempts race: each next one starts when the previous has not connected within
    // the stagger, or at once when none is under way; the first to connect wins, and the
    // others are closed as this returns. 0: not tried, or still under way.
    std::vector<int> Errors(Order.size(), 0);
    std::vector<TAttempt> Running;
    std::size_t Next = 0;
    TClock::time_point NextStart = TClock::now();
    for (;;) {
        while (Next < Order.size() && (Running.empty() || TClock::now() >= NextStart)) {
            TUniqueFd Fd;
            const int Started = StartConnect(*Found[Order[Next]], Fd);
            if (Started == 0) {
                return Fd;
            }
            if (Started == EINPROGRESS) {
                Running.push_back({std::move(Fd), Next});
                NextStart = TClock::now() + ConnectAttemptDelay;
            } else {
                Errors[Next] = Started;
            }
            ++Next;
        }
        if (Running.empty()) {
            break;  // every address has failed
        }
        const TClock::time_point WaitUntil =
            Next < Order.size() ? std::min(NextStart, Until) : Until;
        std::vector<pollfd> Entries;
        for (const TAttempt& Attempt : Running) {
            Entries.push_back({Attempt.Fd.Get(), POLLOUT, 0});
        }
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(WaitUntil - TClock::now());
        const int Ready = ::poll(Entries.data(), Entries.size(),
                                 static_cast<int>(std::max<std::int64_t>(Left.count(), 0)));
        if (Ready < 0 && errno != EINTR) {
            throw Exception(std::string(FailurePrefix) + SocketErrorMessage(errno));
        }
        // In the order started, so that of two ready at once the earlier address wins; the
        // failed ones are dropped (and closed) as the others move up.
        std::size_t Kept = 0;
        for (std::size_t Index = 0; Index < Entries.size(); ++Index) {
            if (Entries[Index].revents != 0) {
                const int Outcome = ConnectOutcome(Entries[Index].fd);
                if (Outcome == 0) {
                    return std::move(Running[Index].Fd);
                }
                Errors[Running[Index].Turn] = Outcome;
                continue;
            }
            if (Kept != Index) {
                Running[Kept] = std::move(Running[Index]);
            }
            ++Kept;
        }
        Running.erase(Running.begin() + static_cast<std::ptrdiff_t>(Kept), Running.end());
        if (TClock::now() >= Until) {
            for (const TAttempt& Attempt : Running) {
                Errors[Attempt.Turn] = ETIMEDOUT;
            }
            break;
        }
    }
    throw Exception(std::string(FailurePrefix) +
                    SocketErrorMessage(MostTellingConnectError(Errors)));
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
