#include "components/Timer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "components/internal/Dispatch.h"
#include "components/internal/HeapTrim.h"
#include "components/internal/Ownership.h"
#include "core/TickSchedule.h"

namespace {

using TClock = TTickSchedule::TClock;

// How long a tick may spend letting the events that waited for the thread go first (input,
// paints, the window manager's requests). Far longer than those take, short enough that a
// stream of events that never ends cannot hold the tick back for long.
constexpr int PendingEventsBoundMs = 250;

}  // namespace

struct TTimer::Private {
    // Guarded: the owner's widget, its Qt parent, may be gone first. Single-shot, armed for
    // the next due tick each time: Qt's own repeating timer would re-time itself from the
    // end of a handler that blocked for more than an interval.
    QPointer<QTimer> Timer;
    TTickSchedule Schedule{};
    TClock::time_point Next{};
    // Set while a tick is delivered, so that the events it lets go first cannot start
    // another one.
    bool Delivering = false;

    void ArmFor(TClock::time_point Due) {
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Due - TClock::now());
        Timer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(Left.count(), 0)));
    }
};

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), Data(std::make_unique<Private>()) {
    Data->Timer = new QTimer(QtParentFor(Owner));
    Data->Timer->setSingleShot(true);
    Data->Timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(Data->Timer.data(), &QTimer::timeout, Data->Timer.data(), [this] { Due(); });
    Restart();
}

TTimer::~TTimer() {
    delete Data->Timer.data();
}

void TTimer::SetInterval(int Interval) {
    IntervalMs = Interval;
    Restart();
}

void TTimer::SetEnabled(bool Enabled) {
    IsEnabled = Enabled;
    Restart();
}

void TTimer::NameChanged() {
    if (Data->Timer) {
        Data->Timer->setObjectName(QString::fromStdString(Name()));
    }
}

bool TTimer::Running() const {
    return IsEnabled && IntervalMs > 0 && Data->Timer;
}

void TTimer::Restart() {
    if (!Data->Timer) {
        return;
    }
    Data->Timer->stop();
    if (!Running()) {
        return;
    }
    Data->Schedule = {TClock::now(), std::chrono::milliseconds(IntervalMs)};
    Data->Next = Data->Schedule.NextAfter(Data->Schedule.Start);
    if (!Data->Delivering) {
        Data->ArmFor(Data->Next);
    }
}

void TTimer::Due() {
    if (!Running() || Data->Delivering) {
        return;
    }
    if (TClock::now() < Data->Next) {
        Data->ArmFor(Data->Next);
        return;
    }
    // A step of its own, queued behind what is pending: the tick starts only once the
    // thread has handled what waited for it.
    const auto DeliverNow = [this] { Deliver(); };
    QMetaObject::invokeMethod(Data->Timer.data(), DeliverNow, Qt::QueuedConnection);
}

void TTimer::Deliver() {
    if (!Running() || Data->Delivering) {
        return;
    }
    Data->Delivering = true;
    const TClock::time_point DueAt = Data->Next;
    // Input, paints and the window manager's requests that arrived while the thread was
    // busy go first, also those they bring about (a click's repaint).
    const QPointer<QTimer> Alive = Data->Timer;
    QCoreApplication::processEvents(QEventLoop::AllEvents, PendingEventsBoundMs);
    if (!Alive) {
        // One of those events freed the timer (its owner went).
        return;
    }
    // Ticks missed meanwhile, or while an earlier handler blocked, make this one tick; the
    // next one keeps to the rhythm from the start.
    Data->Next = Data->Schedule.NextAfter(TClock::now());
    // A report dismissed since this tick fell due (one its own handler raised, or one that
    // opened while it waited) leaves it out: after a report, the next mark starts the next
    // handler, not the ticks that fell due while the user read it.
    const bool ReportSinceDue = LastReportClosed() >= DueAt;
    if (Running() && !ReportOpen() && !ReportSinceDue && !RunEnding()) {
        DispatchEvent(OnTimer, this);
        if (!Alive) {
            return;  // the handler freed the timer
        }
        // A tick's work (a refresh) frees what it used; that goes back to the system once
        // the repaints it brought about are done.
        TrimHeapAfterPendingWork();
    }
    Data->Delivering = false;
    if (Running()) {
        // A tick that fell due while the handler ran is delivered at once, and only one
        // (unless a report was dismissed since: it then raises nothing).
        Data->ArmFor(Data->Next);
    }
}
