#include "components/internal/AfterFirstPaint.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

// Waits for the first paint event of the window or of a widget in it (Qt leaves out a
// widget that its children cover); Qt sends what that turn painted to the screen after
// its paint events, so Then is queued behind them.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget* Window, QObject* Context, std::function<void()> Then)
        : QObject(Context), Window(Window), Then(std::move(Then)) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint && Then && Watched->isWidgetType() &&
            static_cast<QWidget*>(Watched)->window() == Window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::exchange(Then, nullptr));
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> Window;
    std::function<void()> Then;
};

}  // namespace

void AfterFirstPaint(QWidget* Window, QObject* Context, std::function<void()> Then) {
    const bool OnScreen = Window == nullptr || (Window->isVisible() && Window->windowHandle() &&
                                                Window->windowHandle()->isExposed());
    if (OnScreen) {
        Then();
        return;
    }
    new FirstPaintWatch(Window, Context, std::move(Then));
}
