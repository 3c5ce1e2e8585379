// The client against hostile servers on 127.0.0.1: every answer that is slow, endless,
// malformed or cut off must end the Get within its bound, with a clear message, and leave
// no descriptor behind, over plain HTTP and the same answers inside TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <tuple>

#include "http/IdHTTP.h"
#include "support/ClientOutcome.h"
#include "support/HostileAnswers.h"
#include "support/ScriptedServer.h"
#include "support/TestTls.h"

namespace {

using namespace std::chrono_literals;
// Time past the exchange bound after which the Get counts as hung. A hang guard only:
// far above any bound the rows set, and not a measure of speed.
constexpr auto HangSlack = 10s;

using HostileParam = std::tuple<HostileCase, Transport>;

class HostileServer : public testing::TestWithParam<HostileParam> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

TEST_P(HostileServer, EndsInBoundWithAClearMessageAndLeaksNothing) {
    const auto& [Case, Over] = GetParam();
    const int Before = CountOpenFileDescriptors();
    std::string Outcome;
    bool EndedInBound = false;
    {
        TIdHTTP Client(Case.Timeouts);
        std::future<std::string> Result;
        {
            const PlainOrTlsServer Server(Over, Case.Script);
            Result = InBackground(OutcomeOf, Client, Server.Url());
            EndedInBound =
                Result.wait_for(Case.Timeouts.Exchange + HangSlack) == std::future_status::ready;
            // Stopping the server ends its connections, which frees a hung Get.
        }
        Outcome = Result.get();
    }
    EXPECT_TRUE(EndedInBound) << "the Get was still running long after its bound";
    EXPECT_EQ(Outcome, Case.Outcome);
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileServer,
                         testing::Combine(testing::ValuesIn(HostileAnswers()),
                                          testing::Values(Transport::Plain, Transport::Tls)),
                         [](const testing::TestParamInfo<HostileParam>& Info) {
                             return std::get<0>(Info.param).Name +
                                    (std::get<1>(Info.param) == Transport::Tls ? "_Tls" : "");
                         });

}  // namespace
