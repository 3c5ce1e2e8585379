// The program's side of the fetch: the helper kur-fetch answers as the HTTP client itself
// would, holds a connection as long as the client would, and a helper that misbehaves is
// reported, bounded and reaped.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "fetch/FetchClient.h"
#include "fetch/FetchFrame.h"
#include "http/IdHTTP.h"
#include "support/ClientOutcome.h"
#include "support/ClosedPort.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/UserAgent.h"

namespace {

using namespace std::chrono_literals;
using ServerScripts::Ending;

std::string FetchOutcomeOf(TFetchClient& Client, const std::string& Url) {
    try {
        return "body: " + Client.Get(Url);
    } catch (const Exception& Failure) {
        return Failure.Message();
    }
}

// The body or the message a Get ended with, and the failure's kind (KindOf): the form's
// failures carry the client's kind across the helper.
template <class TClient>
std::pair<std::string, std::string> KindedOutcomeOf(TClient& Client, const std::string& Url) {
    try {
        return {"body: " + Client.Get(Url), "(no failure)"};
    } catch (const Exception& Failure) {
        return {Failure.Message(), KindOf(Failure)};
    }
}

// Whether this process has a child left, reaped or not: none once every helper is reaped.
bool HasChildren() {
    return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
}

// The real helper answers every kind of outcome with the client's own words and kind.
TEST(FetchHelper, AnswersEveryOutcomeAsTheClientDoes) {
    const std::vector<ServerScripts::EndedAnswer>& Answers = ServerScripts::MixedOutcomes();
    ScriptedServer Direct(ServerScripts::InTurn(Answers));
    ScriptedServer Helped(ServerScripts::InTurn(Answers));
    TIdHTTP Client(QuickTimeouts);
    TFetchClient Fetch(QuickTimeouts, KUR_FETCH_HELPER);
    const ClosedLoopbackPort Closed;
    for (std::size_t Index = 0; Index < Answers.size(); ++Index) {
        EXPECT_EQ(KindedOutcomeOf(Fetch, Helped.Url()), KindedOutcomeOf(Client, Direct.Url()))
            << "answer " << Index;
    }
    EXPECT_EQ(KindedOutcomeOf(Fetch, Closed.Url()), KindedOutcomeOf(Client, Closed.Url()));
    EXPECT_EQ(KindedOutcomeOf(Fetch, "ftp://127.0.0.1/"),
              KindedOutcomeOf(Client, "ftp://127.0.0.1/"));
}

TEST(FetchHelper, SendsTheClientsRequestHeaders) {
    ScriptedServer Server(
        ServerScripts::Answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Ending::Close));
    TFetchClient Fetch(QuickTimeouts, KUR_FETCH_HELPER);
    Fetch.Request.Accept = "text/html, */*";
    Fetch.Request.UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    EXPECT_EQ(FetchOutcomeOf(Fetch, Server.Url()), "body: ");
    const std::string Port = std::to_string(Server.Port());
    EXPECT_EQ(Server.Request(0), ProgramRequest("127.0.0.1:" + Port));
}

// A connection the answer leaves open stays open until the next Get, which closes it
// before it connects, or until the client goes; with it goes its helper.
TEST(FetchHelper, HoldsAnOpenConnectionUntilTheNextGetOrTheEnd) {
    const int Before = CountOpenFileDescriptors();
    {
        ScriptedServer Server(
            ServerScripts::Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", Ending::Hold));
        {
            TFetchClient Fetch(QuickTimeouts, KUR_FETCH_HELPER);
            ASSERT_EQ(FetchOutcomeOf(Fetch, Server.Url()), "body: ok");
            EXPECT_TRUE(Fetch.HoldsConnection());
            EXPECT_FALSE(Server.IsClosed(0));
            ASSERT_EQ(FetchOutcomeOf(Fetch, Server.Url()), "body: ok");
            EXPECT_TRUE(Server.PriorConnectionsClosedAtAccept(1));
            EXPECT_FALSE(Server.IsClosed(1));
        }
        EXPECT_TRUE(Server.WaitClosed(1, 5s));
        EXPECT_FALSE(HasChildren());
    }
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

// A begun fetch runs without the client: the server has the request before Get is asked,
// and Get then takes that answer rather than fetching again.
TEST(FetchHelper, BegunFetchRunsBeforeGetWhichTakesItsAnswer) {
    ScriptedServer Server(ServerScripts::Answer(
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", Ending::Close));
    TFetchClient Fetch(QuickTimeouts, KUR_FETCH_HELPER);
    Fetch.Begin(Server.Url());
    ASSERT_TRUE(Server.WaitClosed(0, 5s));
    EXPECT_NE(Server.Request(0), "");
    EXPECT_EQ(FetchOutcomeOf(Fetch, Server.Url()), "body: ok");
    EXPECT_EQ(Server.ConnectionCount(), 1u);
    // The next Get fetches anew.
    EXPECT_EQ(FetchOutcomeOf(Fetch, Server.Url()), "body: ok");
    EXPECT_EQ(Server.ConnectionCount(), 2u);
    EXPECT_FALSE(HasChildren());
}

// A Get of another address ends the begun fetch, its helper reaped, and fetches its own.
TEST(FetchHelper, BegunFetchOfAnotherAddressIsEndedByGet) {
    const int Before = CountOpenFileDescriptors();
    {
        ScriptedServer Silent(ServerScripts::Silent());
        ScriptedServer Server(ServerScripts::Answer(
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", Ending::Close));
        TFetchClient Fetch(QuickTimeouts, KUR_FETCH_HELPER);
        Fetch.Begin(Silent.Url());
        ASSERT_TRUE(Silent.WaitForConnections(1, 5s));
        EXPECT_EQ(FetchOutcomeOf(Fetch, Server.Url()), "body: ok");
        EXPECT_TRUE(Silent.WaitClosed(0, 5s));
        EXPECT_FALSE(HasChildren());
    }
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

TEST(FetchHelper, WithAnAnswerThatClosesEndsAtOnce) {
    ScriptedServer Server(ServerScripts::Answer(
        "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", Ending::Hold));
    TFetchClient Fetch(QuickTimeouts, KUR_FETCH_HELPER);
    ASSERT_EQ(FetchOutcomeOf(Fetch, Server.Url()), "body: ok");
    EXPECT_FALSE(Fetch.HoldsConnection());
    EXPECT_TRUE(Server.WaitClosed(0, 5s));
    EXPECT_FALSE(HasChildren());
}

// A request the helper cannot read (another build of the program) is answered so.
TEST(FetchHelper, AnswersARequestItCannotReadWithAFailure) {
    int Pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair), 0);
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        ::dup2(Pair[1], STDIN_FILENO);
        ::execl(KUR_FETCH_HELPER, "kur-fetch", nullptr);
        ::_exit(127);
    }
    ::close(Pair[1]);
    const std::string Request = std::string{'Q', '\0', '\0', '\0', '\0', '\5'} + "hello";
    ASSERT_EQ(::send(Pair[0], Request.data(), Request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(Request.size()));
    std::string Received;
    char Buffer[4096];
    for (ssize_t Got; (Got = ::recv(Pair[0], Buffer, sizeof Buffer, 0)) > 0;) {
        Received.append(Buffer, static_cast<std::size_t>(Got));
    }
    ::close(Pair[0]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1) << Status;
    const TFetchFrameScan Frame = ScanFetchFrame(Received, false);
    ASSERT_EQ(Frame.Status, TFetchFrameScan::TStatus::Complete);
    EXPECT_EQ(Frame.Kind, TFetchFrameKind::Failure);
    EXPECT_NE(Frame.Payload.find("could not read the program's request"), std::string::npos)
        << Frame.Payload;
}

TEST(FetchHelper, StartedByHandSaysWhatItIs) {
    const std::string Command = std::string(KUR_FETCH_HELPER) + " </dev/null 2>/dev/null";
    const int Status = std::system(Command.c_str());
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 2) << Status;
}

// How a helper that misbehaves (tests/support/FakeFetchHelper.cpp) is reported.
struct MisbehaviourCase {
    const char* Mode;
    std::string Reported;  // the whole message, or its start when it ends in "..."
};

const std::string Fake = FAKE_FETCH_HELPER;
const MisbehaviourCase MisbehaviourCases[] = {
    {"die", "The fetch helper " + Fake +
                " ended without an answer (killed by signal 11, Segmentation fault)."},
    {"exit", "The fetch helper " + Fake + " ended without an answer (exit status 3)."},
    {"hang", "Read timed out."},
    {"garbage", "The fetch helper " + Fake + " sent an answer that is not one (a frame of ..."},
    {"too_much", "The fetch helper " + Fake + " sent an answer that is not one (a payload of " +
                     std::to_string(MaxFetchBodyBytes + 1) + " bytes, more than ..."},
    {"twice", "The fetch helper " + Fake + " sent more than its answer."},
};

class FetchMisbehaviour : public testing::TestWithParam<MisbehaviourCase> {};

TEST_P(FetchMisbehaviour, IsReportedInBoundAndTheHelperReaped) {
    const MisbehaviourCase& Case = GetParam();
    ::setenv("KUR_FAKE_FETCH", Case.Mode, 1);
    const int Before = CountOpenFileDescriptors();
    const auto Start = std::chrono::steady_clock::now();
    std::string Outcome;
    {
        TFetchClient Fetch(QuickTimeouts, FAKE_FETCH_HELPER);
        Outcome = FetchOutcomeOf(Fetch, "http://127.0.0.1:1/");
        EXPECT_FALSE(Fetch.HoldsConnection());
        EXPECT_FALSE(HasChildren());
    }
    const auto Took = std::chrono::steady_clock::now() - Start;
    ::unsetenv("KUR_FAKE_FETCH");
    const std::string& Expected = Case.Reported;
    if (Expected.ends_with("...")) {
        EXPECT_EQ(Outcome.substr(0, Expected.size() - 3), Expected.substr(0, Expected.size() - 3));
    } else {
        EXPECT_EQ(Outcome, Expected);
    }
    // The exchange's bound, the slack for the helper, and a hang guard.
    EXPECT_LT(Took, QuickTimeouts.Exchange + FetchAnswerSlack + FetchHelperEndWait + 2s);
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

INSTANTIATE_TEST_SUITE_P(Modes, FetchMisbehaviour, testing::ValuesIn(MisbehaviourCases),
                         [](const auto& Info) { return std::string(Info.param.Mode); });

TEST(FetchMisbehaviour, HangIsEndedAtTheBoundAndNotBefore) {
    ::setenv("KUR_FAKE_FETCH", "hang", 1);
    TFetchClient Fetch(QuickTimeouts, FAKE_FETCH_HELPER);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(KindedOutcomeOf(Fetch, "http://127.0.0.1:1/"),
              std::make_pair(std::string("Read timed out."), std::string("timeout")));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, QuickTimeouts.Exchange + FetchAnswerSlack);
    ::unsetenv("KUR_FAKE_FETCH");
}

// A helper holding its connection that does not end when told is killed, within its wait.
TEST(FetchMisbehaviour, HolderThatDoesNotEndIsKilledAtTheNextGet) {
    ::setenv("KUR_FAKE_FETCH", "stubborn", 1);
    TFetchClient Fetch(QuickTimeouts, FAKE_FETCH_HELPER);
    ASSERT_EQ(FetchOutcomeOf(Fetch, "http://127.0.0.1:1/"), "body: held");
    EXPECT_TRUE(Fetch.HoldsConnection());
    ::setenv("KUR_FAKE_FETCH", "echo", 1);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchOutcomeOf(Fetch, "http://127.0.0.1:1/"),
              "body: http://127.0.0.1:1/\ntext/html, */*\nMozilla/3.0 (compatible; Indy Library)\n"
              "300\n300\n1000");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, FetchHelperEndWait + 2s);
    EXPECT_FALSE(HasChildren());
    ::unsetenv("KUR_FAKE_FETCH");
}

// Reported by Get, also where Begin tried to start it: Begin throws nothing.
TEST(FetchMisbehaviour, MissingHelperIsReported) {
    for (const bool Begun : {false, true}) {
        TFetchClient Missing(QuickTimeouts, "/nonexistent/kur-fetch");
        TFetchClient Unknown(QuickTimeouts, "");
        if (Begun) {
            EXPECT_NO_THROW(Missing.Begin("http://127.0.0.1:1/"));
            EXPECT_NO_THROW(Unknown.Begin("http://127.0.0.1:1/"));
        }
        EXPECT_EQ(
            FetchOutcomeOf(Missing, "http://127.0.0.1:1/"),
            "Could not start the fetch helper /nonexistent/kur-fetch: No such file or directory.")
            << "begun: " << Begun;
        EXPECT_EQ(FetchOutcomeOf(Unknown, "http://127.0.0.1:1/"),
                  "Could not find the fetch helper kur-fetch beside the program.")
            << "begun: " << Begun;
        EXPECT_FALSE(HasChildren());
    }
}

TEST(FetchHelperPlace, IsBesideTheProgramOrInItsLibexecFolder) {
    const struct {
        const char* Program;
        const char* Beside;
        const char* Installed;
    } Rows[] = {
        {"/usr/bin/kur", "/usr/bin/kur-fetch", "/usr/bin/../libexec/kur/kur-fetch"},
        {"/usr/bin/kur (deleted)", "/usr/bin/kur-fetch", "/usr/bin/../libexec/kur/kur-fetch"},
        {"/home/ayşe/Kür klasörü/kur", "/home/ayşe/Kür klasörü/kur-fetch",
         "/home/ayşe/Kür klasörü/../libexec/kur/kur-fetch"},
        {"/kur", "/kur-fetch", "/../libexec/kur/kur-fetch"},
        {"kur", "", ""},
        {"", "", ""},
    };
    for (const auto& Row : Rows) {
        EXPECT_EQ(FetchHelperBeside(Row.Program), Row.Beside) << Row.Program;
        EXPECT_EQ(FetchHelperInstalled(Row.Program), Row.Installed) << Row.Program;
    }
}

// The build puts the helper beside the tests, where the program looks first.
TEST(FetchHelperPlace, BesideThisTestIsTheBuiltHelper) {
    const std::string Path = FetchHelperPath();
    ASSERT_FALSE(Path.empty());
    EXPECT_TRUE(std::filesystem::equivalent(Path, KUR_FETCH_HELPER)) << Path;
}

}  // namespace
