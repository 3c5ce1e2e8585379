// The racing of address families, run by own_network.sh in a network of its own where
// both.kur-test has ::1 first and 127.0.0.1 second. nftables drops the packets of one
// family, or both, to the test's port, as a network whose IPv6 goes nowhere does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "http/HttpLimits.h"
#include "http/IdHTTP.h"
#include "support/ClientOutcome.h"
#include "support/ClosedPort.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"

namespace {

using namespace std::chrono_literals;
using ServerScripts::Ending;

// Far above every bound the cases set.
constexpr auto HangGuard = 20s;

// A connect bound far above the stagger, so that only a race connects in time when the
// first family's packets are dropped.
constexpr THttpTimeouts RaceTimeouts{3000ms, 3000ms, 6000ms};

// Whether this runs where own_network.sh put it: no interface but loopback (so the rules
// below touch no real network) and its hosts file.
bool InOwnNetwork() {
    // Per network namespace, unlike /sys/class/net: two header lines, then one per interface.
    std::ifstream Devices("/proc/self/net/dev");
    std::string Line;
    int Index = 0;
    bool OnlyLoopback = static_cast<bool>(Devices);
    while (std::getline(Devices, Line)) {
        if (Index++ >= 2) {
            std::istringstream Words(Line);
            std::string Name;
            Words >> Name;
            OnlyLoopback = OnlyLoopback && Name == "lo:";
        }
    }
    std::ifstream Hosts("/etc/hosts");
    std::stringstream Text;
    Text << Hosts.rdbuf();
    return OnlyLoopback && Text.str().find("both.kur-test") != std::string::npos;
}

// Runs nft with Script on its input; true if it succeeded.
bool Nft(const std::string& Script) {
    FILE* Pipe = ::popen("nft -f - 2>&1", "w");
    if (Pipe == nullptr) {
        return false;
    }
    std::fputs(Script.c_str(), Pipe);
    return ::pclose(Pipe) == 0;
}

// The packets the rule of the test's table counted.
long CountedPackets() {
    FILE* Pipe = ::popen("nft list table inet kurrace 2>/dev/null", "r");
    std::string Listing;
    char Buffer[512];
    while (Pipe != nullptr && std::fgets(Buffer, sizeof Buffer, Pipe) != nullptr) {
        Listing += Buffer;
    }
    if (Pipe != nullptr) {
        ::pclose(Pipe);
    }
    const std::size_t At = Listing.find("packets ");
    return At == std::string::npos ? -1 : std::atol(Listing.c_str() + At + 8);
}

class Race : public testing::Test {
protected:
    void SetUp() override {
        if (!InOwnNetwork()) {
            GTEST_SKIP() << "not in a network of its own: run through own_network.sh";
        }
        if (std::system("command -v nft >/dev/null") != 0) {
            GTEST_SKIP() << "nft is missing: scripts/install-deps.sh test installs nftables";
        }
    }
    // Made (if need be) and deleted at once: gone whether or not the case made it.
    void TearDown() override {
        if (!IsSkipped()) {
            Nft("table inet kurrace\ndelete table inet kurrace\n");
        }
    }

    // Applies Rules (nft statements, each on a line) to packets arriving for Port.
    static void Filter(int Port, const std::string& Rules) {
        std::string Body;
        std::istringstream Lines(Rules);
        for (std::string Line; std::getline(Lines, Line);) {
            Body += "    " + Line + " tcp dport " + std::to_string(Port) + " " +
                    (Line.find("ip6") == 0 ? "counter " : "") + "drop\n";
        }
        ASSERT_TRUE(
            Nft("table inet kurrace {\n  chain input {\n    type filter hook input "
                "priority 0;\n" +
                Body + "  }\n}\n"))
            << "nft refused the rules";
    }
    static void CountIpv6(int Port) {
        ASSERT_TRUE(
            Nft("table inet kurrace {\n  chain input {\n    type filter hook input "
                "priority 0;\n    ip6 daddr ::1 tcp dport " +
                std::to_string(Port) + " counter\n  }\n}\n"));
    }
};

std::string Url(int Port) {
    return "http://both.kur-test:" + std::to_string(Port) + "/kurlar/today.html";
}

const std::string Page = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// One attempt per address in turn would spend the whole bound on ::1.
TEST_F(Race, DroppedIpv6LosesToIpv4) {
    ScriptedServer Server(ServerScripts::Answer(Page, Ending::Hold));
    Filter(Server.Port(), "ip6 daddr ::1");
    TIdHTTP Client(RaceTimeouts);
    EXPECT_EQ(BoundedOutcome(Client, Url(Server.Port()), HangGuard), "body: ok");
    EXPECT_GT(CountedPackets(), 0) << "::1 was never tried first";
}

TEST_F(Race, RefusedIpv6ThenIpv4Connects) {
    ScriptedServer Server(ServerScripts::Answer(Page, Ending::Hold));  // on 127.0.0.1 alone
    CountIpv6(Server.Port());
    TIdHTTP Client(RaceTimeouts);
    EXPECT_EQ(BoundedOutcome(Client, Url(Server.Port()), HangGuard), "body: ok");
    EXPECT_GT(CountedPackets(), 0) << "::1 was never tried";
}

struct FailureCase {
    std::string Name;
    std::string Rules;  // drops, one family a line
    std::string Message;
};

void PrintTo(const FailureCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class RaceFailure : public Race, public testing::WithParamInterface<FailureCase> {};

// Nothing listens on the port, on either address; the most telling failure is reported.
TEST_P(RaceFailure, ReportsTheMostTellingFailureWithinTheBound) {
    const ClosedLoopbackPort Closed;
    if (!GetParam().Rules.empty()) {
        Filter(Closed.Port(), GetParam().Rules);
    }
    TIdHTTP Client(QuickTimeouts);
    EXPECT_EQ(BoundedOutcome(Client, Url(Closed.Port()), HangGuard), GetParam().Message);
}

const std::string Refused = "Socket Error # 10061\r\nConnection refused.";
const std::string TimedOut = "Socket Error # 10060\r\nConnection timed out.";

INSTANTIATE_TEST_SUITE_P(
    Families, RaceFailure,
    testing::Values(FailureCase{"BothRefused", "", Refused},
                    FailureCase{"DroppedIpv6RefusedIpv4", "ip6 daddr ::1", Refused},
                    FailureCase{"RefusedIpv6DroppedIpv4", "ip daddr 127.0.0.1", Refused},
                    FailureCase{"BothTimeOut", "ip6 daddr ::1\nip daddr 127.0.0.1", TimedOut}),
    [](const testing::TestParamInfo<FailureCase>& Info) { return Info.param.Name; });

}  // namespace
