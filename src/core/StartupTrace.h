#pragma once

// Benchmark builds only (-DKUR_STARTUP_TRACE=ON, made by bench/run.sh): each mark ends a
// phase of start-up and writes the clock and the CPU time at that moment to the file named
// by KUR_STARTUP_TRACE_FILE, and with KUR_STARTUP_TRACE_MEMORY=1 also the resident and
// private memory (reading them takes about a millisecond, so timed runs leave it out). In
// every other build a mark is nothing at all.

#ifdef KUR_STARTUP_TRACE
void StartupMark(const char* Phase) noexcept;
#define KUR_STARTUP_MARK(Phase) StartupMark(Phase)
#else
#define KUR_STARTUP_MARK(Phase) static_cast<void>(0)
#endif
