#include "components/Timer.h"

#include <QPointer>
#include <QTimer>

#include "components/Application.h"
#include "components/internal/Ownership.h"

struct TTimer::Private {
    // Guarded: the owner's widget, its Qt parent, may be gone first.
    QPointer<QTimer> Timer;
};

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), Data(std::make_unique<Private>()) {
    Data->Timer = new QTimer(QtParentFor(Owner));
    // Ticks keep to the interval's rhythm rather than drifting by the handlers' time.
    Data->Timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(Data->Timer.data(), &QTimer::timeout, Data->Timer.data(), [this] { Tick(); });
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

void TTimer::Restart() {
    if (!Data->Timer) {
        return;
    }
    Data->Timer->stop();
    if (IsEnabled && IntervalMs > 0) {
        Data->Timer->start(IntervalMs);
    }
}

void TTimer::Tick() {
    if (Application->ReportOpen()) {
        return;
    }
    Application->Dispatch(OnTimer, this);
}
