// The client over TLS against loopback TLS servers that the test starts, with CAs and
// certificates made at run time and trusted through OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR.
// Nothing here leaves the machine. The cases that reach the server as "localhost" need that
// name to resolve to 127.0.0.1, and are skipped where it does not.

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpLimits.h"
#include "http/IdHTTP.h"
#include "support/ClientOutcome.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/TestTls.h"
#include "support/UserAgent.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ServerScripts::Ending;
using Mode = TlsServer::Mode;

const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string Closed = "Connection Closed Gracefully.";
const std::string ReadTimedOut = "Read timed out.";

// A hang guard far above the short time-outs the tests of the bounds set.
constexpr auto HangGuard = 10s;

class TlsTest : public testing::Test {
protected:
    // Called for its effect alone: the trusted CA must exist before the suite's first client
    // connects. The fixtures with parameters repeat this, as they do not derive from TlsTest.
    static void SetUpTestSuite() { TrustedTestCa(); }
};

std::string Request(const std::string& HostHeader) {
    return "GET /kurlar/today.html HTTP/1.1\r\n"
           "Host: " +
           HostHeader +
           "\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: " +
           ProgramUserAgent +
           "\r\n"
           "\r\n";
}

// 21 bytes that handling as text would spoil: zeros, a line break and bytes that are not UTF-8.
// The s suffix keeps the zeros; a plain literal would stop after "<p>". The blank after \x80
// matters too, since a hex escape takes every hex digit that follows and would swallow "ABD".
const std::string Binary = "<p>\0\xFF\xFE\r\n\x80 ABD DOLARI\0"s;

// Why a case that reaches the server by the name localhost is skipped.
const char* const NoLocalhost =
    "the name localhost does not resolve to 127.0.0.1 here (no line for it in /etc/hosts?)";

bool Unreachable(const std::string& Host) {
    return Host == "localhost" && !LocalhostIsLoopback();
}

struct HostCase {
    std::string Name;
    std::string Host;
    std::string ServerName;  // SNI: names only, never an address
};

void PrintTo(const HostCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class GoodCertificate : public testing::TestWithParam<HostCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

TEST_P(GoodCertificate, GivesThePageAndTheServerSeesExactlyTheRequest) {
    const HostCase& Case = GetParam();
    if (Unreachable(Case.Host)) {
        GTEST_SKIP() << NoLocalhost;
    }
    TlsServer Server(LoopbackIdentity(),
                     ServerScripts::Answer(Ok + "Content-Length: " + std::to_string(Binary.size()) +
                                               "\r\n\r\n" + Binary,
                                           Ending::Hold));
    TIdHTTP Client;
    EXPECT_EQ(OutcomeOf(Client, Server.Url(Case.Host)), "body: " + Binary);
    EXPECT_EQ(Server.Request(0), Request(Case.Host + ":" + std::to_string(Server.Port())));
    EXPECT_EQ(Server.ServerName(0), Case.ServerName);
}

INSTANTIATE_TEST_SUITE_P(Hosts, GoodCertificate,
                         testing::Values(HostCase{"ByAddress", "127.0.0.1", ""},
                                         HostCase{"ByName", "localhost", "localhost"}),
                         [](const testing::TestParamInfo<HostCase>& Info) {
                             return Info.param.Name;
                         });

// The server sends the intermediate certificate with its own; the client trusts only the
// root above it.
TEST_F(TlsTest, ChainThroughAnIntermediateIsTrusted) {
    // The fields are names, addresses and the start and end of validity in seconds from now:
    // -86400 to 86400 runs from a day ago to a day ahead. The server's certificate below leaves
    // the times at their defaults.
    const auto Intermediate =
        TrustedTestCa().IssueIntermediate("Kur test intermediate CA", {{}, {}, -86400, 86400});
    TlsServer Server(Intermediate->Issue({{"localhost"}, {"127.0.0.1"}}),
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    TIdHTTP Client;
    EXPECT_EQ(OutcomeOf(Client, Server.Url("127.0.0.1")), "body: ok");
}

// The trust is OpenSSL's default paths: a CA found only in SSL_CERT_DIR counts as one named
// in SSL_CERT_FILE.
TEST_F(TlsTest, CaFoundThroughTheCertificateFolderIsTrusted) {
    TlsServer Server(FolderTrustedTestCa().Issue({{"localhost"}, {"127.0.0.1"}}),
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    TIdHTTP Client;
    EXPECT_EQ(OutcomeOf(Client, Server.Url("127.0.0.1")), "body: ok");
}

// Where the client finds the system's CAs: the hashed folder first, the bundle file only when
// the folder has no issuer for the server's certificate (or is missing). Each row makes its
// own folder and bundle, names them in SSL_CERT_DIR and SSL_CERT_FILE for its Get, and
// watches whether the bundle was opened.
struct TrustCase {
    std::string Name;
    // Pointers to CAs that must outlive the tests, because GoogleTest keeps a copy of the row and
    // not of the CA. ServerCa and TrustCases therefore hold theirs in static objects.
    std::vector<const TestCa*> InFolder;  // empty: no folder at all
    std::vector<const TestCa*> InBundle;
    std::string Outcome;
    // Whether the bundle may be opened at all. It catches what Outcome cannot: a client that
    // loaded the bundle every time would still get "body: ok".
    bool BundleRead;
    // SSL_CERT_DIR set but empty, as OpenSSL's default paths take it: no folder.
    bool EmptyFolderVariable = false;
    // Issues the server's certificate when not the CA itself: an intermediate the server
    // sends with its certificate, as real servers do.
    const TestCa* Intermediate = nullptr;
};

void PrintTo(const TrustCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Shared by the table, which puts it into folders and bundles, and by the test, which issues the
// server's certificate from it. Both need the very same object: a second CA of this name would
// have another key, and the signature would not verify.
const TestCa& ServerCa() {
    static const TestCa Ca("Kur lookup CA");
    return Ca;
}

std::vector<TrustCase> TrustCases() {
    static const TestCa Other("Kur other CA");
    static const std::unique_ptr<TestCa> Intermediate =
        ServerCa().IssueIntermediate("Kur intermediate CA", {{}, {}, -2 * 86400, 30 * 86400});
    const std::string Trusted = "body: ok";
    // Where BundleRead is false the bundle holds only Other, so a pass proves that the issuer came
    // from the folder. FolderWithoutTheIssuerFallsBackToTheBundle is the reverse: the folder has
    // only Other, the lookup there finds no issuer, and the bundle is opened and has it. InNeither
    // opens the bundle as well and only then fails. Trailing fields left out keep their defaults.
    return {
        {"OnlyInTheFolder", {&ServerCa()}, {&Other}, Trusted, false},
        {"OnlyInTheBundleWithoutAFolder", {}, {&ServerCa()}, Trusted, true},
        {"FolderWithoutTheIssuerFallsBackToTheBundle", {&Other}, {&ServerCa()}, Trusted, true},
        {"EmptyFolderVariable", {}, {&ServerCa()}, Trusted, true, true},
        // The intermediate is in no store: only the root is looked up.
        {"IntermediateSentRootInTheFolder",
         {&ServerCa()},
         {&Other},
         Trusted,
         false,
         false,
         Intermediate.get()},
        {"IntermediateSentRootOnlyInTheBundle",
         {&Other},
         {&ServerCa()},
         Trusted,
         true,
         false,
         Intermediate.get()},
        {"InNeither",
         {&Other},
         {&Other},
         "The server's certificate is not trusted (unable to get local issuer certificate).",
         true},
    };
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment {
public:
    // Copies the old value before setenv, which may overwrite or free the text that getenv points
    // to. Of Name only the pointer is kept, so the text has to outlive the object; the callers
    // pass literals.
    ScopedEnvironment(const char* Name, const std::string& Value) : Name(Name) {
        if (const char* Old = std::getenv(Name)) {
            Saved = Old;
        }
        ::setenv(Name, Value.c_str(), 1);
    }
    // An unset Saved means that there was no variable before, so it is removed again. Setting it
    // to an empty string would not be the same, as a variable that is set but empty is a state of
    // its own.
    ~ScopedEnvironment() {
        if (Saved) {
            ::setenv(Name, Saved->c_str(), 1);
        } else {
            ::unsetenv(Name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* Name;
    std::optional<std::string> Saved;
};

class CaLookup : public testing::TestWithParam<TrustCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
    // mkdtemp writes the name it chose over the X's, so Template is a local array and not a
    // pointer to a literal. Root is set only after success: if the assertion fails, the test body
    // is skipped but TearDown still runs, and then has an empty path to remove.
    void SetUp() override {
        char Template[] = "/tmp/kur-test-lookup-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Root = Template;
    }
    void TearDown() override { std::filesystem::remove_all(Root); }

    std::filesystem::path Root;
};

TEST_P(CaLookup, FolderFirstBundleOnlyWhenTheFolderHasNoIssuer) {
    const TrustCase& Case = GetParam();
    const std::filesystem::path Folder = Root / "certs";
    const std::filesystem::path Bundle = Root / "bundle.pem";
    // With no CA for it the folder is not created, so SSL_CERT_DIR then names a path that does not
    // exist, unless the row asks for an empty variable.
    if (!Case.InFolder.empty()) {
        std::filesystem::create_directory(Folder);
    }
    for (const TestCa* Each : Case.InFolder) {
        // OpenSSL finds a CA in a folder by a file name made from the hash of its subject; under
        // any other name it would not be found.
        std::ofstream(Folder / Each->HashedFileName()) << Each->CertificatePem();
    }
    std::ofstream Out(Bundle);
    for (const TestCa* Each : Case.InBundle) {
        Out << Each->CertificatePem();
    }
    // Flushes the bundle and ends the test's own use of it before the watch is set, so that an
    // open by the test is not counted. The file exists in every row, as the watch needs a path
    // that is there.
    Out.close();
    // IN_NONBLOCK lets the read further down return at once when nothing happened; a blocking one
    // would hang in just the rows that expect no open.
    const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(Watch, 0);
    ASSERT_GE(::inotify_add_watch(Watch, Bundle.c_str(), IN_OPEN), 0);

    // In a row with an intermediate, that CA signs the server's certificate, and the client gets
    // to ServerCa only through the intermediate certificate the server sends along.
    const TestCa& Issuer = Case.Intermediate != nullptr ? *Case.Intermediate : ServerCa();
    TlsServer Server(Issuer.Issue({{"localhost"}, {"127.0.0.1"}}),
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    {
        // Set before the client is made, and put back at the end of the block whatever the
        // outcome. The server is made outside, so its set-up does not run with the row's stores.
        const ScopedEnvironment Dir("SSL_CERT_DIR",
                                    Case.EmptyFolderVariable ? "" : Folder.string());
        const ScopedEnvironment File("SSL_CERT_FILE", Bundle.string());
        TIdHTTP Client(QuickTimeouts);
        EXPECT_EQ(BoundedOutcome(Client, Server.Url(), HangGuard), Case.Outcome);
    }
    char Events[4096];
    // The kernel has queued any open since the watch was set. A result above 0 means at least one;
    // with an empty queue read gives -1, which counts as not opened.
    const bool Opened = ::read(Watch, Events, sizeof Events) > 0;
    ::close(Watch);
    EXPECT_EQ(Opened, Case.BundleRead);
}

INSTANTIATE_TEST_SUITE_P(Paths, CaLookup, testing::ValuesIn(TrustCases()),
                         [](const testing::TestParamInfo<TrustCase>& Info) {
                             return Info.param.Name;
                         });

struct CertificateCase {
    std::string Name;
    TestIdentity Identity;
    std::string Host;
    std::string Message;
};

void PrintTo(const CertificateCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

std::vector<CertificateCase> CertificateCases() {
    const TestCa& Trusted = TrustedTestCa();
    static const TestCa Untrusted("Another CA");
    // An impostor with the trusted CA's name: found as the issuer, its signature fails.
    static const TestCa Impostor;
    const TestCertificateFields Loopback{{"localhost"}, {"127.0.0.1"}};
    // Validity in seconds from now: Current spans two days ago to thirty days ahead, Past ended a
    // day ago, Future starts in a day. A whole day of distance keeps a slow run from changing the
    // result.
    const TestCertificateFields Current{{}, {}, -2 * 86400, 30 * 86400};
    const TestCertificateFields Past{{}, {}, -30 * 86400, -86400};
    const TestCertificateFields Future{{}, {}, 86400, 30 * 86400};
    static const auto GoodIntermediate = Trusted.IssueIntermediate("Kur intermediate", Current);
    static const auto ExpiredIntermediate =
        Trusted.IssueIntermediate("Kur expired intermediate", Past);
    static const auto FutureIntermediate =
        Trusted.IssueIntermediate("Kur intermediate not valid yet", Future);
    // Each row has one thing wrong, so the message tells which check failed. For validity the
    // wording depends on the place in the chain: in IntermediateExpired the server's certificate
    // is itself in date and only its issuer ran out a day ago. A common name is not enough: for
    // localhost the message points to the missing alternative name, for an address it is the
    // ordinary mismatch.
    return {
        {"SelfSigned", SelfSigned(Loopback), "127.0.0.1",
         "The server's certificate is not trusted (self-signed certificate)."},
        {"IssuedByAnUntrustedCa", Untrusted.Issue(Loopback), "127.0.0.1",
         "The server's certificate is not trusted (unable to get local issuer certificate)."},
        {"IssuedByAnImpostorOfTheTrustedCa", Impostor.Issue(Loopback), "127.0.0.1",
         "The server's certificate is not trusted (certificate signature failure)."},
        {"IssuedForAnotherName", Trusted.Issue({{"www.tcmb.gov.tr"}, {}}), "localhost",
         "The server's certificate was issued for another name, not for localhost."},
        {"IssuedForAnotherAddress", Trusted.Issue({{"localhost"}, {"127.0.0.2"}}), "127.0.0.1",
         "The server's certificate was issued for another name, not for 127.0.0.1."},
        // An address written as a name is not an address: no IP entry, no match.
        {"AddressOnlyAsDnsName", Trusted.Issue({{"127.0.0.1"}, {}}), "127.0.0.1",
         "The server's certificate was issued for another name, not for 127.0.0.1."},
        {"Expired", Trusted.Issue({{"localhost"}, {"127.0.0.1"}, -2 * 86400, -86400}), "127.0.0.1",
         "The server's certificate has expired."},
        {"NotYetValid", Trusted.Issue({{"localhost"}, {"127.0.0.1"}, 86400, 2 * 86400}),
         "127.0.0.1", "The server's certificate is not valid yet."},
        // The name only in the subject's common name, with no subjectAltName at all.
        {"NameOnlyInTheCommonName", Trusted.Issue({{}, {}, -3600, 86400, "localhost"}), "localhost",
         "The server's certificate names localhost only in its subject's common name, not among "
         "its subject alternative names."},
        {"AddressOnlyInTheCommonName", Trusted.Issue({{}, {}, -3600, 86400, "127.0.0.1"}),
         "127.0.0.1", "The server's certificate was issued for another name, not for 127.0.0.1."},
        // Which certificate of the chain is out of its validity.
        {"ExpiredUnderAGoodIntermediate",
         GoodIntermediate->Issue({{"localhost"}, {"127.0.0.1"}, -2 * 86400, -86400}), "127.0.0.1",
         "The server's certificate has expired."},
        {"IntermediateExpired", ExpiredIntermediate->Issue(Loopback), "127.0.0.1",
         "An intermediate certificate of the server's chain has expired."},
        {"IntermediateNotYetValid", FutureIntermediate->Issue(Loopback), "127.0.0.1",
         "An intermediate certificate of the server's chain is not valid yet."},
        {"TrustedCaExpired", ExpiredTrustedTestCa().Issue(Loopback), "127.0.0.1",
         "The certificate authority's own certificate has expired."},
        {"TrustedCaNotYetValid", NotYetValidTrustedTestCa().Issue(Loopback), "127.0.0.1",
         "The certificate authority's own certificate is not valid yet."},
    };
}

class BadCertificate : public testing::TestWithParam<CertificateCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

// A refused certificate must stop the client inside the handshake, before the request has gone
// out. So the test looks at the client's message and at the server's record too.
TEST_P(BadCertificate, FailsWithTheCauseAndSendsNoRequest) {
    const CertificateCase& Case = GetParam();
    if (Unreachable(Case.Host)) {
        GTEST_SKIP() << NoLocalhost;
    }
    TlsServer Server(Case.Identity,
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    TIdHTTP Client(QuickTimeouts);
    const std::string Outcome = BoundedOutcome(Client, Server.Url(Case.Host), HangGuard);
    EXPECT_EQ(Outcome, Case.Message);
    EXPECT_NE(Outcome.find("certificate"), std::string::npos);
    // The client did reach the server, and left before the handshake was done.
    ASSERT_EQ(Server.ConnectionCount(), 1u);
    // Asked only after the count is asserted, as index 0 needs a connection. The count of one also
    // means that the client did not try again.
    EXPECT_FALSE(Server.Handshaken(0));
    EXPECT_EQ(Server.Request(0), "");
}

INSTANTIATE_TEST_SUITE_P(Certificates, BadCertificate, testing::ValuesIn(CertificateCases()),
                         [](const testing::TestParamInfo<CertificateCase>& Info) {
                             return Info.param.Name;
                         });

struct TransportCase {
    std::string Name;
    // A row sets exactly one of the two makers and gives nullptr for the other. They are functions
    // and not servers because the table is built when the tests are registered, while the server
    // has to start inside the stretch over which the test compares descriptors.
    std::function<std::unique_ptr<TlsServer>()> TlsMaker;         // a TLS server, or
    std::function<std::unique_ptr<ScriptedServer>()> PlainMaker;  // a plain one on the TLS port
    std::string Outcome;
};

void PrintTo(const TransportCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The maker captures by value: Script and Behaviour are parameters of this function and are gone
// by the time the test calls it.
std::function<std::unique_ptr<TlsServer>()> Tls(ScriptedServer::Script Script,
                                                Mode Behaviour = Mode::Relay) {
    return [=] { return std::make_unique<TlsServer>(LoopbackIdentity(), Script, Behaviour); };
}

std::function<std::unique_ptr<ScriptedServer>()> Plain(ScriptedServer::Script Script) {
    return [=] { return std::make_unique<ScriptedServer>(Script); };
}

// Sends Bytes at once, before any request could be read, then closes.
ScriptedServer::Script Blurting(std::string Bytes) {
    return [Bytes](ScriptedConnection& Connection) {
        Connection.Send(Bytes);
        Connection.Close();
    };
}

std::vector<TransportCase> TransportCases() {
    // In the rows whose handshake must fail this page is ready to be served, so a client that got
    // through after all would return "body: ok" and fail the row.
    const std::string Page = Ok + "Content-Length: 2\r\n\r\nok";
    // BodyToCloseNotify and BodyToCloseWithoutNotify send the same bytes without a length and
    // differ only in how TLS ends: with close_notify the body counts as complete, without it the
    // Get fails. ClosedInContentLengthBody delivers 4 of 10 announced bytes, which is a cut
    // however TLS ends. The rows that fall silent, from the start, in half a flight or in half a
    // record, must all end by the read time-out.
    return {
        // Framings inside TLS.
        {"Chunked",
         Tls(ServerScripts::Answer(
             Ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n",
             Ending::Hold)),
         nullptr, "body: hello!"},
        {"BodyToCloseNotify", Tls(ServerScripts::Answer(Ok + "\r\nto the end", Ending::Close)),
         nullptr, "body: to the end"},
        // Without close_notify, anyone on the path could have cut the body short.
        {"BodyToCloseWithoutNotify",
         Tls(ServerScripts::Answer(Ok + "\r\nto the end", Ending::Close), Mode::CloseWithoutNotify),
         nullptr, Closed},
        {"ClosedInContentLengthBody",
         Tls(ServerScripts::Answer(Ok + "Content-Length: 10\r\n\r\nhalf", Ending::Close)), nullptr,
         Closed},
        {"ResetInBody",
         Tls(ServerScripts::Answer(Ok + "Content-Length: 10\r\n\r\nhalf", Ending::Reset)), nullptr,
         "Socket Error # 10054\r\nConnection reset by peer."},
        {"NotFoundInsideTls",
         Tls(ServerScripts::Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
                                   Ending::Hold)),
         nullptr, "404 Not Found"},
        // The handshake itself.
        {"ServerOffersOnlyTls11", Tls(ServerScripts::Answer(Page, Ending::Hold), Mode::OnlyTls11),
         nullptr, "TLS handshake failed: tlsv1 alert protocol version."},
        {"HandshakeNeverAnswered", nullptr, Plain(ServerScripts::Deaf()), ReadTimedOut},
        {"HalfTheServersFlightThenSilence",
         Tls(ServerScripts::Answer(Page, Ending::Hold), Mode::HalfFlightThenStall), nullptr,
         ReadTimedOut},
        {"HalfARecordThenSilence",
         Tls(ServerScripts::Answer(Page, Ending::Hold), Mode::HalfRecordThenStall), nullptr,
         ReadTimedOut},
        {"ClosedBeforeTheHandshake", nullptr, Plain(Blurting("")), Closed},
        {"ResetBeforeTheHandshake", nullptr,
         Plain([](ScriptedConnection& Connection) { Connection.Reset(); }),
         "Socket Error # 10054\r\nConnection reset by peer."},
        {"PlainHttpServerOnTheTlsPort", nullptr,
         Plain(Blurting("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")),
         "The server answered in plain HTTP, not in TLS."},
        {"GarbageInsteadOfTls", nullptr, Plain(Blurting("\x01\x02\x03\x04\x05garbage")),
         "TLS handshake failed: wrong version number."},
    };
}

class OverTls : public testing::TestWithParam<TransportCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

TEST_P(OverTls, EndsWithTheExpectedOutcomeInBoundAndLeaksNothing) {
    const TransportCase& Case = GetParam();
    // Taken before the row's server starts. The block below destroys client and server, so their
    // descriptors should be closed again at the second count, and a difference is a leak.
    const int Before = CountOpenFileDescriptors();
    {
        std::unique_ptr<TlsServer> Secure = Case.TlsMaker ? Case.TlsMaker() : nullptr;
        std::unique_ptr<ScriptedServer> Plain = Case.PlainMaker ? Case.PlainMaker() : nullptr;
        const std::string Url = Secure ? Secure->Url() : HttpsUrl(Plain->Port());
        TIdHTTP Client(QuickTimeouts);
        EXPECT_EQ(BoundedOutcome(Client, Url, HangGuard), Case.Outcome);
    }
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

INSTANTIATE_TEST_SUITE_P(Servers, OverTls, testing::ValuesIn(TransportCases()),
                         [](const testing::TestParamInfo<TransportCase>& Info) {
                             return Info.param.Name;
                         });

// The client does not reuse a connection for a second Get, yet leaves the old one open until then.
// The server's record shows both: connection 0 is still open after the first answer, and closed by
// the time connection 1 is accepted.
TEST_F(TlsTest, ConnectionKeptOpenIsClosedBeforeTheNextOneOpens) {
    TlsServer Server(LoopbackIdentity(),
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    TIdHTTP Client;
    EXPECT_EQ(OutcomeOf(Client, Server.Url()), "body: ok");
    EXPECT_FALSE(Server.WaitClosed(0, 300ms)) << "closed although the answer let it stay open";
    EXPECT_EQ(OutcomeOf(Client, Server.Url()), "body: ok");
    ASSERT_EQ(Server.ConnectionCount(), 2u);
    EXPECT_TRUE(Server.PriorConnectionsClosedAtAccept(1));
    EXPECT_EQ(Server.Request(1), Request("127.0.0.1:" + std::to_string(Server.Port())));
}

TEST_F(TlsTest, ConnectionCloseClosesAtOnce) {
    TlsServer Server(LoopbackIdentity(),
                     ServerScripts::Answer(Ok + "Connection: close\r\nContent-Length: 2\r\n\r\nok",
                                           Ending::Hold));
    TIdHTTP Client;
    EXPECT_EQ(OutcomeOf(Client, Server.Url()), "body: ok");
    // The server would hold the connection, and Client is still alive during the wait, so a close
    // seen here is the client's response to the header and not its destructor's work.
    EXPECT_TRUE(Server.WaitClosed(0, 5s));
}

TEST_F(TlsTest, DrippingServerCannotHoldTheExchange) {
    // Every byte (each in a record of its own) comes well within the silence bound, so only
    // the whole-exchange bound can end this.
    const THttpTimeouts Timeouts{10s, 10s, 1000ms};
    TlsServer Server(LoopbackIdentity(), [](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        // At 20 ms a byte the full body would take 2000 s. In the 1000 ms allowed about 50 bytes
        // arrive, little more than the 43 of the status line and headers.
        Connection.SendSlowly(Ok + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'x'),
                              20ms);
    });
    TIdHTTP Client(Timeouts);
    EXPECT_EQ(BoundedOutcome(Client, Server.Url(), HangGuard), ReadTimedOut);
}

TEST_F(TlsTest, LeaksNoDescriptorOverFailingAndSucceedingGets) {
    const int Before = CountOpenFileDescriptors();
    {
        const auto& Answers = ServerScripts::MixedOutcomes();
        const auto Script = ServerScripts::InTurn(Answers);
        TlsServer Good(LoopbackIdentity(), Script);
        TlsServer Untrusted(SelfSigned({{}, {"127.0.0.1"}}), Script);
        ScriptedServer PlainOnTlsPort(ServerScripts::Deaf());
        TIdHTTP Client(QuickTimeouts);
        // Three rounds over all the servers with one client, so that what a failed Get leaves
        // behind meets the next one. The outcomes are dropped, as this test is about descriptors.
        for (int Round = 0; Round < 3; ++Round) {
            for (std::size_t I = 0; I < Answers.size(); ++I) {
                OutcomeOf(Client, Good.Url());
            }
            OutcomeOf(Client, Untrusted.Url());
            OutcomeOf(Client, HttpsUrl(PlainOnTlsPort.Port()));
        }
        // One connection for every Get to this server, whatever its outcome, so none of them
        // failed before reaching it and none was tried twice.
        EXPECT_EQ(Good.ConnectionCount(), 3 * Answers.size());
    }
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

}  // namespace
