// The socket reader's time bounds, on a connected pair of local sockets.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/Socket.h"
#include "support/Failure.h"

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
        try {
            WaitOrThrow(Fds[0], Events, Past, Past);
            ADD_FAILURE() << "waited past the deadline";
        } catch (const Exception& Failure) {
            EXPECT_EQ(Failure.Message(), "Read timed out.");
        }
    }
}

}  // namespace
