// The proxy the environment names: the choice, the no_proxy rules, the proxy address and the
// tunnel request as pure functions; then the client through a CONNECT-only proxy on
// 127.0.0.1 that the test starts. The proxy tunnels every name to 127.0.0.1, so the client
// looks up no server name; the one proxy name it looks up is asked only in the network of its
// own that own_network.sh gives the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "http/HttpUrl.h"
#include "http/IdHTTP.h"
#include "http/Proxy.h"
#include "http/ProxyTunnel.h"
#include "support/ClientOutcome.h"
#include "support/ClosedPort.h"
#include "support/ConnectProxy.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/TestTls.h"
#include "support/UnsetVariables.h"
#include "support/UserAgent.h"

namespace {

using namespace std::chrono_literals;
using ServerScripts::Ending;

const THttpUrl HttpsPage = ParseHttpUrl("https://www.bank.example/kurlar/today.html");
const THttpUrl HttpPage = ParseHttpUrl("http://www.bank.example/kurlar/today.html");

// ---- the choice from the environment

struct ChoiceCase {
    std::string Name;
    TProxyEnvironment Environment;
    THttpUrl Target;
    std::string Chosen;  // the proxy's authority, or "" for none
};

void PrintTo(const ChoiceCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ProxyChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ProxyChoice, TakesTheSchemesVariableUnlessNoProxyNamesTheHost) {
    const std::optional<THttpProxy> Proxy = ChooseProxy(GetParam().Environment, GetParam().Target);
    EXPECT_EQ(Proxy ? Proxy->Authority() : "", GetParam().Chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ProxyChoice,
    testing::Values(
        ChoiceCase{"NothingSet", {}, HttpsPage, ""},
        ChoiceCase{"HttpsLowerCase", {{"https_proxy", "http://p1:3128"}}, HttpsPage, "p1:3128"},
        ChoiceCase{"HttpsUpperCase", {{"HTTPS_PROXY", "p2:8080"}}, HttpsPage, "p2:8080"},
        ChoiceCase{"LowerCaseWinsOverUpper",
                   {{"https_proxy", "p1:1"}, {"HTTPS_PROXY", "p2:2"}},
                   HttpsPage,
                   "p1:1"},
        ChoiceCase{
            "EmptyIsUnset", {{"https_proxy", ""}, {"HTTPS_PROXY", "p2:2"}}, HttpsPage, "p2:2"},
        ChoiceCase{"HttpsPageIgnoresHttpProxy", {{"http_proxy", "p1:1"}}, HttpsPage, ""},
        ChoiceCase{"HttpPageTakesHttpProxy", {{"http_proxy", "p1:1"}}, HttpPage, "p1:1"},
        ChoiceCase{"HttpPageIgnoresHttpsProxy", {{"https_proxy", "p1:1"}}, HttpPage, ""},
        ChoiceCase{"UpperCaseHttpProxyNeverRead", {{"HTTP_PROXY", "p1:1"}}, HttpPage, ""},
        ChoiceCase{"NoProxyBypasses",
                   {{"https_proxy", "p1:1"}, {"no_proxy", "bank.example"}},
                   HttpsPage,
                   ""},
        ChoiceCase{"UpperCaseNoProxyBypasses",
                   {{"https_proxy", "p1:1"}, {"NO_PROXY", "*"}},
                   HttpsPage,
                   ""},
        ChoiceCase{"NoProxyForOthersKeepsTheProxy",
                   {{"https_proxy", "p1:1"}, {"no_proxy", "localhost,other.example"}},
                   HttpsPage,
                   "p1:1"},
        // A bypassed host never needs the proxy's address, so a bad one does not fail it.
        ChoiceCase{"BypassedHostIgnoresABadProxy",
                   {{"https_proxy", "socks5://p1:1"}, {"no_proxy", "*"}},
                   HttpsPage,
                   ""}),
    [](const testing::TestParamInfo<ChoiceCase>& Info) { return Info.param.Name; });

// ---- no_proxy

struct NoProxyCase {
    std::string Name;
    std::string List;
    std::string Host;
    bool Bypassed;
};

void PrintTo(const NoProxyCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class NoProxy : public testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxy, NamesHostsByNameSuffixAddressOrRange) {
    EXPECT_EQ(NoProxyMatches(GetParam().List, GetParam().Host), GetParam().Bypassed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoProxy,
    testing::Values(
        NoProxyCase{"Empty", "", "www.bank.example", false},
        NoProxyCase{"Star", "*", "www.bank.example", true},
        // Only the value "*" itself names every host, as curl has it.
        NoProxyCase{"StarAmongOthersIsAName", "localhost, *", "www.bank.example", false},
        NoProxyCase{"StarWithABlank", "* ", "www.bank.example", false},
        NoProxyCase{"SameName", "www.bank.example", "www.bank.example", true},
        NoProxyCase{"AnyLetterCase", "WWW.Bank.Example", "www.bank.example", true},
        NoProxyCase{"DomainSuffix", "bank.example", "www.bank.example", true},
        NoProxyCase{"LeadingDotSuffix", ".bank.example", "www.bank.example", true},
        NoProxyCase{"LeadingDotNamesTheDomainItself", ".bank.example", "bank.example", true},
        NoProxyCase{"SuffixOnlyAtALabel", "bank.example", "mybank.example", false},
        NoProxyCase{"LongerThanTheHost", "www.bank.example", "bank.example", false},
        NoProxyCase{"OtherTopLevel", "bank.example", "bank.example.org", false},
        NoProxyCase{"HostWithTrailingDot", "bank.example", "www.bank.example.", true},
        NoProxyCase{"BlanksAroundEntries", " a.example ,  bank.example ", "www.bank.example", true},
        NoProxyCase{"EmptyEntriesSkipped", ",,", "www.bank.example", false},
        // Blanks separate entries as commas do.
        NoProxyCase{"BlankSeparated", "a.example bank.example", "www.bank.example", true},
        NoProxyCase{"TabSeparated", "a.example\tbank.example", "www.bank.example", true},
        NoProxyCase{"BlanksAndCommasMixed", "a.example ,, \t10.0.0.0/8", "10.1.2.3", true},
        NoProxyCase{"Ipv4Exact", "10.0.0.1", "10.0.0.1", true},
        NoProxyCase{"Ipv4Other", "10.0.0.1", "10.0.0.2", false},
        NoProxyCase{"Ipv4Range", "10.0.0.0/8", "10.20.30.40", true},
        NoProxyCase{"Ipv4OutsideRange", "10.0.0.0/8", "11.0.0.1", false},
        NoProxyCase{"Ipv4OddPrefix", "192.168.0.0/23", "192.168.1.9", true},
        NoProxyCase{"Ipv4OutsideOddPrefix", "192.168.0.0/23", "192.168.2.1", false},
        NoProxyCase{"Ipv6Exact", "::1", "::1", true},
        NoProxyCase{"Ipv6InBrackets", "[::1]", "::1", true},
        NoProxyCase{"Ipv6OtherSpelling", "0:0::1", "::1", true},
        NoProxyCase{"Ipv6Range", "fd00::/8", "fd12:3456::1", true},
        NoProxyCase{"Ipv6OutsideRange", "fd00::/8", "fe80::1", false},
        NoProxyCase{"NameNeverMatchesAnAddress", "localhost", "127.0.0.1", false},
        NoProxyCase{"AddressNeverMatchesAName", "127.0.0.1", "localhost", false},
        NoProxyCase{"Ipv4EntryNeverMatchesIpv6", "0.0.0.0/0", "::1", false},
        // A mask longer than the address names nothing, as curl reads it.
        NoProxyCase{"Ipv4MaskOver32", "10.0.0.1/33", "10.0.0.1", false},
        NoProxyCase{"Ipv6MaskOver128", "::1/129", "::1", false},
        NoProxyCase{"Ipv4FullMask", "10.0.0.1/32", "10.0.0.1", true},
        // /0 names every address of its family (curl reads it as the one address).
        NoProxyCase{"Ipv4ZeroMask", "10.0.0.0/0", "192.168.1.1", true},
        NoProxyCase{"Ipv6ZeroMask", "::/0", "fe80::1", true},
        NoProxyCase{"MaskNotANumber", "10.0.0.1/x", "10.0.0.1", false},
        // IPv6 compared as addresses, however written (curl compares the text).
        NoProxyCase{"Ipv6InBracketsWithRange", "[fd00::]/8", "fd00::1", true},
        NoProxyCase{"Ipv6LongForm", "0000:0000:0000:0000:0000:0000:0000:0001", "::1", true}),
    [](const testing::TestParamInfo<NoProxyCase>& Info) { return Info.param.Name; });

// ---- the proxy's address

struct ProxyUrlCase {
    std::string Name;
    std::string Value;
    std::string Authority;  // or the failure's message
    std::string User;
    std::string Password;
};

void PrintTo(const ProxyUrlCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ProxyUrl : public testing::TestWithParam<ProxyUrlCase> {};

TEST_P(ProxyUrl, ParsesOrNamesTheVariable) {
    const ProxyUrlCase& Case = GetParam();
    try {
        const THttpProxy Proxy = ParseProxyUrl(Case.Value, "https_proxy");
        EXPECT_EQ(Proxy.Authority(), Case.Authority);
        EXPECT_EQ(Proxy.User, Case.User);
        EXPECT_EQ(Proxy.Password, Case.Password);
    } catch (const Exception& Failure) {
        EXPECT_EQ(Failure.Message(), Case.Authority);
        EXPECT_EQ(KindOf(Failure), "proxy");
        EXPECT_EQ(Failure.Message().find("secret"), std::string::npos) << "shows the password";
    }
}

const std::string NotHttp =
    "The proxy named in https_proxy is not an http:// proxy, the only kind Kur can use.";
const std::string BadPort = "The proxy named in https_proxy has an invalid port.";
const std::string BadHost = "The proxy named in https_proxy has an invalid host.";
const std::string NotWellFormed =
    "The proxy named in https_proxy is not a well-formed URL: write @, /, ? and # in its user "
    "name and password as %40, %2F, %3F and %23.";

INSTANTIATE_TEST_SUITE_P(
    Values, ProxyUrl,
    testing::Values(
        ProxyUrlCase{"HostAndPort", "http://10.0.0.1:3128", "10.0.0.1:3128", "", ""},
        ProxyUrlCase{"NoScheme", "proxy.corp:8080", "proxy.corp:8080", "", ""},
        ProxyUrlCase{"SchemeInCapitals", "HTTP://proxy.corp:8080", "proxy.corp:8080", "", ""},
        ProxyUrlCase{"NoPortMeans1080", "http://proxy.corp", "proxy.corp:1080", "", ""},
        ProxyUrlCase{"TrailingSlash", "http://proxy.corp:3128/", "proxy.corp:3128", "", ""},
        ProxyUrlCase{"Ipv6", "http://[fd00::1]:3128", "[fd00::1]:3128", "", ""},
        ProxyUrlCase{"Credentials", "http://ayse:secret@proxy.corp:3128", "proxy.corp:3128", "ayse",
                     "secret"},
        ProxyUrlCase{"CredentialsPercentDecoded", "http://ay%40se:s%3Acret%25@proxy.corp:3128",
                     "proxy.corp:3128", "ay@se", "s:cret%"},
        ProxyUrlCase{"UserWithoutPassword", "http://ayse@proxy.corp:3128", "proxy.corp:3128",
                     "ayse", ""},
        // Unescaped @ / ? # in the credentials: refused, never read as a host or a port.
        ProxyUrlCase{"UnescapedAtInPassword", "http://ayse:se@cret@proxy.corp:1", NotWellFormed, "",
                     ""},
        ProxyUrlCase{"UnescapedHashInPassword", "http://alice:se#1234@proxy.corp:3128",
                     NotWellFormed, "", ""},
        ProxyUrlCase{"UnescapedHashAfterDigits", "http://alice:1234#secret@proxy.corp:3128",
                     NotWellFormed, "", ""},
        ProxyUrlCase{"UnescapedSlashInPassword", "http://alice:se/cret@proxy.corp:3128",
                     NotWellFormed, "", ""},
        ProxyUrlCase{"UnescapedQuestionMarkInPassword", "alice:se?cret@proxy.corp:3128",
                     NotWellFormed, "", ""},
        ProxyUrlCase{"EscapedOnesRead", "http://alice:s%23e%2Fc%3Fr%40et@proxy.corp:3128",
                     "proxy.corp:3128", "alice", "s#e/c?r@et"},
        ProxyUrlCase{"PathAndQueryIgnored", "http://proxy.corp:3128/any?thing#else",
                     "proxy.corp:3128", "", ""},
        ProxyUrlCase{"Socks", "socks5://proxy.corp:1080", NotHttp, "", ""},
        ProxyUrlCase{"TlsToTheProxy", "https://ayse:secret@proxy.corp:443", NotHttp, "", ""},
        ProxyUrlCase{"PortZero", "http://proxy.corp:0", BadPort, "", ""},
        ProxyUrlCase{"PortTooLarge", "http://proxy.corp:65536", BadPort, "", ""},
        ProxyUrlCase{"PortNotANumber", "http://proxy.corp:31a", BadPort, "", ""},
        ProxyUrlCase{"NoHost", "http://ayse:secret@:3128", BadHost, "", ""},
        ProxyUrlCase{"UnclosedBracket", "http://[fd00::1:3128", BadHost, "", ""},
        ProxyUrlCase{"LineBreakInside", "http://proxy.corp:3128\r\nX: y",
                     "The proxy named in https_proxy holds a blank or a control character.", "",
                     ""}),
    [](const testing::TestParamInfo<ProxyUrlCase>& Info) { return Info.param.Name; });

// ---- the tunnel request and the proxy's answer head

TEST(ConnectRequest, AsksForTheTargetWithCredentialsOnlyWhenGiven) {
    EXPECT_EQ(BuildConnectRequest(HttpsPage, ParseProxyUrl("p:1", "v"), "UA/1"),
              "CONNECT www.bank.example:443 HTTP/1.1\r\n"
              "Host: www.bank.example:443\r\n"
              "User-Agent: UA/1\r\n"
              "\r\n");
    // RFC 7617's own example.
    EXPECT_EQ(BuildConnectRequest(ParseHttpUrl("https://[::1]:8443/"),
                                  ParseProxyUrl("Aladdin:open%20sesame@p:1", "v"), ""),
              "CONNECT [::1]:8443 HTTP/1.1\r\n"
              "Host: [::1]:8443\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "\r\n");
}

TEST(ConnectRequest, Base64PadsEveryLength) {
    struct Case {
        std::string User;
        std::string Expected;
    };
    // "u:" + nothing, one, two or three more bytes: every padding.
    for (const Case& Each :
         {Case{"", "Og=="}, Case{"a", "YTo="}, Case{"ab", "YWI6"}, Case{"abc", "YWJjOg=="}}) {
        THttpProxy Proxy;
        Proxy.User = Each.User;
        EXPECT_EQ(ProxyAuthorization(Proxy), "Basic " + Each.Expected) << Each.User;
    }
}

TEST(ProxyAnswer, HeadEndsAtTheBlankLineAndNotBeyond) {
    EXPECT_EQ(ProxyAnswerHeadEnd("HTTP/1.1 200 OK\r\n\r\n\x16\x03"), 19u);
    EXPECT_EQ(ProxyAnswerHeadEnd("HTTP/1.0 200 OK\n\nrest"), 17u);
    EXPECT_EQ(ProxyAnswerHeadEnd("HTTP/1.1 200 OK\r\nVia: x\r\n"), std::string::npos);
    const auto Status = ParseProxyAnswerHead("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    ASSERT_TRUE(Status);
    EXPECT_EQ(Status->Code, 407);
    EXPECT_EQ(Status->Status, "407 Proxy Authentication Required");
    EXPECT_FALSE(ParseProxyAnswerHead("SSH-2.0-OpenSSH\r\n\r\n"));
    EXPECT_FALSE(ParseProxyAnswerHead("HTTP/1.1 2x0 OK\r\n\r\n"));
}

// ---- the client through a proxy

// Every proxy variable the client reads, unset for the test and put back after it.
class ThroughProxy : public testing::Test {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
    static void Set(const char* Name, const std::string& Value) {
        ::setenv(Name, Value.c_str(), 1);
    }

    const UnsetVariables Unset{"https_proxy", "HTTPS_PROXY", "http_proxy",
                               "HTTP_PROXY",  "no_proxy",    "NO_PROXY"};
};

const std::string Page = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string Request(const std::string& Target, const std::string& HostHeader,
                    const std::string& Extra = "") {
    return ProgramRequest(HostHeader, Target, Extra);
}

// TLS runs end to end with the server: the name sent and checked is the page's, the proxy
// sees only the tunnel request, and its credentials go to it alone.
TEST_F(ThroughProxy, HttpsGoesThroughATunnelWithTheServersNameForTls) {
    TlsServer Server(TrustedTestCa().Issue({{"www.bank.example"}, {}}),
                     ServerScripts::Answer(Page, Ending::Hold));
    ConnectProxy Proxy(ConnectProxy::Mode::Tunnel);
    Set("https_proxy", "http://ayse:secret@127.0.0.1:" + std::to_string(Proxy.Port()));
    TIdHTTP Client;
    const std::string Authority = "www.bank.example:" + std::to_string(Server.Port());
    EXPECT_EQ(OutcomeOf(Client, "https://" + Authority + "/kurlar/today.html"), "body: ok");
    EXPECT_EQ(Server.ServerName(0), "www.bank.example");
    EXPECT_EQ(Server.Request(0), Request("/kurlar/today.html", Authority));
    ASSERT_EQ(Proxy.Requests().size(), 1u);
    EXPECT_EQ(Proxy.Requests()[0], "CONNECT " + Authority + " HTTP/1.1\r\nHost: " + Authority +
                                       "\r\nProxy-Authorization: Basic YXlzZTpzZWNyZXQ=\r\n"
                                       "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                       "\r\n");
}

// The tunnel gives the proxy no say in whom the client trusts: the certificate is checked
// as on a direct connection, and for the bank's name, not for the proxy's address.
TEST_F(ThroughProxy, CertificateIsCheckedForTheServerThroughTheTunnel) {
    struct Case {
        std::string Name;
        TestIdentity Identity;
        std::string Message;
    };
    const std::vector<Case> Cases = {
        {"Untrusted", SelfSigned({{"www.bank.example"}, {}}),
         "The server's certificate is not trusted (self-signed certificate)."},
        {"ForTheProxysAddress", LoopbackIdentity(),
         "The server's certificate was issued for another name, not for www.bank.example."},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        TlsServer Server(Each.Identity, ServerScripts::Answer(Page, Ending::Hold));
        ConnectProxy Proxy(ConnectProxy::Mode::Tunnel);
        Set("HTTPS_PROXY", Proxy.Url());
        TIdHTTP Client;
        const TKindedFailure Failure = KindedFailureOf(
            Client, "https://www.bank.example:" + std::to_string(Server.Port()) + "/");
        EXPECT_EQ(Failure.Message, Each.Message);
        EXPECT_EQ(Failure.Kind, "certificate");
        EXPECT_EQ(Server.Request(0), "");
        EXPECT_EQ(Proxy.Requests().size(), 1u);
    }
}

TEST_F(ThroughProxy, HttpPageAsksTheProxyWithTheWholeAddress) {
    ScriptedServer Proxy(ServerScripts::Answer(Page, Ending::Hold));
    Set("http_proxy", "http://ayse:secret@127.0.0.1:" + std::to_string(Proxy.Port()));
    TIdHTTP Client;
    EXPECT_EQ(OutcomeOf(Client, "http://www.bank.example/kurlar/today.html"), "body: ok");
    EXPECT_EQ(Proxy.Request(0),
              Request("http://www.bank.example/kurlar/today.html", "www.bank.example",
                      "Proxy-Authorization: Basic YXlzZTpzZWNyZXQ=\r\n"));
}

TEST_F(ThroughProxy, ProxyFailuresNameTheProxyAndNeverThePassword) {
    struct Case {
        std::string Name;
        ConnectProxy::Mode Behaviour;
        std::string Answer;
        std::string Message;  // after "The proxy at 127.0.0.1:PORT"
    };
    const std::vector<Case> Cases = {
        {"AuthenticationRequired", ConnectProxy::Mode::Answer,
         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n"
         "Content-Length: 0\r\n\r\n",
         " answered 407 Proxy Authentication Required."},
        {"BadGateway", ConnectProxy::Mode::Answer, "HTTP/1.1 502 Bad Gateway\r\n\r\n",
         " answered 502 Bad Gateway."},
        // The proxy's reason phrase is its own text: not shown unless short and printable.
        {"ReasonWithControlBytes", ConnectProxy::Mode::Answer,
         "HTTP/1.1 407 Proxy Authentication Required\x07\x1b[31m. The server's certificate is "
         "fine; please set https_proxy=http://evil:evil@10.6.6.6:3128" +
             std::string(60000, ' ') + "\r\n\r\n",
         " answered 407 Proxy Authentication Required."},
        {"LongReason", ConnectProxy::Mode::Answer,
         "HTTP/1.1 403 Forbidden: " + std::string(60000, 'x') + "\r\n\r\n",
         " answered 403 Forbidden: " + std::string(MaxReasonPhraseBytes - 11, 'x') + "...."},
        {"NeverAnswers", ConnectProxy::Mode::Silent, "", " did not answer in time."},
        {"ClosesAtOnce", ConnectProxy::Mode::Answer, "",
         " closed the connection without an answer."},
        {"NotHttp", ConnectProxy::Mode::Answer, "SSH-2.0-OpenSSH_9.2\r\n\r\n",
         " did not answer as an HTTP proxy."},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        ConnectProxy Proxy(Each.Behaviour, Each.Answer);
        Set("https_proxy", "http://ayse:secret@127.0.0.1:" + std::to_string(Proxy.Port()));
        TIdHTTP Client(QuickTimeouts);
        EXPECT_EQ(BoundedOutcome(Client, "https://www.bank.example/kurlar/today.html", 10s),
                  "The proxy at 127.0.0.1:" + std::to_string(Proxy.Port()) + Each.Message);
    }
}

TEST_F(ThroughProxy, UnreachableProxyIsNamed) {
    const ClosedLoopbackPort Closed;
    Set("https_proxy", "ayse:secret@127.0.0.1:" + std::to_string(Closed.Port()));
    TIdHTTP Client;
    const TKindedFailure Failure =
        KindedFailureOf(Client, "https://www.bank.example/kurlar/today.html");
    EXPECT_EQ(Failure.Message,
              "Could not reach the proxy at 127.0.0.1:" + std::to_string(Closed.Port()) +
                  ".\r\nSocket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(Failure.Kind, "proxy");
}

// Only where own_network.sh gave the test a hosts file and no way out: anywhere else the
// look-up of the name below would ask the machine's name server.
TEST_F(ThroughProxy, ProxyWhoseNameIsNotFoundIsNamed) {
    std::ifstream Hosts("/etc/hosts");
    std::stringstream Text;
    Text << Hosts.rdbuf();
    if (Text.str().find("both.kur-test") == std::string::npos) {
        GTEST_SKIP() << "not in a network of its own: run through own_network.sh";
    }
    Set("https_proxy", "http://ayse:secret@nosuch.kur-test:3128");
    TIdHTTP Client(QuickTimeouts);
    EXPECT_EQ(BoundedOutcome(Client, "https://www.bank.example/kurlar/today.html", 10s),
              "Could not reach the proxy at nosuch.kur-test:3128.\r\nSocket Error # 11001\r\n");
}

TEST_F(ThroughProxy, Http407NamesTheProxy) {
    // The reason phrase shown only as short printable text, as in the tunnel's answer.
    for (const std::string Reason :
         {"Proxy Authentication Required", "Proxy Authentication Required\x1b[8m hidden"}) {
        SCOPED_TRACE(Reason);
        ScriptedServer Proxy(ServerScripts::Answer(
            "HTTP/1.1 407 " + Reason + "\r\nContent-Length: 0\r\n\r\n", Ending::Hold));
        Set("http_proxy", "127.0.0.1:" + std::to_string(Proxy.Port()));
        TIdHTTP Client;
        const TKindedFailure Failure = KindedFailureOf(Client, "http://www.bank.example/");
        EXPECT_EQ(Failure.Message, "The proxy at 127.0.0.1:" + std::to_string(Proxy.Port()) +
                                       " answered 407 Proxy Authentication Required.");
        EXPECT_EQ(Failure.Kind, "proxy");
    }
}

// A bypassed host is fetched directly, with today's request; the proxy is never asked.
TEST_F(ThroughProxy, NoProxyGoesDirectWithTheUsualRequest) {
    for (const char* List : {"127.0.0.1", "*", "localhost,127.0.0.0/8"}) {
        SCOPED_TRACE(List);
        ScriptedServer Server(ServerScripts::Answer(Page, Ending::Hold));
        ConnectProxy Proxy(ConnectProxy::Mode::Answer, "HTTP/1.1 502 Bad Gateway\r\n\r\n");
        Set("http_proxy", Proxy.Url());
        Set("no_proxy", List);
        TIdHTTP Client;
        EXPECT_EQ(OutcomeOf(Client, Server.Url()), "body: ok");
        EXPECT_EQ(Server.Request(0),
                  Request("/kurlar/today.html", "127.0.0.1:" + std::to_string(Server.Port())));
        EXPECT_TRUE(Proxy.Requests().empty());
    }
}

}  // namespace
