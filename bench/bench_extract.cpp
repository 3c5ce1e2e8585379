// ExtractRates against its floor: two plain byte searches (memmem) for the two currency
// names over the same bytes, the least any scan for them must do.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "RatesPage.h"
#include "rates.h"

namespace {

// The 1 MiB page: what the scan costs when the names come last.
constexpr std::size_t LargePageBytes = 1024 * 1024;

const std::string& Page(int Which) {
    static const std::string RealSize = RatesPage();
    static const std::string Large = RatesPageWithKeysAtEnd(LargePageBytes);
    return Which == 0 ? RealSize : Large;
}

void SetLabel(benchmark::State& State, const std::string& Bytes) {
    State.SetLabel(std::to_string(Bytes.size()) + " bytes");
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Bytes.size()));
}

void BM_ExtractRates(benchmark::State& State) {
    const std::string& Bytes = Page(static_cast<int>(State.range(0)));
    for (auto _ : State) {
        TRateSnapshot Rates = ExtractRates(Bytes);
        benchmark::DoNotOptimize(Rates);
    }
    SetLabel(State, Bytes);
}

void BM_TwoMemmem(benchmark::State& State) {
    const std::string& Bytes = Page(static_cast<int>(State.range(0)));
    for (auto _ : State) {
        const char* Begin = Bytes.data();
        const char* End = Begin + Bytes.size();
        const void* Dollar = memmem(Begin, Bytes.size(), DollarKey.data(), DollarKey.size());
        benchmark::DoNotOptimize(Dollar);
        const char* From = Dollar != nullptr ? static_cast<const char*>(Dollar) : Begin;
        const void* Euro =
            memmem(From, static_cast<std::size_t>(End - From), EuroKey.data(), EuroKey.size());
        benchmark::DoNotOptimize(Euro);
    }
    SetLabel(State, Bytes);
}

}  // namespace

// Argument 0: the real-size page; 1: the 1 MiB page with the names at its end.
BENCHMARK(BM_ExtractRates)->Arg(0)->Arg(1);
BENCHMARK(BM_TwoMemmem)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
