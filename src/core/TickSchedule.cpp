/*
 * Finds the next tick by division, without looping.
 */
#include "core/TickSchedule.h"

TTickSchedule::TClock::time_point TTickSchedule::NextAfter(TClock::time_point Now) const {
    if (Now < Start) {
        return Start + Interval;
    }
    const auto Elapsed = Now - Start;
    // With Interval 20, Elapsed 40 gives 2, so tick 60.
    const auto Passed = Elapsed / Interval;
    return Start + (Passed + 1) * Interval;
}
