// The timer's fixed rhythm: which tick comes next, whatever the handlers took.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/TickSchedule.h"

namespace {

using namespace std::chrono_literals;
using TClock = TTickSchedule::TClock;

struct NextCase {
    std::string Name;
    TClock::duration Now;  // since the start
    TClock::duration Next;
};

void PrintTo(const NextCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class NextTickTest : public testing::TestWithParam<NextCase> {};

TEST_P(NextTickTest, KeepsToTheRhythmFromTheStart) {
    const TClock::time_point Start{1h};
    const TTickSchedule Schedule{Start, 20000ms};
    EXPECT_EQ(Schedule.NextAfter(Start + GetParam().Now) - Start, GetParam().Next);
}

// Rows: time since the start, then when the next tick falls due (both since the start).
const NextCase NextCases[] = {
    {"AtTheStart", 0ms, 20000ms},
    {"BeforeTheStart", -5000ms, 20000ms},
    {"JustBeforeTheFirst", 19999ms, 20000ms},
    {"AtATickTheNextOne", 20000ms, 40000ms},
    {"LateByAFraction", 20000ms + 1ns, 40000ms},
    // A handler that blocked 45 s from the first tick: the ticks at 40 s and 60 s fell due
    // meanwhile and make one; the next keeps to the start, not to the block's end (85 s).
    {"AfterABlockPastTwoIntervals", 65000ms, 80000ms},
    {"LongAfter", 24h + 1ms, 24h + 20000ms},
};

INSTANTIATE_TEST_SUITE_P(Rows, NextTickTest, testing::ValuesIn(NextCases),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
