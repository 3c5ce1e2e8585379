// The socket reader's time bounds, on a connected pair of local sockets, and the options of
// a connection to a loopback listener.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/Exception.h"
#include "http/Socket.h"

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
    try {
        ReadOnce(Source);
        ADD_FAILURE() << "read past the deadline";
    } catch (const Exception& Failure) {
        EXPECT_EQ(Failure.Message(), "Read timed out.");
    }
}

// The request is one write: Nagle's algorithm would hold it until the server's delayed ACK.
TEST(ConnectTcp, ConnectionSendsWithoutDelay) {
    const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ASSERT_EQ(::listen(Listener, 1), 0);
    ASSERT_EQ(::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length), 0);

    const TUniqueFd Connected =
        ConnectTcp("127.0.0.1", ntohs(Address.sin_port), 10s, TClock::now() + 10s);
    int NoDelay = 0;
    socklen_t Size = sizeof NoDelay;
    ASSERT_EQ(::getsockopt(Connected.Get(), IPPROTO_TCP, TCP_NODELAY, &NoDelay, &Size), 0);
    EXPECT_NE(NoDelay, 0);
    ::close(Listener);
}

}  // namespace
