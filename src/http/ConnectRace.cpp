#include "http/ConnectRace.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "http/HttpError.h"
#include "http/HttpLimits.h"
#include "http/NameLookUp.h"
#include "http/SocketError.h"

namespace {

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

// The race over one look-up's addresses, as curl's connect "ballers": each next attempt
// starts when the previous has not connected within the stagger, or at once when none is
// under way; the first to connect wins, and the others are closed as the race ends.
class TConnectRace {
public:
    TConnectRace(const addrinfo* Addresses, TClock::time_point Until) : Until(Until) {
        std::vector<int> Families;
        for (const addrinfo* Address = Addresses; Address != nullptr; Address = Address->ai_next) {
            Found.push_back(Address);
            Families.push_back(Address->ai_family);
        }
        Order = InterleavedByFamily(Families);
        Errors.assign(Order.size(), 0);
    }

    // The winner's socket; throws once every address has failed or the time is up.
    TUniqueFd Run() {
        for (;;) {
            if (StartDue()) {
                return std::move(Winner);
            }
            if (Running.empty()) {
                break;  // every address has failed
            }
            if (CollectReady()) {
                return std::move(Winner);
            }
            if (TClock::now() >= Until) {
                for (const TAttempt& Attempt : Running) {
                    Errors[Attempt.Turn] = ETIMEDOUT;
                }
                break;
            }
        }
        throw EHttpError(THttpErrorKind::Connect,
                         SocketErrorMessage(MostTellingConnectError(Errors)));
    }

private:
    // One connect attempt under way, on a non-blocking socket.
    struct TAttempt {
        TUniqueFd Fd;
        std::size_t Turn = 0;  // its place in Order
    };

    // Starts the attempts that are due; true once one has connected at once.
    bool StartDue() {
        while (Next < Order.size() && (Running.empty() || TClock::now() >= NextStart)) {
            TUniqueFd Fd;
            const int Started = StartConnect(*Found[Order[Next]], Fd);
            if (Started == 0) {
                Winner = std::move(Fd);
                return true;
            }
            if (Started == EINPROGRESS) {
                Running.push_back({std::move(Fd), Next});
                NextStart = TClock::now() + ConnectAttemptDelay;
            } else {
                Errors[Next] = Started;
            }
            ++Next;
        }
        return false;
    }

    // Waits for the running attempts until the next is due; true once one has connected.
    // In the order started, so that of two ready at once the earlier address wins; the
    // failed ones are dropped (and closed) as the others move up.
    bool CollectReady() {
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
            throw EHttpError(THttpErrorKind::Connect, SocketErrorMessage(errno));
        }
        std::size_t Kept = 0;
        for (std::size_t Index = 0; Index < Entries.size(); ++Index) {
            if (Entries[Index].revents != 0) {
                const int Outcome = ConnectOutcome(Entries[Index].fd);
                if (Outcome == 0) {
                    Winner = std::move(Running[Index].Fd);
                    return true;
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
        return false;
    }

    const TClock::time_point Until;
    std::vector<const addrinfo*> Found;
    std::vector<std::size_t> Order;
    std::vector<int> Errors;  // by turn; 0: not tried, or still under way
    std::vector<TAttempt> Running;
    std::size_t Next = 0;  // the turn of the next attempt to start
    TClock::time_point NextStart = TClock::now();
    TUniqueFd Winner;
};

}  // namespace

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
                     TClock::time_point Deadline) {
    // The look-up and the connect share the connect's time.
    const TClock::time_point Until = std::min(TClock::now() + Timeout, Deadline);
    const TAddressList Addresses = LookUpHost(Host, Port, Until);
    return TConnectRace(Addresses.get(), Until).Run();
}
