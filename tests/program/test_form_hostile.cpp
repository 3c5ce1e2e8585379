// The whole form against hostile servers on 127.0.0.1, plain and TLS: a refresh that meets
// one ends within its bound, the error report shows a clear message, and the four fields
// keep the rates of the last good page.

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/Application.h"
#include "core/ErrorReport.h"
#include "fetch/FetchClient.h"
#include "support/ClientOutcome.h"
#include "support/HostileAnswers.h"
#include "support/ReportWatcher.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/TestRatesUrl.h"
#include "support/TestTls.h"

namespace {

using namespace std::chrono_literals;
using ServerScripts::Ending;

const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string Page =
    "<pre>\r\nABD DOLARI 34.567800 34.678900\r\nEURO       37.123400 37.234500\r\n";
const std::vector<std::string> ShownRates = {"34.567800", "34.678900", "37.123400", "37.234500"};

// Hang guard past the exchange bound; not a measure of speed.
constexpr auto HangSlack = 10s;

class FormFixture {
protected:
    ~FormFixture() { delete Form; }

    std::vector<std::string> Captions() const {
        return {Form->Label1->Caption(), Form->Label2->Caption(), Form->Label3->Caption(),
                Form->Label4->Caption()};
    }

    // Builds the form on a good page served over GoodOver, then refreshes against the
    // server that StartHostile starts and points the form at, and checks the outcome.
    void CheckReported(Transport GoodOver, const THttpTimeouts& Timeouts, const QString& Shown,
                       const std::function<std::shared_ptr<void>()>& StartHostile) {
        {
            const auto GoodScript = ServerScripts::Answer(
                Ok + "Content-Length: " + std::to_string(Page.size()) + "\r\n\r\n" + Page,
                Ending::Close);
            const PlainOrTlsServer Good(GoodOver, GoodScript);
            TestRatesUrl = Good.Url();
            Application->CreateForm(Form);
        }
        ASSERT_TRUE(Watcher.Seen().empty());
        ASSERT_EQ(Captions(), ShownRates);
        Form->Timer1->SetEnabled(false);
        Form->IdHTTP1 = std::make_unique<TFetchClient>(Timeouts);

        const int Before = CountOpenFileDescriptors();
        {
            const std::shared_ptr<void> Hostile = StartHostile();
            const auto Start = std::chrono::steady_clock::now();
            Form->Button1->Click();
            EXPECT_LT(std::chrono::steady_clock::now() - Start, Timeouts.Exchange + HangSlack);
        }
        ASSERT_EQ(Watcher.Seen().size(), 1u);
        EXPECT_EQ(Watcher.Seen()[0].Text, Shown);
        EXPECT_EQ(Captions(), ShownRates);
        EXPECT_EQ(CountOpenFileDescriptors(), Before);
    }

    ReportWatcher Watcher;
    TForm1* Form = nullptr;
};

class FormHostileTest : public FormFixture, public testing::TestWithParam<HostileCase> {};

// The report shows the message the client's Get failed with.
TEST_P(FormHostileTest, IsReportedInBoundAndTheFieldsKeepTheirRates) {
    const HostileCase& Case = GetParam();
    CheckReported(Transport::Plain, Case.Timeouts, QString::fromStdString(ReportText(Case.Outcome)),
                  [&Case]() -> std::shared_ptr<void> {
                      auto Hostile = std::make_shared<ScriptedServer>(Case.Script);
                      TestRatesUrl = Hostile->Url();
                      return Hostile;
                  });
}

// Rows of the client's hostile table, one of each kind of ending.
std::vector<HostileCase> Cases() {
    std::vector<HostileCase> Rows;
    for (const char* Name :
         {"AcceptsAndNeverAnswers", "EndlessBody", "EndlessHeaders", "TextGarbageStatusLine",
          "ConflictingContentLength", "ResetInBodyToClose", "ClosedRightAfterTheStatusLine",
          "PageInAContentCodingNotAskedFor"}) {
        Rows.push_back(HostileAnswer(Name));
    }
    return Rows;
}

INSTANTIATE_TEST_SUITE_P(Answers, FormHostileTest, testing::ValuesIn(Cases()),
                         [](const auto& Info) { return Info.param.Name; });

// After a good page over TLS, a server whose certificate fails, or that stalls inside TLS.
struct FormTlsCase {
    std::string Name;
    std::function<TestIdentity()> Identity;
    TlsServer::Mode Behaviour;
    QString Shown;
};

void PrintTo(const FormTlsCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FormTlsTest : public FormFixture, public testing::TestWithParam<FormTlsCase> {
protected:
    static void SetUpTestSuite() { TrustedTestCa(); }
};

TEST_P(FormTlsTest, IsReportedInBoundAndTheFieldsKeepTheirRates) {
    const FormTlsCase& Case = GetParam();
    CheckReported(Transport::Tls, QuickTimeouts, Case.Shown, [&Case]() -> std::shared_ptr<void> {
        auto Hostile = std::make_shared<TlsServer>(
            Case.Identity(),
            ServerScripts::Answer(Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold),
            Case.Behaviour);
        TestRatesUrl = Hostile->Url();
        return Hostile;
    });
}

TestIdentity SelfSignedLoopback() {
    return SelfSigned({{}, {"127.0.0.1"}});
}
TestIdentity ExpiredLoopback() {
    return TrustedTestCa().Issue({{}, {"127.0.0.1"}, -2 * 86400, -86400});
}
TestIdentity IssuedToTheBank() {
    return TrustedTestCa().Issue({{"www.tcmb.gov.tr"}, {}});
}

const FormTlsCase TlsCases[] = {
    {"SelfSigned", SelfSignedLoopback, TlsServer::Mode::Relay,
     "The server's certificate is not trusted (self-signed certificate)."},
    {"Expired", ExpiredLoopback, TlsServer::Mode::Relay, "The server's certificate has expired."},
    {"IssuedForAnotherName", IssuedToTheBank, TlsServer::Mode::Relay,
     "The server's certificate was issued for another name, not for 127.0.0.1."},
    {"HalfARecordThenSilence", LoopbackIdentity, TlsServer::Mode::HalfRecordThenStall,
     "Read timed out."},
};

INSTANTIATE_TEST_SUITE_P(Servers, FormTlsTest, testing::ValuesIn(TlsCases),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
