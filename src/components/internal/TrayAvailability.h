#pragma once

// Inside the component layer only, and its tests: whether a notification area can take an
// icon right now, and where Qt holds the icon. The program always asks the desktop (or Qt).
// The layer's tests run on the offscreen platform, where Qt has no notification area at
// all; they set the answers themselves.

#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

class QDBusMessage;
class QObject;
class QSystemTrayIcon;
class QWidget;

using TrayAvailabilityCheck = bool (*)();
using TrayGeometryCheck = QRect (*)();
struct TrayHosts;
using TrayHostsCheck = TrayHosts (*)();

// Qt's answer for the protocol it took for its icons.
bool TrayAvailable();

// The tray hosts there are, asked of the desktop itself. Qt is not asked: it picks its
// protocol for good on its first look (the D-Bus one only where a StatusNotifierItem host
// is registered by then), which must not come before a host is there.
struct TrayHosts {
    // An owner of the screen's XEmbed tray selection.
    bool XEmbed = false;
    // A StatusNotifierItem watcher on the session bus, and whether a host registered with it.
    bool StatusNotifierWatcher = false;
    bool StatusNotifierHost = false;

    bool Any() const { return XEmbed || StatusNotifierHost; }
};
// They are looked for without waiting on the session bus: Found runs with the answer from the
// event loop, while Context lives, once the StatusNotifierItem watcher has answered (or has
// not within a bound, and is then taken for one without a host). Where the answer is known
// without asking the bus (the tests' checks below, no session bus), Found runs at once.
void LookForTrayHosts(QObject* Context, const std::function<void(const TrayHosts&)>& Found);

// Runs Check from the event loop, while Context lives, whenever a tray host may have come:
// a StatusNotifierItem watcher or host registered on the session bus, or a new owner of
// the XEmbed tray selection.
void WatchForTrayHosts(QObject* Context, const std::function<void()>& Check);
// For tests of the component layer only: as if a tray host had come.
void ReportTrayHostChange();

// Whether an icon of the program's is hosted right now, whatever a watcher or the owner of
// the tray selection claims. IconWindow: Qt's window of the icon (XEmbed), hosted while it is
// embedded in a tray; nullptr: the StatusNotifierItem, hosted while a program that has read
// the item on the session bus (a host, or a watcher showing it itself) is still connected
// and the watcher it was read for has not gone.
bool IconHosted(const QWidget* IconWindow);
// Runs Check from the event loop, while Context lives, whenever a program that read the
// StatusNotifierItem leaves the session bus, or the watcher goes: the icon may have lost its
// host.
void WatchForItemReadersGoing(QObject* Context, const std::function<void()>& Check);

// The icon's place on the screen. Qt knows it only when it holds a window of the icon's
// own in the tray host (XEmbed); otherwise (a StatusNotifierItem host) it is empty.
QRect TrayIconGeometry(const QSystemTrayIcon* Tray);

// A StatusNotifierItem host's request to open the item's menu carries the point to open it
// at, which Qt drops. Every request reaching the program passes here before Qt runs it
// (StartWatchingHostRequests); TakeHostMenuPoint hands out the point of the last menu
// request once, or nothing.
void StartWatchingHostRequests();
void NoteHostRequest(const QDBusMessage& Request);
std::optional<QPoint> TakeHostMenuPoint();

// For tests of the component layer only: Check answers instead of the desktop and Qt
// (nullptr: they again); to LookForTrayHosts, its answer is whether a StatusNotifierItem
// host (and its watcher) is there.
void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check);
void SetTrayGeometryCheck(TrayGeometryCheck Check);
// For tests of the component layer only: Check answers LookForTrayHosts (nullptr: as above).
void SetTrayHostsCheck(TrayHostsCheck Check);
// For tests of the component layer only: Check answers IconHosted (nullptr: who reads the
// item, or where Qt's window of the icon is). What the other checks claim does not count
// there, as a watcher's or a selection owner's claim does not.
void SetIconHostedCheck(TrayAvailabilityCheck Check);
