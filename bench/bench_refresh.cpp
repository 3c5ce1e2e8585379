// One refresh of the main form (Button1Click: Get, ExtractRates, the four captions) on Qt's
// offscreen platform, against its floor: a raw socket that sends the same request to the
// same loopback server and reads the same answer.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "LoopbackServer.h"
#include "RatesPage.h"
#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/Application.h"

TForm1* Form1 = nullptr;

namespace {

// Two pages that differ only in their figures: every refresh changes all four captions,
// as when the bank publishes new rates. With one page the captions would stay unchanged.
std::unique_ptr<LoopbackServer> Server;

std::string Request() {
    return "GET /kurlar/today.html HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(Server->Port()) +
           "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
           "Library)\r\n\r\n";
}

void BM_Refresh(benchmark::State& State) {
    for (auto _ : State) {
        Form1->Button1Click(nullptr);
    }
}

void BM_RawExchange(benchmark::State& State) {
    const std::string Bytes = Request();
    for (auto _ : State) {
        std::string Answer = RawExchange(Server->Port(), Bytes);
        benchmark::DoNotOptimize(Answer);
    }
}

}  // namespace

std::string RatesPageUrl() {
    return Server->Url();
}

BENCHMARK(BM_Refresh)->UseRealTime();
BENCHMARK(BM_RawExchange)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // No display needed: the form is built and refreshed, never shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Server = std::make_unique<LoopbackServer>(
        std::vector<std::string>{HttpAnswer(RatesPage(0)), HttpAnswer(RatesPage(1))});
    Application->Initialize();
    Application->CreateForm(Form1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
