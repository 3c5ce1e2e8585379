/*
 * Maps Qt's activation reasons to tray mouse commands and, separately, pairs raw presses into
 * double-clicks, with TrayDoubleClicks holding the state between presses.
 */
#include "components/internal/TrayMouse.h"

#include <cstdlib>

TTrayIconMouse TrayMouseCommandOf(QSystemTrayIcon::ActivationReason Reason, bool SeesDoubleClicks) {
    switch (Reason) {
        case QSystemTrayIcon::Context:
            return imRightClickUp;
        case QSystemTrayIcon::DoubleClick:
            return imDoubleClick;
        case QSystemTrayIcon::Trigger:
            return SeesDoubleClicks ? imNone : imDoubleClick;
        case QSystemTrayIcon::MiddleClick:
        case QSystemTrayIcon::Unknown:
            break;
    }
    return imNone;
}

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
