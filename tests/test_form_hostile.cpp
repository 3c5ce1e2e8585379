// The whole form against hostile servers on 127.0.0.1: a refresh that meets one ends
// within its bound, the error report shows a clear message, and the four fields keep the
// rates of the last good page.

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/Application.h"
#include "http/IdHTTP.h"
#include "support/ReportWatcher.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/TestRatesUrl.h"

namespace {

using namespace std::chrono_literals;
using ServerScripts::Ending;

const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string Page =
    "<pre>\r\nABD DOLARI 34.567800 34.678900\r\nEURO       37.123400 37.234500\r\n";
const std::vector<std::string> ShownRates = {"34.567800", "34.678900", "37.123400", "37.234500"};

// As in the client's hostile suite: short where the case is about silence, long where
// only a size or form bound may end it.
constexpr THttpTimeouts Quick{300ms, 300ms, 1000ms};
constexpr THttpTimeouts Roomy{5s, 5s, 20s};
// Hang guard past the exchange bound; not a measure of speed.
constexpr auto HangSlack = 10s;

struct FormHostileCase {
    std::string Name;
    ScriptedServer::Script Script;
    THttpTimeouts Timeouts;
    QString Shown;  // the report's text
};

void PrintTo(const FormHostileCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class FormHostileTest : public testing::TestWithParam<FormHostileCase> {
protected:
    void TearDown() override { delete Form; }

    std::vector<std::string> Captions() const {
        return {Form->Label1->Caption(), Form->Label2->Caption(), Form->Label3->Caption(),
                Form->Label4->Caption()};
    }

    ReportWatcher Watcher;
    TForm1* Form = nullptr;
};

TEST_P(FormHostileTest, IsReportedInBoundAndTheFieldsKeepTheirRates) {
    const FormHostileCase& Case = GetParam();
    {
        ScriptedServer Good(ServerScripts::Answer(
            Ok + "Content-Length: " + std::to_string(Page.size()) + "\r\n\r\n" + Page,
            Ending::Close));
        TestRatesUrl = Good.Url();
        Application->CreateForm(Form);
    }
    ASSERT_TRUE(Watcher.Seen().empty());
    ASSERT_EQ(Captions(), ShownRates);
    Form->Timer1->SetEnabled(false);
    Form->IdHTTP1 = std::make_unique<TIdHTTP>(Case.Timeouts);

    const int Before = CountOpenFileDescriptors();
    {
        ScriptedServer Hostile(Case.Script);
        TestRatesUrl = Hostile.Url();
        const auto Start = std::chrono::steady_clock::now();
        Form->Button1->Click();
        EXPECT_LT(std::chrono::steady_clock::now() - Start, Case.Timeouts.Exchange + HangSlack);
    }
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Case.Shown);
    EXPECT_EQ(Captions(), ShownRates);
    EXPECT_EQ(CountOpenFileDescriptors(), Before);
}

const FormHostileCase Cases[] = {
    {"AcceptsAndNeverAnswers", ServerScripts::Silent(), Quick, "Read timed out."},
    {"EndlessBody", ServerScripts::Endless(Ok + "\r\n", "endless body "), Roomy,
     "Response body is larger than 8388608 bytes."},
    {"EndlessHeaders", ServerScripts::Endless(Ok, "X-Filler: v\r\n"), Roomy,
     "Response has more than 100 header lines."},
    {"GarbageStatusLine", ServerScripts::Answer("<html> hello\r\n\r\n", Ending::Close), Roomy,
     "'hello' is not a valid integer value."},
    {"ConflictingContentLength",
     ServerScripts::Answer(Ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nok", Ending::Hold),
     Quick, "Response has conflicting Content-Length values."},
    {"ResetInBody",
     ServerScripts::Answer(Ok + "Content-Length: 100\r\n\r\nABD DOLARI 1.0", Ending::Reset), Roomy,
     "Socket Error # 10054\r\nConnection reset by peer."},
    {"ClosedRightAfterTheStatusLine", ServerScripts::Answer(Ok, Ending::Close), Roomy,
     "Connection Closed Gracefully."},
};

INSTANTIATE_TEST_SUITE_P(Answers, FormHostileTest, testing::ValuesIn(Cases),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
