#pragma once

// The state behind TTrayIcon, shared by the files that make the icon: TrayIcon.cpp (the
// public face, and Qt's events sorted to the concern they belong to), TrayIconHosting.cpp
// (when the icon is added, in which host), TrayIconCommands.cpp (what each mouse command
// does) and TrayIconHiding.cpp (the window hidden in the icon and brought back). Each calls
// only the ones after it in that order. Not for the program's units: it includes Qt.

#include <QDBusServiceWatcher>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <optional>

#include "components/TrayIcon.h"
#include "components/internal/Dispatch.h"
#include "components/internal/TrayMouse.h"

class TForm;
struct TrayHosts;

struct TTrayIcon::Private : QObject {
    explicit Private(TTrayIcon& Icon);

    // Watches the main window for minimising, and the mouse on the icon's window.
    bool eventFilter(QObject* Object, QEvent* Event) override;
    void SessionEnding();

    // TrayIconHosting.cpp.
    // The watch on tray hosts coming and going (the session bus, the XEmbed tray selection),
    // made on the first look for hosts: nothing of it counts before the icon is wanted, and a
    // design's icon is first looked for after its window's first paint.
    void WatchHosts();
    // Adds the icon in the tray host there is, making Qt's icon on first use.
    void AddIcon();
    // A tray host may have come: the icon, wanted but not yet added, is added in it once the
    // desktop has said which hosts there are (HostsFound).
    void HostMayHaveCome();
    void HostsFound(const TrayHosts& Hosts);
    // Hands the menu to Qt where a StatusNotifierItem host reads it over D-Bus.
    void GiveMenuToHost();
    void RemoveIcon();
    // The tray host went away: unless one takes the icon within HostGraceMs, a window
    // hidden in it comes back as a minimised one.
    void HostGone();

    // TrayIconCommands.cpp.
    void Activated(QSystemTrayIcon::ActivationReason Reason);
    void Command(TTrayIconMouse Command);
    // A double-click on the icon's window; MenuWasOpen: its second press came on the menu.
    void DoubleClicked(bool MenuWasOpen);
    void PopupOnRelease();
    void OpenPopup();

    // TrayIconHiding.cpp.
    // Whether Qt's icon is in a tray host right now, whatever the desktop claims.
    bool IconHosted() const;
    void HideInIcon();
    void BringBackFromIcon();
    void CheckIconKept();
    // The main window un-minimised, shown with its task-bar entry, in front and active.
    void RestoreWindow();
    TForm* MainWindowForm() const;

    bool IconAdded() const { return Tray && Tray->isVisible(); }
    // Runs one of the icon's handlers through the dispatch point, like every handler.
    void Dispatch(const std::function<void()>& Handler) {
        DispatchEvent([&Handler](TObject*) { Handler(); }, &Icon);
    }

    TTrayIcon& Icon;
    // Guarded: the owner's widget, its Qt parent, may be gone first.
    QPointer<QSystemTrayIcon> Tray;
    // The buttons on the icon's own window (XEmbed).
    TrayIconMouse Mouse;
    // Where the menu last opened.
    QPoint PopupAt;
    // Where the StatusNotifierItem host asked for the menu being opened, if it said.
    std::optional<QPoint> HostMenuPoint;
    QTimer HostGrace;
    // How long an XEmbed tray that came beside a StatusNotifierItem watcher waits for the
    // watcher's host; over once for good.
    QTimer HostSettle;
    bool HostSettled = false;
    // The desktop is being asked for its tray hosts; asked again once it has answered.
    bool LookingForHosts = false;
    bool LookAgain = false;
    bool WatchingHosts = false;
    QDBusServiceWatcher HostWatcher;
};
