// The HTTP client's tests lean on what the scripted server records; these checks make sure
// that its records can also come out false, so those tests cannot pass by default.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;

// A bare blocking client socket connected to the server.
class RawClient {
public:
    explicit RawClient(int Port) : Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Address.sin_port = htons(static_cast<uint16_t>(Port));
        Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    }
    ~RawClient() { Close(); }

    bool IsConnected() const { return Connected; }
    void Send(const std::string& Bytes) {
        ASSERT_EQ(::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(Bytes.size()));
    }
    // Reads until the server ends the stream; false if it was reset instead.
    bool ReadToEnd(std::string& Out) {
        char Buffer[256];
        for (;;) {
            const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, 0);
            if (Got == 0) {
                return true;
            }
            if (Got < 0) {
                return false;
            }
            Out.append(Buffer, static_cast<std::size_t>(Got));
        }
    }
    void Close() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }

private:
    int Fd;
    bool Connected = false;
};

TEST(ScriptedServer, RecordsTheRequestHeadAndSendsTheScriptedBytes) {
    ScriptedServer Server([](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        Connection.Send("answer");
        Connection.Close();
    });
    RawClient Client(Server.Port());
    ASSERT_TRUE(Client.IsConnected());
    Client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string Answer;
    EXPECT_TRUE(Client.ReadToEnd(Answer));
    EXPECT_EQ(Answer, "answer");
    EXPECT_EQ(Server.Request(0), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(Server.Url(),
              "http://127.0.0.1:" + std::to_string(Server.Port()) + "/kurlar/today.html");
}

TEST(ScriptedServer, ResetReachesThePeerAsAnError) {
    ScriptedServer Server([](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        Connection.Reset();
    });
    RawClient Client(Server.Port());
    Client.Send("GET / HTTP/1.1\r\n\r\n");
    std::string Answer;
    EXPECT_FALSE(Client.ReadToEnd(Answer));
}

TEST(ScriptedServer, TellsWhetherEarlierConnectionsWereClosedAtAccept) {
    ScriptedServer Server([](ScriptedConnection& Connection) { Connection.Hold(); });
    RawClient First(Server.Port());
    ASSERT_TRUE(Server.WaitForConnections(1, 5s));
    RawClient Second(Server.Port());  // First is still open here
    ASSERT_TRUE(Server.WaitForConnections(2, 5s));
    First.Close();
    Second.Close();
    EXPECT_TRUE(Server.WaitClosed(0, 5s));
    RawClient Third(Server.Port());  // both earlier ones are closed by now
    ASSERT_TRUE(Server.WaitForConnections(3, 5s));

    EXPECT_TRUE(Server.PriorConnectionsClosedAtAccept(0));
    EXPECT_FALSE(Server.PriorConnectionsClosedAtAccept(1));
    EXPECT_TRUE(Server.PriorConnectionsClosedAtAccept(2));
    EXPECT_TRUE(Server.IsClosed(1));
    EXPECT_FALSE(Server.IsClosed(2));
    EXPECT_EQ(Server.ConnectionCount(), 3u);
}

TEST(ScriptedServer, StopsHeldAndDrippingScriptsAndReleasesItsDescriptors) {
    const int Before = CountOpenFileDescriptors();
    const auto Start = std::chrono::steady_clock::now();
    {
        ScriptedServer Server([](ScriptedConnection& Connection) {
            if (Connection.Index() == 0) {
                Connection.Hold();
            } else {
                Connection.SendSlowly(std::string(1000, 'x'), 100ms);
            }
        });
        RawClient Held(Server.Port());
        RawClient Dripped(Server.Port());
        ASSERT_TRUE(Server.WaitForConnections(2, 5s));
    }
    // A hang guard: stopping must not wait for the scripts to run out.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s);
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

}  // namespace
