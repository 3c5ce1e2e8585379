// The client over TLS against loopback TLS servers that the test starts, with CAs and
// certificates made at run time and trusted through OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR.
// Nothing here leaves the machine. The cases that reach the server as "localhost" need that
// name to resolve to 127.0.0.1, and are skipped where it does not.

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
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
    static void SetUpTestSuite() { TrustedTestCa(); }
};

std::string Request(const std::string& HostHeader) {
    return ProgramRequest(HostHeader);
}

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

// Before it reads the bundle, the client follows the certificates the server sent towards a
// CA of the folder. A server that sends many CAs of one name, each an issuer of every other,
// gives that search a path through every order of them: it must look at each once and end.
TEST_F(TlsTest, ManyCasOfOneNameEndTheSearchAtOnce) {
    std::vector<std::unique_ptr<TestCa>> Loop;
    for (int Index = 0; Index < 12; ++Index) {
        Loop.push_back(std::make_unique<TestCa>("Kur loop CA"));
    }
    TestIdentity Identity = Loop.front()->Issue({{"localhost"}, {"127.0.0.1"}});
    for (const auto& Each : Loop) {
        Identity.CertificatePem += Each->CertificatePem();
    }
    TlsServer Server(Identity,
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    TIdHTTP Client(QuickTimeouts);
    EXPECT_EQ(BoundedOutcome(Client, Server.Url(), HangGuard),
              "The server's certificate is not trusted (self-signed certificate in certificate "
              "chain).");
}

// Where the client finds the system's CAs: the hashed folder first, the bundle file only when
// the folder has no issuer for the server's certificate (or is missing). Each row makes its
// own folder and bundle, names them in SSL_CERT_DIR and SSL_CERT_FILE for its Get, and
// watches whether the bundle was opened.
struct TrustCase {
    std::string Name;
    std::vector<const TestCa*> InFolder = {};  // empty: no folder at all
    std::vector<const TestCa*> InBundle;
    std::string Outcome;
    bool BundleRead;
    // SSL_CERT_DIR set but empty, as OpenSSL's default paths take it: no folder.
    bool EmptyFolderVariable = false;
    // Issues the server's certificate when not the CA itself: an intermediate the server
    // sends with its certificate, as real servers do.
    const TestCa* Intermediate = nullptr;
    // In the folder under a name that is not their hash, as on systems whose folder has no
    // hash links: the folder's look-up never finds them.
    std::vector<const TestCa*> InFolderUnhashed = {};
    // The server's chain runs through a cross-sign: its certificate, an intermediate under
    // CrossSignedRoot(), and CrossSignedRoot()'s name and key signed by OlderRoot().
    bool CrossSigned = false;
};

void PrintTo(const TrustCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TestCa& ServerCa() {
    static const TestCa Ca("Kur lookup CA");
    return Ca;
}

// A root that is new, and an older one that has cross-signed it so that clients which trust
// only the older one reach its servers too (as a Let's Encrypt chain is built).
const TestCa& CrossSignedRoot() {
    static const TestCa Ca("Kur cross-signed root");
    return Ca;
}

const TestCa& OlderRoot() {
    static const TestCa Ca("Kur older root");
    return Ca;
}

// The server's certificate, the intermediate and the cross-sign, in the order servers send
// them.
TestIdentity CrossSignedIdentity() {
    static const std::unique_ptr<TestCa> Intermediate = CrossSignedRoot().IssueIntermediate(
        "Kur intermediate under the cross-signed root", {{}, {}, -2 * 86400, 30 * 86400});
    TestIdentity Identity = Intermediate->Issue({{"localhost"}, {"127.0.0.1"}});
    Identity.CertificatePem += OlderRoot().CrossSign(CrossSignedRoot());
    return Identity;
}

std::vector<TrustCase> TrustCases() {
    static const TestCa Other("Kur other CA");
    static const std::unique_ptr<TestCa> Intermediate =
        ServerCa().IssueIntermediate("Kur intermediate CA", {{}, {}, -2 * 86400, 30 * 86400});
    const std::string Trusted = "body: ok";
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
        // Whichever way the new root is trusted, it is found before the server's cross-sign
        // of it is taken as the intermediate's issuer.
        {.Name = "CrossSignedRootInTheFolder",
         .InFolder = {&CrossSignedRoot()},
         .InBundle = {&Other},
         .Outcome = Trusted,
         .BundleRead = false,
         .CrossSigned = true},
        {.Name = "CrossSignedRootInAFolderWithoutHashNames",
         .InBundle = {&CrossSignedRoot()},
         .Outcome = Trusted,
         .BundleRead = true,
         .InFolderUnhashed = {&CrossSignedRoot()},
         .CrossSigned = true},
        {.Name = "CrossSignedRootOnlyInTheBundle",
         .InBundle = {&CrossSignedRoot()},
         .Outcome = Trusted,
         .BundleRead = true,
         .CrossSigned = true},
        {.Name = "CrossSignedRootInTheBundleBesideAFolder",
         .InFolder = {&Other},
         .InBundle = {&CrossSignedRoot()},
         .Outcome = Trusted,
         .BundleRead = true,
         .CrossSigned = true},
        // Only the older root: the chain goes on through the cross-sign.
        {.Name = "CrossSignedOlderRootInTheFolder",
         .InFolder = {&OlderRoot()},
         .InBundle = {&Other},
         .Outcome = Trusted,
         .BundleRead = false,
         .CrossSigned = true},
        {.Name = "CrossSignedOlderRootOnlyInTheBundle",
         .InFolder = {&Other},
         .InBundle = {&OlderRoot()},
         .Outcome = Trusted,
         .BundleRead = true,
         .CrossSigned = true},
        {.Name = "CrossSignedInNeither",
         .InFolder = {&Other},
         .InBundle = {&Other},
         .Outcome = "The server's certificate is not trusted (unable to get local issuer "
                    "certificate).",
         .BundleRead = true,
         .CrossSigned = true},
    };
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* Name, const std::string& Value) : Name(Name) {
        if (const char* Old = std::getenv(Name)) {
            Saved = Old;
        }
        ::setenv(Name, Value.c_str(), 1);
    }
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

// A table's rows, each with a temporary folder of its own for its trust store.
template <typename Row>
class InTemporaryFolder : public testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
    void SetUp() override {
        char Template[] = "/tmp/kur-test-lookup-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Root = Template;
    }
    void TearDown() override { std::filesystem::remove_all(Root); }

    std::filesystem::path Root;
};

class CaLookup : public InTemporaryFolder<TrustCase> {};

TEST_P(CaLookup, FolderFirstBundleOnlyWhenTheFolderHasNoIssuer) {
    const TrustCase& Case = GetParam();
    const std::filesystem::path Folder = Root / "certs";
    const std::filesystem::path Bundle = Root / "bundle.pem";
    if (!Case.InFolder.empty() || !Case.InFolderUnhashed.empty()) {
        std::filesystem::create_directory(Folder);
    }
    for (const TestCa* Each : Case.InFolder) {
        std::ofstream(Folder / Each->HashedFileName()) << Each->CertificatePem();
    }
    for (std::size_t Index = 0; Index < Case.InFolderUnhashed.size(); ++Index) {
        std::ofstream(Folder / ("ca-" + std::to_string(Index) + ".pem"))
            << Case.InFolderUnhashed[Index]->CertificatePem();
    }
    std::ofstream Out(Bundle);
    for (const TestCa* Each : Case.InBundle) {
        Out << Each->CertificatePem();
    }
    Out.close();
    const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(Watch, 0);
    ASSERT_GE(::inotify_add_watch(Watch, Bundle.c_str(), IN_OPEN), 0);

    const TestCa& Issuer = Case.Intermediate != nullptr ? *Case.Intermediate : ServerCa();
    TlsServer Server(
        Case.CrossSigned ? CrossSignedIdentity() : Issuer.Issue({{"localhost"}, {"127.0.0.1"}}),
        ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    {
        const ScopedEnvironment Dir("SSL_CERT_DIR",
                                    Case.EmptyFolderVariable ? "" : Folder.string());
        const ScopedEnvironment File("SSL_CERT_FILE", Bundle.string());
        TIdHTTP Client(QuickTimeouts);
        EXPECT_EQ(BoundedOutcome(Client, Server.Url(), HangGuard), Case.Outcome);
    }
    char Events[4096];
    const bool Opened = ::read(Watch, Events, sizeof Events) > 0;
    ::close(Watch);
    EXPECT_EQ(Opened, Case.BundleRead);
}

INSTANTIATE_TEST_SUITE_P(Paths, CaLookup, testing::ValuesIn(TrustCases()),
                         [](const testing::TestParamInfo<TrustCase>& Info) {
                             return Info.param.Name;
                         });

// A file of the trust store that would block on open or on read (a pipe nobody writes to,
// or one held open without data) counts as missing: the Get ends within its bounds, with the
// outcome it has without that file.
struct BlockingCase {
    std::string Name;
    bool PipeInTheFolder;  // under the issuer's hashed name; else the bundle is the pipe
    bool HeldOpen;         // a writer holds the pipe open: opening it no longer waits
    std::string Outcome;
};

void PrintTo(const BlockingCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class BlockingTrustFile : public InTemporaryFolder<BlockingCase> {};

TEST_P(BlockingTrustFile, CountsAsMissing) {
    const BlockingCase& Case = GetParam();
    static const TestCa Other("Kur other CA");
    const std::filesystem::path Folder = Root / "certs";
    const std::filesystem::path Bundle = Root / "bundle.pem";
    std::filesystem::create_directory(Folder);
    const std::filesystem::path Pipe =
        Case.PipeInTheFolder ? Folder / ServerCa().HashedFileName() : Bundle;
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
    if (Case.PipeInTheFolder) {
        std::ofstream(Bundle) << ServerCa().CertificatePem();
    } else {
        std::ofstream(Folder / Other.HashedFileName()) << Other.CertificatePem();
    }
    const int Writer = Case.HeldOpen ? ::open(Pipe.c_str(), O_RDWR | O_NONBLOCK) : -1;
    ASSERT_EQ(Writer >= 0, Case.HeldOpen);

    TlsServer Server(ServerCa().Issue({{"localhost"}, {"127.0.0.1"}}),
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    const ScopedEnvironment Dir("SSL_CERT_DIR", Folder.string());
    const ScopedEnvironment File("SSL_CERT_FILE", Bundle.string());
    TIdHTTP Client(QuickTimeouts);
    auto Outcome = InBackground(OutcomeOf, Client, Server.Url());
    if (Outcome.wait_for(HangGuard) != std::future_status::ready) {
        ADD_FAILURE() << "the Get was still waiting on the pipe long after its bound";
    }
    // Frees a Get stuck on the pipe: a writer that comes and goes ends its open and its read.
    if (Writer >= 0) {
        ::close(Writer);
    }
    while (Outcome.wait_for(10ms) != std::future_status::ready) {
        ::close(::open(Pipe.c_str(), O_RDWR | O_NONBLOCK));
    }
    EXPECT_EQ(Outcome.get(), Case.Outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, BlockingTrustFile,
    testing::Values(
        BlockingCase{"InTheFolder", true, false, "body: ok"},
        BlockingCase{"InTheFolderHeldOpen", true, true, "body: ok"},
        BlockingCase{"AsTheBundle", false, false,
                     "The server's certificate is not trusted (unable to get local issuer "
                     "certificate)."},
        BlockingCase{"AsTheBundleHeldOpen", false, true,
                     "The server's certificate is not trusted (unable to get local issuer "
                     "certificate)."}),
    [](const testing::TestParamInfo<BlockingCase>& Info) { return Info.param.Name; });

// The ClientHello as a server sees it: its length, and whether it carries the padding
// extension (RFC 7685).
struct SeenClientHello {
    std::size_t Length = 0;  // of the handshake message, its own 4-byte header included
    bool Padded = false;
};

// Reads the first TLS record the client sends on the connection.
SeenClientHello ClientHelloOf(ScriptedConnection& Connection) {
    const auto Byte = [](const std::string& Bytes, std::size_t At) {
        return At < Bytes.size() ? static_cast<unsigned char>(Bytes[At]) : 0u;
    };
    const auto Pair = [&](const std::string& Bytes, std::size_t At) {
        return Byte(Bytes, At) << 8 | Byte(Bytes, At + 1);
    };
    const std::string Header = Connection.ReadBytes(5);
    const std::string Hello = Connection.ReadBytes(Pair(Header, 3));
    SeenClientHello Seen;
    if (Byte(Header, 0) != 0x16 || Byte(Hello, 0) != 1) {
        return Seen;  // not a handshake record starting with a ClientHello
    }
    Seen.Length = 4 + (Byte(Hello, 1) << 16 | Pair(Hello, 2));
    // Past the version and random: the session id, cipher suites and compression methods,
    // each with its length, then the extensions.
    std::size_t At = 4 + 2 + 32;
    At += 1 + Byte(Hello, At);
    At += 2 + Pair(Hello, At);
    At += 1 + Byte(Hello, At);
    const std::size_t End = std::min(Hello.size(), At + 2 + Pair(Hello, At));
    for (At += 2; At + 4 <= End; At += 4 + Pair(Hello, At + 2)) {
        Seen.Padded = Seen.Padded || Pair(Hello, At) == 0x0015;
    }
    return Seen;
}

// Some TLS front ends hang on a ClientHello of 256 to 511 bytes; the client's is padded past
// that range. A host name sent as SNI lengthens it, so both kinds of host are tried.
TEST_F(TlsTest, ClientHelloIsNeverBetween256And511Bytes) {
    for (const std::string Host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(Host);
        if (Unreachable(Host)) {
            continue;
        }
        std::mutex Mutex;
        SeenClientHello Seen;
        ScriptedServer Server([&](ScriptedConnection& Connection) {
            const SeenClientHello Read = ClientHelloOf(Connection);
            {
                std::lock_guard Lock(Mutex);
                Seen = Read;
            }
            Connection.Close();  // only once it is noted: the Get ends here
        });
        TIdHTTP Client(QuickTimeouts);
        BoundedOutcome(Client, HttpsUrl(Server.Port(), Host), HangGuard);
        std::lock_guard Lock(Mutex);
        ASSERT_GT(Seen.Length, 0u) << "no ClientHello seen";
        EXPECT_TRUE(Seen.Length < 256 || Seen.Length > 511)
            << Seen.Length << " bytes, padding extension " << (Seen.Padded ? "present" : "absent");
    }
}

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
    const TestCertificateFields Current{{}, {}, -2 * 86400, 30 * 86400};
    const TestCertificateFields Past{{}, {}, -30 * 86400, -86400};
    const TestCertificateFields Future{{}, {}, 86400, 30 * 86400};
    static const auto GoodIntermediate = Trusted.IssueIntermediate("Kur intermediate", Current);
    static const auto ExpiredIntermediate =
        Trusted.IssueIntermediate("Kur expired intermediate", Past);
    static const auto FutureIntermediate =
        Trusted.IssueIntermediate("Kur intermediate not valid yet", Future);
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

TEST_P(BadCertificate, FailsWithTheCauseAndSendsNoRequest) {
    const CertificateCase& Case = GetParam();
    if (Unreachable(Case.Host)) {
        GTEST_SKIP() << NoLocalhost;
    }
    TlsServer Server(Case.Identity,
                     ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold));
    TIdHTTP Client(QuickTimeouts);
    const TKindedFailure Failure = BoundedKindedFailure(Client, Server.Url(Case.Host), HangGuard);
    EXPECT_EQ(Failure.Message, Case.Message);
    EXPECT_EQ(Failure.Kind, "certificate");
    EXPECT_NE(Failure.Message.find("certificate"), std::string::npos);
    // The client did reach the server, and left before the handshake was done.
    ASSERT_EQ(Server.ConnectionCount(), 1u);
    EXPECT_FALSE(Server.Handshaken(0));
    EXPECT_EQ(Server.Request(0), "");
}

INSTANTIATE_TEST_SUITE_P(Certificates, BadCertificate, testing::ValuesIn(CertificateCases()),
                         [](const testing::TestParamInfo<CertificateCase>& Info) {
                             return Info.param.Name;
                         });

struct TransportCase {
    std::string Name;
    std::function<std::unique_ptr<TlsServer>()> TlsMaker;         // a TLS server, or
    std::function<std::unique_ptr<ScriptedServer>()> PlainMaker;  // a plain one on the TLS port
    std::string Outcome;
};

void PrintTo(const TransportCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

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
    const std::string Page = Ok + "Content-Length: 2\r\n\r\nok";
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
    EXPECT_TRUE(Server.WaitClosed(0, 5s));
}

TEST_F(TlsTest, DrippingServerCannotHoldTheExchange) {
    // Every byte (each in a record of its own) comes well within the silence bound, so only
    // the whole-exchange bound can end this.
    const THttpTimeouts Timeouts{10s, 10s, 1000ms};
    TlsServer Server(LoopbackIdentity(), [](ScriptedConnection& Connection) {
        Connection.ReadRequest();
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
        for (int Round = 0; Round < 3; ++Round) {
            for (std::size_t I = 0; I < Answers.size(); ++I) {
                OutcomeOf(Client, Good.Url());
            }
            OutcomeOf(Client, Untrusted.Url());
            OutcomeOf(Client, HttpsUrl(PlainOnTlsPort.Port()));
        }
        EXPECT_EQ(Good.ConnectionCount(), 3 * Answers.size());
    }
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

}  // namespace
