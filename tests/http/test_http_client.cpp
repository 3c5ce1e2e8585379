// The client against a scripted server on 127.0.0.1. Nothing here leaves the machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/HttpLimits.h"
#include "http/IdHTTP.h"
#include "support/ClientOutcome.h"
#include "support/ClosedPort.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/UserAgent.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ServerScripts::Ending;

const std::string Ok = "HTTP/1.1 200 OK\r\n";

// Hang guard for the tests of the bounds: far above the shortened bounds, far below the real
// ones.
constexpr auto HangGuard = 8s;

// A label over 63 bytes is refused by the system's resolver before any query is sent, so
// this name fails to resolve without asking a name server.
const std::string UnresolvableUrl = "http://" + std::string(64, 'a') + ".invalid/kurlar/today.html";

TEST(HttpClient, SendsExactlyTheRequest) {
    ScriptedServer Server(ServerScripts::Answer(Ok + "Content-Length: 0\r\n\r\n", Ending::Hold));
    TIdHTTP Client;
    Client.Get(Server.Url());
    EXPECT_EQ(Server.Request(0), ProgramRequest("127.0.0.1:" + std::to_string(Server.Port())));
}

struct BodyCase {
    std::string Name;
    std::string Answer;
    Ending End;
    std::string Body;
};

void PrintTo(const BodyCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class HttpClientBody : public testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBody, ReturnsTheBodyAsReceived) {
    ScriptedServer Server(ServerScripts::Answer(GetParam().Answer, GetParam().End));
    TIdHTTP Client;
    EXPECT_EQ(Client.Get(Server.Url()), GetParam().Body);
}

const std::string Binary = "<p>\0\xFF\xFE\r\n\x80 ABD DOLARI\0"s;

INSTANTIATE_TEST_SUITE_P(
    Framings, HttpClientBody,
    testing::Values(
        BodyCase{"ContentLength", Ok + "Content-Length: 5\r\n\r\nhello", Ending::Hold, "hello"},
        BodyCase{"Chunked",
                 Ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n",
                 Ending::Hold, "hello!"},
        BodyCase{"ToClose", Ok + "\r\nto the end", Ending::Close, "to the end"},
        BodyCase{"BinaryWithContentLength",
                 Ok + "Content-Length: " + std::to_string(Binary.size()) + "\r\n\r\n" + Binary,
                 Ending::Hold, Binary},
        BodyCase{"BinaryToClose", Ok + "\r\n" + Binary, Ending::Close, Binary},
        BodyCase{"EmptyBodyOf204", "HTTP/1.1 204 No Content\r\n\r\n", Ending::Hold, ""}),
    [](const testing::TestParamInfo<BodyCase>& Info) { return Info.param.Name; });

struct FailureCase {
    std::string Name;
    std::string Answer;
    Ending End;
    std::string Message;
    std::string Kind;
};

void PrintTo(const FailureCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class HttpClientFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(HttpClientFailure, FailsWithTheExactMessage) {
    ScriptedServer Server(ServerScripts::Answer(GetParam().Answer, GetParam().End));
    TIdHTTP Client;
    const TKindedFailure Failure = KindedFailureOf(Client, Server.Url());
    EXPECT_EQ(Failure.Message, GetParam().Message);
    EXPECT_EQ(Failure.Kind, GetParam().Kind);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpClientFailure,
    testing::Values(
        FailureCase{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!",
                    Ending::Hold, "404 Not Found", "status"},
        FailureCase{"RedirectNotFollowed",
                    "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/\r\n"
                    "Content-Length: 0\r\n\r\n",
                    Ending::Hold, "301 Moved Permanently", "status"},
        FailureCase{"OkWithLocation", Ok + "Location: /elsewhere\r\nContent-Length: 2\r\n\r\nok",
                    Ending::Hold, "200 OK", "status"},
        FailureCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", Ending::Hold,
                    "304 Not Modified", "status"},
        FailureCase{"StatusNotANumber", "HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n",
                    Ending::Hold, "'abc' is not a valid integer value", "protocol"},
        FailureCase{"ClosedBeforeAnswer", "", Ending::Close, "Connection Closed Gracefully.",
                    "connection"},
        FailureCase{"ClosedInHeaders", Ok + "Content-Le", Ending::Close,
                    "Connection Closed Gracefully.", "connection"},
        FailureCase{"ClosedInContentLengthBody", Ok + "Content-Length: 10\r\n\r\nhalf",
                    Ending::Close, "Connection Closed Gracefully.", "connection"},
        FailureCase{"ClosedInChunkedBody", Ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel",
                    Ending::Close, "Connection Closed Gracefully.", "connection"},
        FailureCase{"ResetBeforeAnswer", "", Ending::Reset,
                    "Socket Error # 10054\r\nConnection reset by peer.", "connection"},
        FailureCase{"ResetInBody", Ok + "Content-Length: 10\r\n\r\nhalf", Ending::Reset,
                    "Socket Error # 10054\r\nConnection reset by peer.", "connection"}),
    [](const testing::TestParamInfo<FailureCase>& Info) { return Info.param.Name; });

TEST(HttpClient, RefusedConnection) {
    ClosedLoopbackPort Refusing;
    TIdHTTP Client;
    const TKindedFailure Failure = KindedFailureOf(Client, Refusing.Url());
    EXPECT_EQ(Failure.Message, "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(Failure.Kind, "connect");
}

TEST(HttpClient, FailedNameLookup) {
    TIdHTTP Client;
    const TKindedFailure Failure = KindedFailureOf(Client, UnresolvableUrl);
    EXPECT_EQ(Failure.Message, "Socket Error # 11001\r\n");
    EXPECT_EQ(Failure.Kind, "look-up");
}

TEST(HttpClient, RefusesAnythingButHttpAndHttps) {
    TIdHTTP Client;
    const TKindedFailure Failure = KindedFailureOf(Client, "ftp://127.0.0.1/");
    EXPECT_EQ(Failure.Message,
              "Only http:// and https:// URLs are supported, not 'ftp://127.0.0.1/'.");
    EXPECT_EQ(Failure.Kind, "URL");
}

TEST(HttpClient, ConnectionKeptOpenIsClosedBeforeTheNextOneOpens) {
    ScriptedServer Server(ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    TIdHTTP Client;
    EXPECT_EQ(Client.Get(Server.Url()), "ok");
    EXPECT_FALSE(Server.WaitClosed(0, 300ms)) << "closed although the answer let it stay open";

    EXPECT_EQ(Client.Get(Server.Url()), "ok");
    ASSERT_EQ(Server.ConnectionCount(), 2u);
    EXPECT_TRUE(Server.PriorConnectionsClosedAtAccept(1));
    EXPECT_FALSE(Server.IsClosed(1));
}

struct ClosingCase {
    std::string Name;
    std::string Answer;
};

void PrintTo(const ClosingCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class HttpClientClosesAtOnce : public testing::TestWithParam<ClosingCase> {};

TEST_P(HttpClientClosesAtOnce, WhenTheAnswerSaysSo) {
    ScriptedServer Server(ServerScripts::Answer(GetParam().Answer, Ending::Hold));
    TIdHTTP Client;
    EXPECT_EQ(Client.Get(Server.Url()), "ok");
    // The client does nothing more after Get, so only a close inside Get shows here.
    EXPECT_TRUE(Server.WaitClosed(0, 5s));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpClientClosesAtOnce,
    testing::Values(ClosingCase{"Version10", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                    ClosingCase{"ConnectionClose",
                                Ok + "Connection: CLOSE\r\nContent-Length: 2\r\n\r\nok"},
                    ClosingCase{"ConnectionCloseChunked",
                                Ok + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "2\r\nok\r\n0\r\n\r\n"}),
    [](const testing::TestParamInfo<ClosingCase>& Info) { return Info.param.Name; });

TEST(HttpClientBounds, ReadGivesUpAfterSilence) {
    ScriptedServer Server(
        ServerScripts::Answer(Ok + "Content-Length: 10\r\n\r\nhalf", Ending::Hold));
    TIdHTTP Client(QuickTimeouts);
    const auto Start = std::chrono::steady_clock::now();
    const TKindedFailure Failure = KindedFailureOf(Client, Server.Url());
    EXPECT_EQ(Failure.Message, "Read timed out.");
    EXPECT_EQ(Failure.Kind, "timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, HangGuard);
}

TEST(HttpClientBounds, DrippingServerCannotHoldTheExchange) {
    // Every byte comes well within the silence bound, so only the whole-exchange bound
    // can end this.
    const THttpTimeouts Timeouts{10s, 10s, 1000ms};
    ScriptedServer Server([](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        Connection.SendSlowly(Ok + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'x'),
                              20ms);
    });
    TIdHTTP Client(Timeouts);
    const auto Start = std::chrono::steady_clock::now();
    const TKindedFailure Failure = KindedFailureOf(Client, Server.Url());
    EXPECT_EQ(Failure.Message, "Read timed out.");
    EXPECT_EQ(Failure.Kind, "timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, HangGuard);
}

TEST(HttpClientBounds, BodyOverTheSizeBound) {
    ScriptedServer Server(
        ServerScripts::Answer(Ok + "\r\n" + std::string(MaxBodyBytes + 1, 'x'), Ending::Close));
    TIdHTTP Client;
    const TKindedFailure Failure = KindedFailureOf(Client, Server.Url());
    EXPECT_EQ(Failure.Message, "Response body is larger than 8388608 bytes.");
    EXPECT_EQ(Failure.Kind, "protocol");
}

// With the accept queue of a listener full, the system drops further connection requests
// without an answer, which is what an unreachable server looks like.
TEST(HttpClientBounds, ConnectGivesUp) {
    const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int Filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ASSERT_EQ(::listen(Listener, 0), 0);
    ASSERT_EQ(::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length), 0);
    ASSERT_EQ(::connect(Filler, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);

    TIdHTTP Client(QuickTimeouts);
    const auto Start = std::chrono::steady_clock::now();
    const TKindedFailure Failure = KindedFailureOf(
        Client, "http://127.0.0.1:" + std::to_string(ntohs(Address.sin_port)) + "/");
    EXPECT_EQ(Failure.Message, "Socket Error # 10060\r\nConnection timed out.");
    EXPECT_EQ(Failure.Kind, "connect");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, HangGuard);
    ::close(Filler);
    ::close(Listener);
}

TEST(HttpClient, LeaksNoDescriptorOverFailingAndSucceedingGets) {
    const int Before = CountOpenFileDescriptors();
    {
        const auto& Answers = ServerScripts::MixedOutcomes();
        ScriptedServer Server(ServerScripts::InTurn(Answers));
        ClosedLoopbackPort Refusing;
        TIdHTTP Client(QuickTimeouts);
        for (int Round = 0; Round < 2; ++Round) {
            for (std::size_t I = 0; I < Answers.size(); ++I) {
                FailureOf(Client, Server.Url());
            }
            FailureOf(Client, Refusing.Url());
            FailureOf(Client, UnresolvableUrl);
            FailureOf(Client, "ftp://127.0.0.1/");
        }
        EXPECT_EQ(Server.ConnectionCount(), 2 * Answers.size());
    }
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

}  // namespace
