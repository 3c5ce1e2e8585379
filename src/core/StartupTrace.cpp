/*
 * Appends a line of clock, CPU and memory figures to a trace file at each mark, or does nothing
 * when no file is named. The environment and the file are looked at once, on first use, and the
 * descriptor is then kept open.
 */
#include "core/StartupTrace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double ClockMs(clockid_t Clock) {
    timespec Now{};
    clock_gettime(Clock, &Now);
    return static_cast<double>(Now.tv_sec) * 1000.0 + static_cast<double>(Now.tv_nsec) / 1e6;
}

// Gives -1 when Key is absent. The keys passed in begin with a newline, so they match only at the
// start of a line; atol stops at the unit after the number.
long Field(const char* Text, const char* Key) {
    const char* At = std::strstr(Text, Key);
    return At != nullptr ? std::atol(At + std::strlen(Key)) : -1;
}

}  // namespace

void StartupMark(const char* Phase) noexcept {
    static const char* const Path = std::getenv("KUR_STARTUP_TRACE_FILE");
    if (Path == nullptr) {
        return;
    }
    static const int Out = ::open(Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // What the marks themselves cost, so that the phases can be told without it.
    static double Overhead = 0;
    // Both clocks are read before the memory figures, so that slow step falls outside this mark's
    // own times.
    const double At = ClockMs(CLOCK_MONOTONIC);
    const double Cpu = ClockMs(CLOCK_PROCESS_CPUTIME_ID);
    static const bool Memory = std::getenv("KUR_STARTUP_TRACE_MEMORY") != nullptr;
    char Rollup[4096] = {};
    const int In = Memory ? ::open("/proc/self/smaps_rollup", O_RDONLY | O_CLOEXEC) : -1;
    if (In >= 0) {
        // One byte is held back for the terminator; a failed read leaves an empty text and every
        // field -1.
        const ssize_t Read = ::read(In, Rollup, sizeof Rollup - 1);
        Rollup[Read > 0 ? Read : 0] = '\0';
        ::close(In);
    }
    const long Rss = Field(Rollup, "\nRss:");
    const long Clean = Field(Rollup, "\nPrivate_Clean:");
    const long Dirty = Field(Rollup, "\nPrivate_Dirty:");
    const long Private = Clean >= 0 && Dirty >= 0 ? Clean + Dirty : -1;  // -1: not read
    const long Anonymous = Field(Rollup, "\nAnonymous:");
    char Line[256];
    const int Length = std::snprintf(Line, sizeof Line,
                                     "mark=%s clock_ms=%.3f cpu_ms=%.3f overhead_ms=%.3f "
                                     "rss_kb=%ld private_kb=%ld anon_kb=%ld\n",
                                     Phase, At, Cpu, Overhead, Rss, Private, Anonymous);
    if (Out >= 0 && Length > 0) {
        [[maybe_unused]] const ssize_t Written = ::write(Out, Line, static_cast<size_t>(Length));
    }
    // Added after the line is written, so each line shows the cost of earlier marks only.
    Overhead += ClockMs(CLOCK_MONOTONIC) - At;
}
