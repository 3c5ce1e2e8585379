// One refresh of the main form (Button1Click: Get, ExtractRates, the four captions) on Qt's
// offscreen platform, against its floor: a raw socket that sends the same request to the
// same loopback server and reads the same answer. And the same refresh over TLS (a new
// connection and a full handshake each time, as the program does), against the plain one,
// from a server that sends session tickets and from one that sends none. And the refresh as
// the user sees it: from the click to the four figures repainted in the shown window.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "LoopbackServer.h"
#include "RatesPage.h"
#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/Application.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayHosts.h"
#include "components/internal/Widgets.h"
#include "rates.h"
#include "support/TestRatesUrl.h"
#include "support/TestTls.h"

TForm1* Form1 = nullptr;

namespace {

// Changing: two pages that differ only in their figures, so every refresh changes all four
// captions, as when the bank publishes new rates. Steady: one page, so the captions stay as
// they are, as on most ticks of a day.
std::unique_ptr<LoopbackServer> Changing;
std::unique_ptr<LoopbackServer> Steady;
std::unique_ptr<LoopbackServer> ChangingOverTls;
std::unique_ptr<LoopbackServer> ChangingOverTlsNoTickets;
LoopbackServer* Server = nullptr;

// The form fetches from the server in use.
void Use(LoopbackServer* Chosen) {
    Server = Chosen;
    TestRatesUrl = Chosen->Url();
}

std::string Request() {
    return "GET /kurlar/today.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Server->Port()) +
           "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
           "Library)\r\n\r\n";
}

void BM_Refresh(benchmark::State& State) {
    Use(State.range(0) == 0 ? Changing.get() : Steady.get());
    for (auto _ : State) {
        Form1->Button1Click(nullptr);
    }
}

// BM_Refresh/0 over TLS, with the server's certificate verified against the CA the run
// trusts through SSL_CERT_FILE; argument 0: the server sends session tickets, 1: none.
void BM_RefreshOverTls(benchmark::State& State) {
    Use(State.range(0) == 0 ? ChangingOverTls.get() : ChangingOverTlsNoTickets.get());
    for (auto _ : State) {
        Form1->Button1Click(nullptr);
    }
}

// Counts the paints of the four value fields.
class PaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            ++Paints;
        }
        return QObject::eventFilter(Watched, Event);
    }
};

// A refresh until the new figures are painted: Button1Click, then the event loop until all
// four fields have repainted (new rates every time, so they always do). Argument 0: http,
// 1: https with session tickets, 2: https without.
void BM_RefreshRepainted(benchmark::State& State) {
    LoopbackServer* Servers[] = {Changing.get(), ChangingOverTls.get(),
                                 ChangingOverTlsNoTickets.get()};
    Use(Servers[State.range(0)]);
    PaintCounter Counter;
    TLabel* Fields[] = {Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4};
    for (TLabel* Field : Fields) {
        WidgetOf(*Field)->installEventFilter(&Counter);
    }
    // The server's next page may be the one shown (from the server used before): one refresh
    // first, so that every measured one brings new figures.
    Form1->Button1Click(nullptr);
    QCoreApplication::processEvents();
    for (auto _ : State) {
        Counter.Paints = 0;
        Form1->Button1Click(nullptr);
        // A bound only against a refresh that paints nothing: never reached when it works.
        for (int Round = 0; Counter.Paints < 4 && Round < 100000; ++Round) {
            QCoreApplication::processEvents();
        }
        if (Counter.Paints < 4) {
            State.SkipWithError("the figures were not repainted");
            break;
        }
    }
    for (TLabel* Field : Fields) {
        WidgetOf(*Field)->removeEventFilter(&Counter);
    }
}

// The refresh without its captions, to tell the client's share from the labels'.
void BM_GetAndExtract(benchmark::State& State) {
    Use(Changing.get());
    for (auto _ : State) {
        TRateSnapshot Rates = ExtractRates(Form1->IdHTTP1->Get(RatesPageUrl()));
        benchmark::DoNotOptimize(Rates);
    }
}

// The four captions alone, changing on every round as in BM_Refresh/0.
void BM_Captions(benchmark::State& State) {
    const TRateSnapshot Rates[2] = {ExtractRates(RatesPage(0)), ExtractRates(RatesPage(1))};
    std::size_t Round = 0;
    for (auto _ : State) {
        const TRateSnapshot& Shown = Rates[Round++ % 2];
        Form1->Label1->SetCaption(Shown.DollarBuying);
        Form1->Label2->SetCaption(Shown.DollarSelling);
        Form1->Label3->SetCaption(Shown.EuroBuying);
        Form1->Label4->SetCaption(Shown.EuroSelling);
    }
}

void BM_RawExchange(benchmark::State& State) {
    Server = Changing.get();
    const std::string Bytes = Request();
    for (auto _ : State) {
        std::string Answer = RawExchange(Server->Port(), Bytes);
        benchmark::DoNotOptimize(Answer);
    }
}

}  // namespace

// Argument 0: new rates on every refresh; 1: the same rates every time.
BENCHMARK(BM_Refresh)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_RefreshOverTls)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_RefreshRepainted)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(BM_GetAndExtract)->UseRealTime();
BENCHMARK(BM_Captions)->UseRealTime();
BENCHMARK(BM_RawExchange)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The TLS server writes through OpenSSL's own socket BIO: a client that has already
    // closed must not end the run with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // No display needed: the form is shown on Qt's offscreen platform. The offscreen
    // platform has no notification area, so the tray icon is told there is one, as the
    // component layer's tests do.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetTrayAvailabilityCheck([] { return true; });
    Changing = std::make_unique<LoopbackServer>(
        std::vector<std::string>{HttpAnswer(RatesPage(0)), HttpAnswer(RatesPage(1))});
    Steady = std::make_unique<LoopbackServer>(std::vector<std::string>{HttpAnswer(RatesPage(2))});
    TrustedTestCa();
    ChangingOverTls = std::make_unique<LoopbackServer>(
        std::vector<std::string>{HttpAnswer(RatesPage(0)), HttpAnswer(RatesPage(1))},
        LoopbackIdentity().CertificatePem, LoopbackIdentity().KeyPem);
    LoopbackTlsSettings NoTickets;
    NoTickets.SessionTickets = false;
    ChangingOverTlsNoTickets = std::make_unique<LoopbackServer>(
        std::vector<std::string>{HttpAnswer(RatesPage(0)), HttpAnswer(RatesPage(1))},
        LoopbackIdentity().CertificatePem, LoopbackIdentity().KeyPem, 0, NoTickets);
    Use(Changing.get());
    Application->Initialize();
    Application->CreateForm(Form1);
    // Shown on the offscreen platform, so that a changed figure is painted as on a screen.
    Form1->Show();
    QCoreApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
