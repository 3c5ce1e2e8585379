// The client over TLS against peers beyond the TLS suite's own: on GnuTLS, TLS 1.2 front ends
// without the secure-renegotiation extension and servers that ask the client to renegotiate;
// on either library, servers that keep the client busy with records that carry no page at
// all. All on 127.0.0.1, with the certificates of the TLS suite.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpLimits.h"
#include "http/IdHTTP.h"
#include "support/ClientOutcome.h"
#include "support/GnuTlsServer.h"
#include "support/ServerScripts.h"
#include "support/TestTls.h"
#include "support/UserAgent.h"

namespace {

using namespace std::chrono_literals;
using Ask = GnuTlsServer::Renegotiation;

const std::string Page = "<pre>\r\nABD DOLARI 34.567800 34.678900\r\n";
const std::string Answer =
    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Page.size()) + "\r\n\r\n" + Page;

// A hang guard far above the short time-outs; not a measure of speed.
constexpr auto HangGuard = 10s;

std::string Request(int Port) {
    return ProgramRequest("127.0.0.1:" + std::to_string(Port));
}

class RenegotiationTest : public testing::Test {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

struct PeerCase {
    std::string Name;
    const char* Priority;
    std::string Version;
    std::optional<bool> SafeRenegotiation;  // what the server negotiated, where it means anything
};

void PrintTo(const PeerCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const PeerCase Peers[] = {
    {"Tls12WithoutSecureRenegotiation", LegacyPriority, "TLS1.2", false},
    {"Tls12WithSecureRenegotiation", SafeTls12Priority, "TLS1.2", true},
    {"Tls13", DefaultPriority, "TLS1.3", std::nullopt},
};

class Peer : public testing::TestWithParam<PeerCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

TEST_P(Peer, GivesThePageToExactlyTheRequest) {
    const PeerCase& Case = GetParam();
    GnuTlsServer Server(LoopbackIdentity(), Case.Priority, Answer);
    TIdHTTP Client(QuickTimeouts);
    EXPECT_EQ(BoundedOutcome(Client, Server.Url(), HangGuard), "body: " + Page);
    const auto Seen = Server.Connections();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Version, Case.Version);
    if (Case.SafeRenegotiation) {
        EXPECT_EQ(Seen[0].SafeRenegotiation, *Case.SafeRenegotiation);
    }
    EXPECT_EQ(Seen[0].Request, Request(Server.Port()));
}

INSTANTIATE_TEST_SUITE_P(Servers, Peer, testing::ValuesIn(Peers),
                         [](const auto& Info) { return Info.param.Name; });

// The front end's missing extension lets no bad certificate through.
struct LegacyCertificateCase {
    std::string Name;
    std::function<TestIdentity()> Identity;
    std::string Message;
};

void PrintTo(const LegacyCertificateCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

TestIdentity SelfSignedLocalhost() {
    return SelfSigned({{"localhost"}, {"127.0.0.1"}});
}
TestIdentity ExpiredLocalhost() {
    return TrustedTestCa().Issue({{"localhost"}, {"127.0.0.1"}, -2 * 86400, -86400});
}
TestIdentity IssuedToAnotherAddress() {
    return TrustedTestCa().Issue({{"localhost"}, {"127.0.0.2"}});
}

const LegacyCertificateCase LegacyCertificates[] = {
    {"SelfSigned", SelfSignedLocalhost,
     "The server's certificate is not trusted (self-signed certificate)."},
    {"Expired", ExpiredLocalhost, "The server's certificate has expired."},
    {"IssuedForAnotherAddress", IssuedToAnotherAddress,
     "The server's certificate was issued for another name, not for 127.0.0.1."},
};

class LegacyBadCertificate : public testing::TestWithParam<LegacyCertificateCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

TEST_P(LegacyBadCertificate, IsRefusedWithTheCertificatesMessage) {
    const LegacyCertificateCase& Case = GetParam();
    GnuTlsServer Server(Case.Identity(), LegacyPriority, Answer);
    TIdHTTP Client(QuickTimeouts);
    EXPECT_EQ(BoundedOutcome(Client, Server.Url(), HangGuard), Case.Message);
    const auto Seen = Server.Connections();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_FALSE(Seen[0].Handshaken);
    EXPECT_EQ(Seen[0].Request, "");
}

INSTANTIATE_TEST_SUITE_P(Certificates, LegacyBadCertificate, testing::ValuesIn(LegacyCertificates),
                         [](const auto& Info) { return Info.param.Name; });

// A server's request to renegotiate is declined, with or without the extension, and the
// exchange goes on as the server does.
TEST_F(RenegotiationTest, RequestFromTheServerIsDeclinedAndThePageStillArrives) {
    for (const char* Priority : {LegacyPriority, SafeTls12Priority}) {
        SCOPED_TRACE(Priority);
        GnuTlsServer Server(LoopbackIdentity(), Priority, Answer, Ask::AskAfterRequest);
        TIdHTTP Client(QuickTimeouts);
        EXPECT_EQ(BoundedOutcome(Client, Server.Url(), HangGuard), "body: " + Page);
        const auto Seen = Server.Connections();
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_TRUE(Seen[0].Declined);
        EXPECT_FALSE(Seen[0].Renegotiated);
    }
}

// Servers that keep the socket readable with records that carry no page: every one ends in
// the exchange's bound, as silence would.
struct BusyCase {
    std::string Name;
    std::function<std::shared_ptr<void>(std::string& Url)> Start;
};

void PrintTo(const BusyCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

std::function<std::shared_ptr<void>(std::string&)> AskingWithoutEnd(const char* Priority) {
    return [Priority](std::string& Url) {
        auto Server = std::make_shared<GnuTlsServer>(LoopbackIdentity(), Priority, Answer,
                                                     Ask::AskWithoutEnd);
        Url = Server->Url();
        return Server;
    };
}

const BusyCase BusyServers[] = {
    {"KeyUpdatesWithoutEnd",
     [](std::string& Url) {
         auto Server = std::make_shared<TlsServer>(
             LoopbackIdentity(), ServerScripts::Answer(Answer, ServerScripts::Ending::Hold),
             TlsServer::Mode::KeyUpdateFlood);
         Url = Server->Url();
         return Server;
     }},
    // In TLS 1.3 the server's request is a key update the client must answer.
    {"KeyUpdateRequestsWithoutEnd", AskingWithoutEnd(DefaultPriority)},
    {"RenegotiationRequestsWithoutEnd", AskingWithoutEnd(LegacyPriority)},
};

class BusyServer : public testing::TestWithParam<BusyCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

TEST_P(BusyServer, CannotHoldTheExchangePastItsBound) {
    // Only the whole exchange's bound can end this: the server is never silent.
    const THttpTimeouts Timeouts{10s, 10s, 1000ms};
    std::string Url;
    const std::shared_ptr<void> Server = GetParam().Start(Url);
    TIdHTTP Client(Timeouts);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(BoundedOutcome(Client, Url, HangGuard), "Read timed out.");
    EXPECT_LT(std::chrono::steady_clock::now() - Start, Timeouts.Exchange + 2s);
}

INSTANTIATE_TEST_SUITE_P(Servers, BusyServer, testing::ValuesIn(BusyServers),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
