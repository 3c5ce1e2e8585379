// The socket reader's time bounds, on a connected pair of local sockets; the order and the
// verdict of the racing connects, and the options of a connection to a loopback listener.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "http/ConnectRace.h"
#include "http/Socket.h"
#include "support/Failure.h"
#include "support/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;

class SocketPair : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Fds), 0);
    }
    void TearDown() override {
        ::close(Fds[0]);
        ::close(Fds[1]);
    }
    void Write(const std::string& Bytes) {
        ASSERT_EQ(::write(Fds[1], Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    }
    std::string ReadOnce(TSocketByteSource& Source) {
        char Buffer[64];
        return std::string(Buffer, Source.Read(Buffer, sizeof Buffer));
    }

    int Fds[2] = {-1, -1};
};

TEST_F(SocketPair, ReadsWhatHasArrivedBeforeTheDeadline) {
    Write("abc");
    TSocketByteSource Source(Fds[0], 10s, TClock::now() + 10s);
    EXPECT_EQ(ReadOnce(Source), "abc");
}

// A server that always has the next bytes ready never leaves the reader waiting, so the
// bound of the whole exchange must hold without any wait running out.
TEST_F(SocketPair, DeadlineHoldsEvenWhenBytesAreWaiting) {
    Write("abc");
    TSocketByteSource Source(Fds[0], 10s, TClock::now() - 1ms);
    EXPECT_EQ(FailureMessage([&] { ReadOnce(Source); }), "Read timed out.");
}

// A peer that keeps the socket ready without sending what the caller waits for (records
// that carry no data) must not keep the caller's loop going past the exchange's bound.
TEST_F(SocketPair, WaitPastTheDeadlineFailsOnAReadySocket) {
    Write("abc");
    for (const short Events : {POLLIN, POLLOUT}) {
        SCOPED_TRACE(Events == POLLIN ? "read" : "write");
        const TClock::time_point Past = TClock::now() - 1ms;
        EXPECT_EQ(FailureMessage([&] { WaitOrThrow(Fds[0], Events, Past, Past); }),
                  "Read timed out.");
    }
}

struct OrderCase {
    std::string Name;
    std::vector<int> Families;
    std::vector<std::size_t> Order;
};

void PrintTo(const OrderCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ConnectOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ConnectOrder, AlternatesFamiliesInTheResolversOrder) {
    EXPECT_EQ(InterleavedByFamily(GetParam().Families), GetParam().Order);
}

constexpr int V6 = AF_INET6;
constexpr int V4 = AF_INET;

INSTANTIATE_TEST_SUITE_P(
    Families, ConnectOrder,
    testing::Values(OrderCase{"None", {}, {}}, OrderCase{"One", {V4}, {0}},
                    OrderCase{"OneFamily", {V4, V4, V4}, {0, 1, 2}},
                    OrderCase{"AlreadyAlternating", {V6, V4, V6, V4}, {0, 1, 2, 3}},
                    OrderCase{"GroupedIpv6First", {V6, V6, V4, V4}, {0, 2, 1, 3}},
                    OrderCase{"Ipv4FirstLeads", {V4, V6, V6, V6}, {0, 1, 2, 3}},
                    OrderCase{"MoreOfOneFamilyTrailing", {V6, V6, V6, V4}, {0, 3, 1, 2}}),
    [](const testing::TestParamInfo<OrderCase>& Info) { return Info.param.Name; });

struct VerdictCase {
    std::string Name;
    std::vector<int> Errors;
    int Chosen;
};

void PrintTo(const VerdictCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ConnectVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(ConnectVerdict, PicksTheMostTellingFailure) {
    EXPECT_EQ(MostTellingConnectError(GetParam().Errors), GetParam().Chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectVerdict,
    testing::Values(VerdictCase{"NoneTried", {}, ETIMEDOUT},
                    VerdictCase{"RefusedOverTimedOut", {ETIMEDOUT, ECONNREFUSED}, ECONNREFUSED},
                    VerdictCase{
                        "RefusedOverUnreachable", {ENETUNREACH, ECONNREFUSED}, ECONNREFUSED},
                    VerdictCase{"UnreachableOverTimedOut", {ETIMEDOUT, EHOSTUNREACH}, EHOSTUNREACH},
                    VerdictCase{"TimedOutOverMissingFamily", {EAFNOSUPPORT, ETIMEDOUT}, ETIMEDOUT},
                    VerdictCase{"FirstOfEquals", {ENETUNREACH, EHOSTUNREACH}, ENETUNREACH},
                    VerdictCase{"UntriedSkipped", {0, ENETUNREACH, 0}, ENETUNREACH}),
    [](const testing::TestParamInfo<VerdictCase>& Info) { return Info.param.Name; });

// The request is one write: Nagle's algorithm would hold it until the server's delayed ACK.
TEST(ConnectTcp, ConnectionSendsWithoutDelay) {
    int Port = 0;
    const int Listener = ListenOnLoopback(1, 0, Port);
    ASSERT_GE(Listener, 0);

    const TUniqueFd Connected =
        ConnectTcp("127.0.0.1", static_cast<std::uint16_t>(Port), 10s, TClock::now() + 10s);
    int NoDelay = 0;
    socklen_t Size = sizeof NoDelay;
    ASSERT_EQ(::getsockopt(Connected.Get(), IPPROTO_TCP, TCP_NODELAY, &NoDelay, &Size), 0);
    EXPECT_NE(NoDelay, 0);
    ::close(Listener);
}

}  // namespace
