#include "http/NameLookUp.h"

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "http/HttpError.h"
#include "http/SocketError.h"

namespace {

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

}  // namespace

TAddressList LookUpHost(const std::string& Host, std::uint16_t Port, TClock::time_point Until) {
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
        throw EHttpError(THttpErrorKind::LookUp, NameLookupErrorMessage());
    }
    return TAddressList(std::exchange(State->Found, nullptr));
}
