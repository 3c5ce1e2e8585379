// The timer: its ticks through the dispatch point, its rhythm, also across an error report
// from the tick's own refresh or from another event.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "components/Application.h"
#include "components/Timer.h"
#include "core/Exception.h"
#include "support/ReportWatcher.h"

namespace {

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

TEST(Timer, TicksThroughTheDispatchPointAndKeepsTicksAfterAnError) {
    TTimer Timer(nullptr);
    int Ticks = 0;
    TObject* SeenSender = nullptr;
    Timer.OnTimer = [&](TObject* Sender) {
        SeenSender = Sender;
        if (++Ticks == 1) {
            throw Exception("Tick failed");
        }
    };
    ReportWatcher Watcher;
    Timer.SetInterval(5);
    ASSERT_TRUE(WaitUntil([&] { return Ticks >= 3; }));
    EXPECT_EQ(SeenSender, &Timer);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Tick failed."));
}

TEST(Timer, DisabledTimerDoesNotTick) {
    TTimer Timer(nullptr);
    int Ticks = 0;
    Timer.OnTimer = [&](TObject*) { ++Ticks; };
    Timer.SetInterval(5);
    ASSERT_TRUE(WaitUntil([&] { return Ticks >= 1; }));
    Timer.SetEnabled(false);
    const int TicksWhenDisabled = Ticks;
    // A second timer of the same interval shows that ticks would have fallen due.
    TTimer Witness(nullptr);
    int WitnessTicks = 0;
    Witness.OnTimer = [&](TObject*) { ++WitnessTicks; };
    Witness.SetInterval(5);
    ASSERT_TRUE(WaitUntil([&] { return WitnessTicks >= 5; }));
    EXPECT_EQ(Ticks, TicksWhenDisabled);
}

TEST(Timer, TicksFallingDueWhileAReportIsOpenRaiseNothing) {
    TTimer Timer(nullptr);
    int Ticks = 0;
    Timer.OnTimer = [&](TObject*) { ++Ticks; };
    Timer.SetInterval(5);
    int WitnessTicks = 0;
    int TicksWhileOpen = -1;
    // The report stays open until a witness timer of the same interval has ticked often.
    QTimer Witness;
    QObject::connect(&Witness, &QTimer::timeout, [&] { ++WitnessTicks; });
    ReportWatcher Watcher([&](QMessageBox&) {
        if (!Witness.isActive()) {
            TicksWhileOpen = Ticks;
            Witness.start(5);
        }
        if (WitnessTicks < 10) {
            return false;
        }
        TicksWhileOpen = Ticks - TicksWhileOpen;
        return true;
    });
    Application->ShowException(Exception("Not from the timer"));
    EXPECT_EQ(TicksWhileOpen, 0);
    const int TicksAfter = Ticks;
    EXPECT_TRUE(WaitUntil([&] { return Ticks > TicksAfter; }));
    EXPECT_TRUE(Timer.Enabled());
}

// A handler that blocks the thread for 2.5 intervals on the first tick. The rhythm keeps
// to the timer's start: of the two ticks that fell due meanwhile one comes at once, and the
// next at the start + 4 intervals, not an interval after the block (+ 4.5 intervals).
// A handler may end its timer's life (closing the form that owns it does): nothing of the
// timer is touched after that.
TEST(Timer, HandlerMayFreeItsOwnTimer) {
    auto* Timer = new TTimer(nullptr);
    int Ticks = 0;
    Timer->SetInterval(10);
    Timer->OnTimer = [&Ticks, Timer](TObject*) {
        TTimer* const Doomed = Timer;
        ++Ticks;
        delete Doomed;  // last: the handler itself goes with the timer
    };
    // Under AddressSanitizer a write to the freed timer fails the run here.
    EXPECT_TRUE(WaitUntil([&] { return Ticks == 1; }));
}

TEST(Timer, KeepsItsRhythmAfterAHandlerBlocksPastTwoIntervals) {
    using namespace std::chrono;
    // Long enough that a loaded machine's delays stay well inside the half interval that
    // tells the kept rhythm from a re-timed one.
    constexpr milliseconds Interval{1000};
    TTimer Timer(nullptr);
    std::vector<steady_clock::duration> Ticks;
    steady_clock::time_point Start;
    steady_clock::time_point BlockEnd;
    Timer.OnTimer = [&](TObject*) {
        Ticks.push_back(steady_clock::now() - Start);
        if (Ticks.size() == 1) {
            std::this_thread::sleep_for(Interval * 5 / 2);
            BlockEnd = steady_clock::now();
        }
    };
    Timer.SetEnabled(false);
    Timer.SetInterval(static_cast<int>(Interval.count()));
    Start = steady_clock::now();
    Timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Ticks.size() >= 3; }));
    // The one tick for the missed ones: right after the block, before the next is due.
    EXPECT_GE(Ticks[1], BlockEnd - Start);
    EXPECT_LT(Ticks[1], 4 * Interval);
    // The next: due at the start + 4 intervals; Qt's own repeating timer would have waited
    // a whole interval from the block's end, half an interval later than that.
    EXPECT_GE(Ticks[2], 4 * Interval);
    EXPECT_LT(Ticks[2], 4 * Interval + Interval / 2)
        << duration_cast<milliseconds>(Ticks[2]).count() << " ms after the start";
}

// An error report, raised at the first tick or at once by another event, stays open until
// 3.5 intervals after the timer's start, past the ticks due at 2 and 3 intervals. Once it closes,
// the next tick comes at the next mark of the rhythm (4 intervals), not at once for the ticks
// missed meanwhile: whether the report came from the tick's own handler or from another event (as a
// menu item's).
struct ReportAcrossTicksCase {
    const char* Name;
    bool FromTick;
};

class TimerReportTest : public testing::TestWithParam<ReportAcrossTicksCase> {};

TEST_P(TimerReportTest, NextTickAfterTheReportClosesKeepsToTheRhythm) {
    using namespace std::chrono;
    // Long enough that a loaded machine's delays stay inside the half interval between the
    // report's close and the next mark.
    constexpr milliseconds Interval{200};
    TTimer Timer(nullptr);
    std::vector<steady_clock::time_point> Ticks;
    Timer.OnTimer = [&](TObject*) {
        Ticks.push_back(steady_clock::now());
        if (GetParam().FromTick && Ticks.size() == 1) {
            throw Exception("Tick failed");
        }
    };
    Timer.SetEnabled(false);
    Timer.SetInterval(static_cast<int>(Interval.count()));
    const steady_clock::time_point Start = steady_clock::now();
    const steady_clock::time_point CloseAt = Start + Interval * 7 / 2;
    steady_clock::time_point Closed;
    std::size_t TicksAtOpen = 0;
    std::size_t TicksAtClose = 0;
    bool Seen = false;
    ReportWatcher Watcher([&](QMessageBox&) {
        if (!Seen) {
            Seen = true;
            TicksAtOpen = Ticks.size();
        }
        if (steady_clock::now() < CloseAt) {
            return false;
        }
        Closed = steady_clock::now();
        TicksAtClose = Ticks.size();
        return true;
    });
    Timer.SetEnabled(true);
    if (!GetParam().FromTick) {
        QTimer::singleShot(0, [] {
            Application->Dispatch([](TObject*) { throw Exception("Refresh failed"); }, nullptr);
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return Closed != steady_clock::time_point{}; }));
    ASSERT_TRUE(WaitUntil([&] { return Ticks.size() > TicksAtClose; }));
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(TicksAtClose, TicksAtOpen) << "ticks raised while the report was open";
    // Times after the start, in microseconds (the timer may tick a little after its mark,
    // never before it).
    const auto Since = [&](steady_clock::time_point Time) {
        return duration_cast<microseconds>(Time - Start).count();
    };
    const auto IntervalUs = duration_cast<microseconds>(Interval).count();
    const auto NextMark = (Since(Closed) / IntervalUs + 1) * IntervalUs;
    EXPECT_GE(Since(Ticks[TicksAtClose]), NextMark)
        << "the first tick after the report, which closed " << Since(Closed)
        << " us after the start";
}

const ReportAcrossTicksCase ReportAcrossTicksCases[] = {
    {"ReportOfTheTicksOwnHandler", true},
    {"ReportOfAnotherEvent", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, TimerReportTest, testing::ValuesIn(ReportAcrossTicksCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// While a handler blocks, an event is queued that brings about another (as a click brings
// a repaint). The tick that fell due meanwhile waits until both are handled.
TEST(Timer, OverdueTickWaitsForTheEventsThatWaited) {
    constexpr int IntervalMs = 50;
    TTimer Timer(nullptr);
    std::vector<std::string> Order;
    struct Receiver : QObject {
        std::vector<std::string>* Order = nullptr;
        bool event(QEvent* Event) override {
            if (Event->type() == QEvent::User) {
                Order->push_back("input");
                QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + 1)));
                return true;
            }
            if (Event->type() == QEvent::User + 1) {
                Order->push_back("paint");
                return true;
            }
            return QObject::event(Event);
        }
    } Input;
    Input.Order = &Order;
    Timer.OnTimer = [&](TObject*) {
        Order.push_back("tick");
        if (Order.size() == 1) {
            QCoreApplication::postEvent(&Input, new QEvent(QEvent::User));
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * IntervalMs));
        }
    };
    Timer.SetInterval(IntervalMs);
    ASSERT_TRUE(WaitUntil([&] { return Order.size() >= 4; }));
    EXPECT_EQ(Order[0], "tick");
    EXPECT_EQ(Order[1], "input");
    EXPECT_EQ(Order[2], "paint");
    EXPECT_EQ(Order[3], "tick");
}

}  // namespace
