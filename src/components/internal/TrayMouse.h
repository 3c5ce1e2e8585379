#pragma once

// Inside the component layer only: which of a tray icon's mouse commands a report of Qt's
// stands for.

#include <QPoint>
#include <QSystemTrayIcon>

#include "components/TrayIcon.h"

// SeesDoubleClicks: whether the desktop's tray protocol reports double-clicks (XEmbed,
// where Qt holds the icon's window) or not (StatusNotifierItem, where the host only
// passes on its requests). On XEmbed a double-click of any button is read from the presses
// on the icon's window (TrayDoubleClicks); a press reported as Trigger stands for nothing. Without
// double-clicks, the host's activation (Trigger) is the only way back to the window, so it stands
// for the double-click.
TTrayIconMouse TrayMouseCommandOf(QSystemTrayIcon::ActivationReason Reason, bool SeesDoubleClicks);

// What a press on the icon is: the first of a possible double-click, its second, or that
// second handed on again.
enum class TrayPress { First, Second, SecondAgain };

// Tells a double-click on the icon from single presses, for every button: a press is the
// second of a double-click when the press before it, also on the icon, was of the same
// button, came at most Interval milliseconds earlier and lay within Distance pixels in each
// direction. A double-click's second press never starts the next one. Qt may hand on one
// press twice (as a press and as a double-click, or again after a menu closed on it), with
// the same time stamp and place: a first press is First again, a second is SecondAgain, so
// that the double-click counts once.
class TrayDoubleClicks {
public:
    TrayPress Press(Qt::MouseButton Button, QPoint Global, unsigned long long Time, int Interval,
                    int Distance);
    void Reset() { HasFirst = HasLast = false; }

private:
    bool HasFirst = false;
    Qt::MouseButton FirstButton = Qt::NoButton;
    QPoint FirstAt;
    unsigned long long FirstTime = 0;
    bool HasLast = false;
    Qt::MouseButton LastButton = Qt::NoButton;
    QPoint LastAt;
    unsigned long long LastTime = 0;
    bool LastWasSecond = false;
};
