#include "components/internal/TrayHostRequests.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QLatin1String>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <utility>

#include "components/internal/QtDetails.h"
#include "components/internal/TrayHosts.h"

namespace {

const QLatin1String WatcherService(StatusNotifierWatcherService);
// XApp's watcher (xapp-sn-watcher, Cinnamon's) owns this name beside the watcher's own. It
// reads every item itself and shows none: it hands each on as an XApp status icon to the
// XApp status icon monitors (the panel's applets), each of which owns a name under
// MonitorNamespace while it runs (libxapp's XAppStatusIconMonitor; seen on XApp 2.8). The
// watcher stays on the bus when its monitors go (with the panel): it hosts nothing then.
const QLatin1String XAppWatcherService("org.x.StatusNotifierWatcher");
const QLatin1String MonitorNamespace("org.x.StatusIconMonitor");

bool IsMonitorName(const QString& Name) {
    return Name == MonitorNamespace ||
           (Name.startsWith(MonitorNamespace) && Name.at(MonitorNamespace.size()) == u'.');
}

std::optional<QPoint> HostMenuPoint;

// The programs on the session bus (by their unique names) that have read the
// StatusNotifierItem since the watcher last came, and the watch on their leaving.
class ItemReaders {
public:
    ItemReaders() {
        Gone = new QTimer(qApp);
        Gone->setSingleShot(true);
        Gone->setInterval(0);
        QDBusConnection Bus = QDBusConnection::sessionBus();
        Leaving = new QDBusServiceWatcher(qApp);
        Leaving->setConnection(Bus);
        Leaving->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(Leaving, &QDBusServiceWatcher::serviceUnregistered, Gone,
                         [this](const QString& Name) { Forget(Name); });
        // What was read for a watcher that went is hosted by nobody now: the item is
        // registered anew with the next watcher, whose host reads it again.
        auto* WatcherLeaving = new QDBusServiceWatcher(
            WatcherService, Bus, QDBusServiceWatcher::WatchForOwnerChange, qApp);
        QObject::connect(WatcherLeaving, &QDBusServiceWatcher::serviceRegistered, Gone,
                         [this] { Watcher = true; });
        QObject::connect(WatcherLeaving, &QDBusServiceWatcher::serviceUnregistered, Gone, [this] {
            Watcher = false;
            for (const QString& Name : std::as_const(Names)) {
                Leaving->removeWatchedService(Name);
            }
            Names.clear();
            Gone->start();
        });
        WatchXApp(Bus);
    }

    void Note(const QString& Name) {
        if (Name.isEmpty() || Names.contains(Name) ||
            Name == QDBusConnection::sessionBus().baseService()) {
            return;
        }
        Names.insert(Name);
        Leaving->addWatchedService(Name);
        // It may have left between its request and this watch; the bus answers after it has
        // taken the watch, so one of the two tells.
        QDBusMessage Owned = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        Owned << Name;
        auto* Answer = new QDBusPendingCallWatcher(
            QDBusConnection::sessionBus().asyncCall(Owned, WatcherAnswerMs), Gone);
        QObject::connect(Answer, &QDBusPendingCallWatcher::finished, Gone,
                         [this, Name](QDBusPendingCallWatcher* Call) {
                             Call->deleteLater();
                             const QDBusMessage Reply = Call->reply();
                             if (Reply.type() == QDBusMessage::ReplyMessage &&
                                 !Reply.arguments().isEmpty() &&
                                 !Reply.arguments().first().toBool()) {
                                 Forget(Name);
                             }
                         });
    }

    void Forget(const QString& Name) {
        if (Names.remove(Name)) {
            Leaving->removeWatchedService(Name);
            Gone->start();
        }
    }

    // Whether one that read the item shows it: XApp's watcher only while a monitor runs.
    bool Any() const {
        for (const QString& Name : Names) {
            if (Name != XAppWatcher || !Monitors.isEmpty()) {
                return true;
            }
        }
        return false;
    }
    // Whether the watcher is on the bus: there when the item was added for its host, and
    // then as the bus says; XApp's counts only while a monitor runs.
    bool WatcherThere() const { return Watcher && (XAppWatcher.isEmpty() || !Monitors.isEmpty()); }

    QPointer<QTimer> Gone;

private:
    // Who owns XApp's watcher name, and which monitors run: watched from now on, and asked
    // of the bus once (an answer reflects every change before it, and those after it follow).
    void WatchXApp(QDBusConnection& Bus) {
        auto* Owner = new QDBusServiceWatcher(XAppWatcherService, Bus,
                                              QDBusServiceWatcher::WatchForOwnerChange, qApp);
        QObject::connect(Owner, &QDBusServiceWatcher::serviceOwnerChanged, Gone,
                         [this](const QString&, const QString&, const QString& New) {
                             XAppWatcher = New;
                             Gone->start();
                         });
        // The namespace's name and every name below it.
        auto* Monitor = new QDBusServiceWatcher(MonitorNamespace + QLatin1String("*"), Bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, qApp);
        QObject::connect(Monitor, &QDBusServiceWatcher::serviceOwnerChanged, Gone,
                         [this](const QString& Name, const QString&, const QString& New) {
                             if (!IsMonitorName(Name)) {
                                 return;
                             }
                             if (New.isEmpty()) {
                                 Monitors.remove(Name);
                                 // Perhaps the last: XApp's watcher would show nothing.
                                 Gone->start();
                             } else {
                                 Monitors.insert(Name);
                             }
                         });
        const QString DBus = QStringLiteral("org.freedesktop.DBus");
        const QString Path = QStringLiteral("/org/freedesktop/DBus");
        QDBusMessage AskOwner =
            QDBusMessage::createMethodCall(DBus, Path, DBus, QStringLiteral("GetNameOwner"));
        AskOwner << QString(XAppWatcherService);
        auto* OwnerAnswer =
            new QDBusPendingCallWatcher(Bus.asyncCall(AskOwner, WatcherAnswerMs), Gone);
        QObject::connect(
            OwnerAnswer, &QDBusPendingCallWatcher::finished, Gone,
            [this](QDBusPendingCallWatcher* Call) {
                Call->deleteLater();
                const QDBusMessage Reply = Call->reply();
                // No owner is an error answer: nothing to note.
                if (Reply.type() == QDBusMessage::ReplyMessage && !Reply.arguments().isEmpty()) {
                    XAppWatcher = Reply.arguments().first().toString();
                    Gone->start();
                }
            });
        const QDBusMessage AskNames =
            QDBusMessage::createMethodCall(DBus, Path, DBus, QStringLiteral("ListNames"));
        auto* NamesAnswer =
            new QDBusPendingCallWatcher(Bus.asyncCall(AskNames, WatcherAnswerMs), Gone);
        QObject::connect(
            NamesAnswer, &QDBusPendingCallWatcher::finished, Gone,
            [this](QDBusPendingCallWatcher* Call) {
                Call->deleteLater();
                const QDBusMessage Reply = Call->reply();
                if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty()) {
                    return;
                }
                Monitors.clear();
                for (const QString& Name : Reply.arguments().first().toStringList()) {
                    if (IsMonitorName(Name)) {
                        Monitors.insert(Name);
                    }
                }
                Gone->start();
            });
    }

    QSet<QString> Names;
    QDBusServiceWatcher* Leaving = nullptr;
    bool Watcher = true;
    // The unique name of XApp's watcher (empty: none), and the XApp monitors' names.
    QString XAppWatcher;
    QSet<QString> Monitors;
};

ItemReaders& Readers() {
    // Lives as long as the program; its timer and bus watchers go with the application.
    static ItemReaders* const Instance = new ItemReaders;
    return *Instance;
}

// Whether the request reads (or uses) the StatusNotifierItem or its exported menu.
bool ReadsItem(const QDBusMessage& Request) {
    static const QLatin1String ItemInterface("org.kde.StatusNotifierItem");
    static const QLatin1String MenuInterface("com.canonical.dbusmenu");
    if (Request.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    if (Request.interface() == ItemInterface || Request.interface() == MenuInterface) {
        return true;
    }
    if (Request.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
        Request.arguments().isEmpty()) {
        return false;
    }
    const QString Of = Request.arguments().first().toString();
    return Of == ItemInterface || Of == MenuInterface;
}

// The check that the spy hook fires: from a connection of its own the program asks its main
// connection for the introspection of "/", and that connection answers only after the hook
// has seen the request, if it fires.
const QLatin1String ProbeConnection("kur-spy-hook-check");
HostRequestHookState HookState = HostRequestHookState::Unknown;
QString ProbeSender;
bool ProbeSeen = false;
SpyHookAdder AddSpyHook = &qDBusAddSpyHook;

void CheckHookFires() {
    QDBusConnection Program = QDBusConnection::sessionBus();
    if (!Program.isConnected()) {
        return;
    }
    QDBusConnection Probe =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, ProbeConnection);
    if (!Probe.isConnected()) {
        QDBusConnection::disconnectFromBus(ProbeConnection);
        return;
    }
    ProbeSender = Probe.baseService();
    const QDBusMessage Ask = QDBusMessage::createMethodCall(
        Program.baseService(), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    auto* Answer = new QDBusPendingCallWatcher(Probe.asyncCall(Ask, WatcherAnswerMs), qApp);
    QObject::connect(Answer, &QDBusPendingCallWatcher::finished, Answer,
                     [Program = Program.baseService()](QDBusPendingCallWatcher* Call) {
                         Call->deleteLater();
                         // The program's own answer (with nothing at "/", an error) comes
                         // after the hook; one of the bus's, or none, says nothing of it.
                         // Qt 6.4 names the program as the error's sender; Qt 6.8 leaves
                         // the sender out, and only the program says UnknownObject.
                         const QDBusMessage Reply = Call->reply();
                         const bool ProgramAnswered =
                             Reply.service() == Program ||
                             Reply.errorName() ==
                                 QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
                         if (ProbeSeen) {
                             HookState = HostRequestHookState::Fires;
                         } else if (ProgramAnswered) {
                             HookState = HostRequestHookState::Silent;
                         }
                         QDBusConnection::disconnectFromBus(ProbeConnection);
                     });
}

}  // namespace

void StartWatchingHostRequests() {
    static const bool Started = [] {
        AddSpyHook(NoteHostRequest);
        // XApp's names are asked for now, well before a host's first reading.
        Readers();
        CheckHookFires();
        return true;
    }();
    (void)Started;
}

void NoteHostRequest(const QDBusMessage& Request) {
    if (!ProbeSender.isEmpty() && Request.service() == ProbeSender) {
        // Seen, so it fires: that needs no answer.
        ProbeSeen = true;
        HookState = HostRequestHookState::Fires;
        return;
    }
    if (ReadsItem(Request)) {
        Readers().Note(Request.service());
    }
    const QList<QVariant> Arguments = Request.arguments();
    if (Request.type() == QDBusMessage::MethodCallMessage &&
        Request.interface() == QLatin1String("org.kde.StatusNotifierItem") &&
        Request.member() == QLatin1String("ContextMenu") && Arguments.size() == 2) {
        HostMenuPoint = QPoint(Arguments.at(0).toInt(), Arguments.at(1).toInt());
    }
}

HostRequestHookState HostRequestHook() {
    return HookState;
}

bool ItemRead() {
    if (HookState == HostRequestHookState::Silent) {
        return Readers().WatcherThere();
    }
    return Readers().Any();
}

void WatchForItemReadersGoing(QObject* Context, const std::function<void()>& Check) {
    if (QTimer* Timer = Readers().Gone) {
        QObject::connect(Timer, &QTimer::timeout, Context, Check);
    }
}

std::optional<QPoint> TakeHostMenuPoint() {
    return std::exchange(HostMenuPoint, std::nullopt);
}

void SetSpyHookAdder(SpyHookAdder Adder) {
    AddSpyHook = Adder;
}
