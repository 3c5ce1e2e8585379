// The name look-up under the connect's bound, against a name server that never answers.
// Run by silent_resolver.sh, which points the system's resolver at 127.0.0.1 in a network
// namespace of the test's own; the test keeps that port bound and silent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "http/IdHTTP.h"
#include "support/ClientOutcome.h"

namespace {

using namespace std::chrono_literals;

// Far above the shortened connect bound, far below the resolver's own 30-s wait.
constexpr auto HangGuard = 10s;

// Whether every name server the resolver would ask is the one on 127.0.0.1, as under
// silent_resolver.sh; anywhere else the query could leave the machine.
bool ResolverAsksOnlyLoopback() {
    std::ifstream Conf("/etc/resolv.conf");
    std::string Line;
    bool Any = false;
    while (std::getline(Conf, Line)) {
        std::istringstream Words(Line);
        std::string Key;
        std::string Server;
        if (Words >> Key >> Server && Key == "nameserver") {
            if (Server != "127.0.0.1") {
                return false;
            }
            Any = true;
        }
    }
    return Any;
}

TEST(NameLookup, SilentNameServerCannotHoldTheConnect) {
    if (!ResolverAsksOnlyLoopback()) {
        GTEST_SKIP() << "the resolver asks a name server beyond 127.0.0.1: run through "
                        "silent_resolver.sh";
    }
    const int Silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(53);
    if (::bind(Silent, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
        ::close(Silent);
        GTEST_SKIP() << "port 53 is not free: run through silent_resolver.sh";
    }
    TIdHTTP Client(QuickTimeouts);
    auto Result = InBackground(FailureOf, Client, "http://rates.kur-test/kurlar/today.html");
    ASSERT_EQ(Result.wait_for(HangGuard), std::future_status::ready)
        << "the look-up held the Get far past its bound";
    EXPECT_EQ(Result.get(), "Socket Error # 11001\r\n");
    // The resolver did ask, so the Get ended by the bound, not by a failure of its own.
    char Query[512];
    EXPECT_GT(::recv(Silent, Query, sizeof Query, 0), 0) << "no query reached the name server";
    ::close(Silent);
}

}  // namespace
