#include "components/internal/TrayMouse.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

#include <cstdlib>
#include <utility>

TrayPress TrayDoubleClicks::Press(Qt::MouseButton Button, QPoint Global, unsigned long long Time,
                                  int Interval, int Distance) {
    // A repeated press gets its earlier verdict before any state changes.
    if (HasLast && Button == LastButton && Time == LastTime && Global == LastAt) {
        return LastWasSecond ? TrayPress::SecondAgain : TrayPress::First;
    }
    const QPoint Moved = Global - FirstAt;
    // Requiring a later time also keeps the unsigned subtraction from wrapping. With an Interval
    // of 400, a press at 1000 pairs with one at 1400 but not 1401.
    const bool Second = HasFirst && Button == FirstButton && Time > FirstTime &&
                        Time - FirstTime <= static_cast<unsigned long long>(Interval) &&
                        std::abs(Moved.x()) <= Distance && std::abs(Moved.y()) <= Distance;
    // Three quick presses therefore read First, Second, First.
    HasFirst = !Second;
    FirstButton = Button;
    FirstAt = Global;
    FirstTime = Time;
    HasLast = true;
    LastButton = Button;
    LastAt = Global;
    LastTime = Time;
    LastWasSecond = Second;
    return Second ? TrayPress::Second : TrayPress::First;
}

TrayIconMouse::TrayIconMouse(QObject* Context, std::function<void(bool MenuWasOpen)> DoubleClick,
                             std::function<void()> OpenMenu)
    : Context(Context), DoubleClick(std::move(DoubleClick)), OpenMenu(std::move(OpenMenu)) {}

void TrayIconMouse::Reset() {
    AwaitingRelease = false;
    Clicks.Reset();
}

bool TrayIconMouse::Event(QWidget* Widget, QMouseEvent* Mouse, bool IconWindow, QRect Place) {
    const QPoint Global = Mouse->globalPosition().toPoint();
    const bool MenuOverIcon =
        !IconWindow && Widget == QApplication::activePopupWidget() && Place.contains(Global);
    switch (Mouse->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // Qt hands a second press on as a double-click event, with or without a press
            // event before it; either is a press here.
            return Press(Mouse, Global, IconWindow, MenuOverIcon);
        case QEvent::MouseButtonRelease:
            return Release(Mouse, Global, Place);
        default:
            return false;
    }
}

bool TrayIconMouse::Press(QMouseEvent* Mouse, QPoint Global, bool OnIconWindow, bool MenuOverIcon) {
    if (!OnIconWindow && !MenuOverIcon) {
        // A new press ends the wait: the release that would open the menu is its own.
        Reset();
        return false;
    }
    const TrayPress Kind = Clicks.Press(Mouse->button(), Global, Mouse->timestamp(),
                                        QGuiApplication::styleHints()->mouseDoubleClickInterval(),
                                        QGuiApplication::styleHints()->mouseDoubleClickDistance());
    if (Kind == TrayPress::First) {
        if (Mouse->type() == QEvent::MouseButtonPress) {
            AwaitingRelease = false;
            return false;
        }
        // Qt's own double-click of the left button would restore where this rule does not,
        // and its others stand for nothing.
        return OnIconWindow;
    }
    AwaitingRelease = false;
    // Qt hands the same press on twice (a press, then a double-click event).
    if (Kind == TrayPress::SecondAgain) {
        return true;
    }
    // The second press of a double-click: neither a click on the icon nor on the menu,
    // which stays as it is and chooses nothing.
    SwallowRelease = Mouse->button();
    QMetaObject::invokeMethod(
        Context, [Run = DoubleClick, MenuOverIcon] { Run(MenuOverIcon); }, Qt::QueuedConnection);
    return true;
}

bool TrayIconMouse::Release(QMouseEvent* Mouse, QPoint Global, QRect Place) {
    if (SwallowRelease != Qt::NoButton && SwallowRelease == Mouse->button()) {
        SwallowRelease = Qt::NoButton;
        return true;
    }
    if (AwaitingRelease && Mouse->button() == Qt::RightButton) {
        AwaitingRelease = false;
        // Only a release over the icon opens the menu; one elsewhere lets it go.
        if (!Place.isValid() || Place.contains(Global)) {
            const auto Open = [Run = OpenMenu] { Run(); };
            QMetaObject::invokeMethod(Context, Open, Qt::QueuedConnection);
        }
    }
    return false;
}
