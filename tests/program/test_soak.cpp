// A long run of refreshes in one process, through the form's refresh with its error
// report, against a loopback server whose answers alternate between good pages, failing
// statuses and hostile answers. Every result must be the right one, and no descriptor may
// be left behind.
// (Under the sanitizer build, LeakSanitizer checks the memory at exit.)

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/Application.h"
#include "core/ErrorReport.h"
#include "fetch/FetchClient.h"
#include "http/HttpLimits.h"
#include "rates.h"
#include "support/ClosedPort.h"
#include "support/ReportWatcher.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/TestRatesUrl.h"

namespace {

using namespace std::chrono_literals;
using ServerScripts::Ending;

// Short enough that the few answers meant to time out keep the run short, and long enough
// that a good page is never late even on a loaded machine under the sanitizers.
constexpr THttpTimeouts SoakTimeouts{2s, 500ms, 1000ms};

// The run is cut into batches, each against a fresh server, so that the server's finished
// threads do not pile up; between batches the descriptor count must be back where it was.
constexpr std::size_t Batches = 11;

const std::string Ok = "HTTP/1.1 200 OK\r\n";

std::string RatesText(const TRateSnapshot& Rates) {
    return "rates: [" + Rates.DollarBuying + "|" + Rates.DollarSelling + "|" + Rates.EuroBuying +
           "|" + Rates.EuroSelling + "]";
}

// A page in the bank's fixed-width layout, after Filler bytes of mark-up, so that the
// answers come in many sizes and split at many places.
std::string Page(std::size_t Filler, const char* Dollar, const char* Euro) {
    return "<html><body>" + std::string(Filler, '.') + "<pre>\n USD/TRY  1  ABD DOLARI        " +
           Dollar +
           "\n AUD/TRY  1  AVUSTRALYA DOLARI 1.1425   1.1500   "
           "\n EUR/TRY  1  EURO              " +
           Euro + "\n</pre></body></html>\n";
}

// Chunks of varying sizes, as servers write them.
std::string ChunkedBody(const std::string& Body) {
    std::string Out;
    std::size_t Size = 1;
    for (std::size_t At = 0; At < Body.size(); At += Size, Size = Size * 3 + 7) {
        const std::string Piece = Body.substr(At, Size);
        char Hex[32];
        std::snprintf(Hex, sizeof Hex, "%zx", Piece.size());
        Out += std::string(Hex) + "\r\n" + Piece + "\r\n";
    }
    return Out + "0\r\n\r\n";
}

std::string WithLength(const std::string& Head, const std::string& Body) {
    return Head + "Content-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

struct SoakCase {
    std::string Name;
    // The answer to the connection with this index within its batch.
    std::function<ScriptedServer::Script(std::size_t Index)> Answer;
    std::string Outcome;  // RatesText of the expected snapshot, or the failure's message
};

std::vector<SoakCase> Cycle() {
    const std::string A = RatesText({"1.6541   ", "1.6621   ", "2.2370   ", "2.2478   "});
    const std::string B = RatesText({"1.6602   ", "1.6683   ", "2.2411   ", "2.2519   "});
    const std::string C = RatesText({"1.7010   ", "1.7092   ", "2.3001   ", "2.3112   "});
    auto Filler = [](std::size_t Index) { return Index * 7919 % 30000; };
    return {
        {"GoodWithLength",
         [=](std::size_t I) {
             return ServerScripts::Answer(
                 WithLength(Ok, Page(Filler(I), "1.6541   1.6621   ", "2.2370   2.2478   ")),
                 Ending::Hold);
         },
         A},
        {"GoodChunked",
         [=](std::size_t I) {
             return ServerScripts::Answer(
                 Ok + "Transfer-Encoding: chunked\r\n\r\n" +
                     ChunkedBody(Page(Filler(I), "1.6602   1.6683   ", "2.2411   2.2519   ")),
                 Ending::Hold);
         },
         B},
        {"NotFound",
         [](std::size_t) {
             return ServerScripts::Answer(
                 WithLength("HTTP/1.1 404 Not Found\r\n", "<h1>Not Found</h1>"), Ending::Hold);
         },
         "404 Not Found"},
        {"GoodToClose",
         [=](std::size_t I) {
             return ServerScripts::Answer(
                 Ok + "\r\n" + Page(Filler(I), "1.7010   1.7092   ", "2.3001   2.3112   "),
                 Ending::Close);
         },
         C},
        {"ServiceUnavailable",
         [](std::size_t) {
             return ServerScripts::Answer(
                 WithLength("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n", "busy"),
                 Ending::Hold);
         },
         "503 Service Unavailable"},
        {"Redirect",
         [](std::size_t) {
             return ServerScripts::Answer(
                 WithLength("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\n", ""),
                 Ending::Hold);
         },
         "302 Found"},
        {"PageWithoutKeys",
         [](std::size_t) {
             return ServerScripts::Answer(WithLength(Ok, "<p>Bakim calismasi</p>"), Ending::Hold);
         },
         RatesText({})},
        {"ResetInBody",
         [](std::size_t) {
             return ServerScripts::Answer(Ok + "Content-Length: 100\r\n\r\nABD DOLARI 1.65",
                                          Ending::Reset);
         },
         "Socket Error # 10054\r\nConnection reset by peer."},
        {"ClosedAfterTheStatusLine",
         [](std::size_t) { return ServerScripts::Answer(Ok, Ending::Close); },
         "Connection Closed Gracefully."},
        {"GarbageStatusLine",
         [](std::size_t) { return ServerScripts::Answer("<html> hello\r\n\r\n", Ending::Close); },
         "'hello' is not a valid integer value"},
        {"EndlessHeaders",
         [](std::size_t) { return ServerScripts::Endless(Ok, "X-Filler: v\r\n"); },
         "Response has more than 100 header lines."},
        {"ConflictingContentLength",
         [](std::size_t) {
             return ServerScripts::Answer(Ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nok",
                                          Ending::Hold);
         },
         "Response has conflicting Content-Length values."},
        {"BadChunkSize",
         [](std::size_t) {
             return ServerScripts::Answer(Ok + "Transfer-Encoding: chunked\r\n\r\n-1\r\n",
                                          Ending::Hold);
         },
         "Response has an invalid chunk size."},
        // Last in the cycle, and so last in every batch: it closes the connection, so that
        // between batches the client holds none.
        {"GoodVersion10",
         [=](std::size_t I) {
             return ServerScripts::Answer(
                 WithLength("HTTP/1.0 200 OK\r\n",
                            Page(Filler(I), "1.6541   1.6621   ", "2.2370   2.2478   ")),
                 Ending::Hold);
         },
         A},
    };
}

// The slow and the big answers, each standing once per batch in place of a cycle entry.
std::vector<SoakCase> Rare() {
    return {
        {"Silent", [](std::size_t) { return ServerScripts::Silent(); }, "Read timed out."},
        {"Dripping",
         [](std::size_t) {
             return ServerScripts::Dripping(
                 Ok + "Content-Length: 1000\r\n\r\n" + std::string(1000, 'x'), 100ms);
         },
         "Read timed out."},
        {"EndlessBody", [](std::size_t) { return ServerScripts::Endless(Ok + "\r\n", "body "); },
         "Response body is larger than 8388608 bytes."},
    };
}

// One refresh against Url, whose answer is Case; returns what went wrong, or "" when the
// result is the right one.
using TRefreshCheck = std::function<std::string(const std::string& Url, const SoakCase& Case)>;

// Runs the batches of refreshes and checks every result and, after every batch, the
// number of open descriptors.
void RunSoak(const TRefreshCheck& RefreshAndCheck) {
    const std::vector<SoakCase> Cases = Cycle();
    const std::vector<SoakCase> RareCases = Rare();
    const std::size_t BatchSize = Cases.size() * 20;
    // Where in a batch the rare answers stand; never at its end.
    auto CaseFor = [&](std::size_t Index) -> const SoakCase& {
        for (std::size_t R = 0; R < RareCases.size(); ++R) {
            if (Index == (R + 1) * BatchSize / (RareCases.size() + 1)) {
                return RareCases[R];
            }
        }
        return Cases[Index % Cases.size()];
    };

    const int Before = CountOpenFileDescriptors();
    std::size_t Wrong = 0;
    for (std::size_t Batch = 0; Batch < Batches; ++Batch) {
        {
            ScriptedServer Server([&](ScriptedConnection& Connection) {
                CaseFor(Connection.Index()).Answer(Connection.Index())(Connection);
            });
            for (std::size_t Index = 0; Index < BatchSize; ++Index) {
                const SoakCase& Case = CaseFor(Index);
                const std::string Fault = RefreshAndCheck(Server.Url(), Case);
                if (!Fault.empty() && ++Wrong <= 5) {
                    ADD_FAILURE() << "batch " << Batch << ", refresh " << Index << " (" << Case.Name
                                  << "): " << Fault;
                }
            }
            ASSERT_EQ(Server.ConnectionCount(), BatchSize) << "one connection per refresh";
        }
        ASSERT_EQ(CountOpenFileDescriptors(), Before) << "after batch " << Batch;
    }
    EXPECT_EQ(Wrong, 0u) << "wrong results of " << Batches * BatchSize << " refreshes";
}

std::string Mismatch(const std::string& Got, const std::string& Expected) {
    return Got == Expected ? "" : "got \"" + Got + "\", expected \"" + Expected + "\"";
}

// The refresh as the program runs it: Button1's click through the application's dispatch,
// failures shown by the error report, which the watcher answers at once.
TEST(Soak, ThroughTheFormsRefresh) {
    ReportWatcher Watcher;
    // The first refresh, at creation, is refused: the fields keep their "0".
    const ClosedLoopbackPort Closed;
    TestRatesUrl = Closed.Url();
    TForm1* Created = nullptr;
    Application->CreateForm(Created);
    const std::unique_ptr<TForm1> Form(Created);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    // Only the soak's own clicks refresh, with its short time-outs.
    Form->Timer1->SetEnabled(false);
    Form->IdHTTP1 = std::make_unique<TFetchClient>(SoakTimeouts);

    auto Fields = [&] {
        return RatesText({Form->Label1->Caption(), Form->Label2->Caption(), Form->Label3->Caption(),
                          Form->Label4->Caption()});
    };
    std::string Shown = Fields();
    std::size_t Reports = Watcher.Seen().size();
    RunSoak([&](const std::string& Url, const SoakCase& Case) {
        TestRatesUrl = Url;
        Form->Button1->Click();
        const bool Reported = Watcher.Seen().size() > Reports;
        Reports = Watcher.Seen().size();
        if (Case.Outcome.rfind("rates: ", 0) == 0) {
            Shown = Case.Outcome;
            return Reported ? "reported \"" + Watcher.Seen().back().Text.toStdString() + "\""
                            : Mismatch(Fields(), Case.Outcome);
        }
        if (!Reported) {
            return "no report; the fields show " + Fields();
        }
        const std::string Fault =
            Mismatch(Watcher.Seen().back().Text.toStdString(), ReportText(Case.Outcome));
        // A failed refresh leaves the fields as the last good page set them.
        return Fault.empty() ? Mismatch(Fields(), Shown) : Fault;
    });
}

}  // namespace
