#pragma once

// Inside the component layer only: the mouse on a tray icon, which of the icon's mouse
// commands a report of Qt's stands for, and the buttons read on the icon's own window under
// XEmbed.

#include <QPoint>
#include <QRect>
#include <QSystemTrayIcon>

#include <functional>

class QMouseEvent;
class QObject;
class QWidget;

// The tray icon's mouse commands (TrayIcon.h).
enum TTrayIconMouse : int;

// SeesDoubleClicks: whether the desktop's tray protocol reports double-clicks (XEmbed,
// where Qt holds the icon's window) or not (StatusNotifierItem, where the host only
// passes on its requests). On XEmbed a double-click of any button is read from the presses
// on the icon's window (TrayDoubleClicks); a press reported as Trigger stands for nothing. Without
// double-clicks, the host's activation (Trigger) is the only way back to the window, so it stands
// for the double-click.
// Made beside the commands, in trayicon/TrayIconCommands.cpp.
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

// The buttons on the icon under XEmbed, where Qt holds the icon's window and hands on every
// press and release on it. A double-click (TrayDoubleClicks) of any button is the icon's
// double-click, and its presses and releases go nowhere else; the menu opens when the right
// button, pressed on the icon while asked for (AwaitRelease), is released over it. An open
// menu takes every press; one over the icon is a press on the icon: that is how the right
// button's second press of a double-click arrives, its first release having opened the menu.
class TrayIconMouse {
public:
    // What the icon does, each run from Context's event loop once the event is done:
    // DoubleClick (whether the menu was open over the icon), and OpenMenu.
    TrayIconMouse(QObject* Context, std::function<void(bool MenuWasOpen)> DoubleClick,
                  std::function<void()> OpenMenu);

    // A mouse event for Widget; IconWindow: Widget is Qt's window of the icon; Place: the
    // icon's place on the screen (invalid: not known). Whether the event is swallowed.
    bool Event(QWidget* Widget, QMouseEvent* Mouse, bool IconWindow, QRect Place);
    // The right button went down on the icon and asked for the menu; it opens on release.
    void AwaitRelease() { AwaitingRelease = true; }
    // The icon went: no wait and no first press are left.
    void Reset();

private:
    bool Press(QMouseEvent* Mouse, QPoint Global, bool OnIconWindow, bool MenuOverIcon);
    bool Release(QMouseEvent* Mouse, QPoint Global, QRect Place);

    QObject* Context;
    std::function<void(bool)> DoubleClick;
    std::function<void()> OpenMenu;
    bool AwaitingRelease = false;
    TrayDoubleClicks Clicks;
    // The button whose press was a double-click's second: its release goes nowhere.
    Qt::MouseButton SwallowRelease = Qt::NoButton;
};
