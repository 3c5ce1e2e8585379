#include "components/internal/HeapTrim.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <utility>

#include "components/internal/AfterFirstPaint.h"

namespace {

void TrimWithTheAllocator() {
#if defined(__GLIBC__)
    // Every arena, the threads' too; pages inside the heap, not only its top. 20-40 us
    // of CPU on the window's heap, after its first paint and after a tick.
    malloc_trim(0);
#endif
}

std::function<void()>& Trimmer() {
    static std::function<void()> Current = TrimWithTheAllocator;
    return Current;
}

// Receives the trim's event. Posted with the lowest priority, it comes after the repaints
// that are pending (Qt posts a window's update request with low priority) and the calls
// queued before it.
class TrimPoint final : public QObject {
public:
    static const QEvent::Type Trim;

    void Request() {
        if (Pending) {
            return;
        }
        Pending = true;
        QCoreApplication::postEvent(this, new QEvent(Trim), Qt::LowEventPriority - 1);
    }

protected:
    bool event(QEvent* Event) override {
        if (Event->type() != Trim) {
            return QObject::event(Event);
        }
        Pending = false;
        Trimmer()();
        return true;
    }

private:
    bool Pending = false;
};

const QEvent::Type TrimPoint::Trim = static_cast<QEvent::Type>(QEvent::registerEventType());

// One for the application object's life, freed with it.
TrimPoint* Point() {
    static QPointer<TrimPoint> Current;
    if (!Current && QCoreApplication::instance() != nullptr) {
        Current = new TrimPoint;
        Current->setParent(QCoreApplication::instance());
    }
    return Current;
}

}  // namespace

void TrimHeapAfterFirstPaint(QWidget* Window) {
    if (TrimPoint* At = Point()) {
        AfterFirstPaint(Window, At, [At] { At->Request(); });
    }
}

void TrimHeapAfterPendingWork() {
    if (TrimPoint* At = Point()) {
        At->Request();
    }
}

void SetHeapTrimmer(std::function<void()> Replacement) {
    Trimmer() = Replacement ? std::move(Replacement) : TrimWithTheAllocator;
}
