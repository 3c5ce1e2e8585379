#pragma once

// Inside the component layer only, and its tests: what a StatusNotifierItem host asks of the
// program's item over the session bus, seen through QtDBus's spy hook (QtDetails): who has
// read the item, and the point of the last request to open its menu, which Qt drops.

#include <QPoint>

#include <functional>
#include <optional>

class QDBusMessage;
class QObject;

// Every request reaching the program passes NoteHostRequest before Qt runs it, from the
// first call on. The first call also checks once that the hook fires on this Qt: a request
// of the program's own, from a second connection to the bus, has to pass it before it is
// answered (HostRequestHook).
void StartWatchingHostRequests();
void NoteHostRequest(const QDBusMessage& Request);

// Whether the hook is known to fire. Unknown until the check is answered (and then taken
// as firing); Silent: the requests are not seen, and the item counts as read while the
// watcher is on the bus, the menu opening at the pointer.
enum class HostRequestHookState { Unknown, Fires, Silent };
HostRequestHookState HostRequestHook();

// Whether a program that read the item (a host, or a watcher showing it itself) is still
// connected and the watcher it was read for has not gone. XApp's watcher (Cinnamon's) shows
// the item only through an XApp status icon monitor of the panel's: it counts only while one
// is on the bus.
bool ItemRead();
// Runs Check from the event loop, while Context lives, whenever a program that read the
// item leaves the session bus, the watcher goes, or the last XApp monitor: the icon may have
// lost its host.
void WatchForItemReadersGoing(QObject* Context, const std::function<void()>& Check);

// The point of the last request to open the item's menu, once, or nothing.
std::optional<QPoint> TakeHostMenuPoint();

// Only tests: what adds the hook (QtDBus's qDBusAddSpyHook, QtDetails.h), to stand in for a
// Qt on which it never fires. Set before the process's first StartWatchingHostRequests.
using SpyHookAdder = void (*)(void (*Hook)(const QDBusMessage&));
void SetSpyHookAdder(SpyHookAdder Adder);
