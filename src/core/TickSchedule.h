#pragma once

#include <chrono>

// A repeating timer's fixed rhythm: ticks fall due at Start + k * Interval (k = 1, 2, ...),
// whatever the time the handlers of earlier ticks took.
struct TTickSchedule {
    using TClock = std::chrono::steady_clock;

    TClock::time_point Start;
    std::chrono::milliseconds Interval;

    // The first tick due strictly after Now (the first one, Start + Interval, when Now is
    // before Start). Ticks that fell due before Now are passed over: they were missed.
    // Interval must be above 0.
    TClock::time_point NextAfter(TClock::time_point Now) const;
};
