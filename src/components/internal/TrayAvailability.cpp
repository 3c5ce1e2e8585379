#include "components/internal/TrayAvailability.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLatin1String>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <utility>

#include "components/internal/X11.h"

// QtDBus runs every registered function on each method call reaching the program, on the
// main thread, before the call itself is delivered.
extern void qDBusAddSpyHook(void (*Hook)(const QDBusMessage&));

namespace {

TrayAvailabilityCheck Override = nullptr;
TrayGeometryCheck GeometryOverride = nullptr;
TrayHostsCheck HostsOverride = nullptr;
TrayAvailabilityCheck HostedOverride = nullptr;
std::optional<QPoint> HostMenuPoint;

const QLatin1String WatcherService("org.kde.StatusNotifierWatcher");

// A watcher that does not answer this soon is taken for one without a host; it says when one
// registers.
constexpr int WatcherAnswerMs = 2000;

QDBusMessage HostRegisteredQuestion() {
    QDBusMessage Get = QDBusMessage::createMethodCall(
        WatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    Get << QString(WatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    // Only a watcher that is there counts: asking must not start one.
    Get.setAutoStartService(false);
    return Get;
}

// The watcher's answer: whether it is there, and whether it says a host registered.
void ReadHostRegistered(const QDBusMessage& Reply, TrayHosts& Hosts) {
    if (Reply.type() == QDBusMessage::ReplyMessage) {
        Hosts.StatusNotifierWatcher = true;
        Hosts.StatusNotifierHost =
            !Reply.arguments().isEmpty() &&
            Reply.arguments().first().value<QDBusVariant>().variant().toBool();
        return;
    }
    // Any other failure (no answer in time, a watcher without the property) is a watcher
    // without a host.
    const QString Error = Reply.errorName();
    Hosts.StatusNotifierWatcher =
        Error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
        Error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") &&
        Error != QLatin1String("org.freedesktop.DBus.Error.Disconnected");
    Hosts.StatusNotifierHost = false;
}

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
            WatcherService, Bus, QDBusServiceWatcher::WatchForUnregistration, qApp);
        QObject::connect(WatcherLeaving, &QDBusServiceWatcher::serviceUnregistered, Gone, [this] {
            for (const QString& Name : std::as_const(Names)) {
                Leaving->removeWatchedService(Name);
            }
            Names.clear();
            Gone->start();
        });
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

    bool Any() const { return !Names.isEmpty(); }

    QPointer<QTimer> Gone;

private:
    QSet<QString> Names;
    QDBusServiceWatcher* Leaving = nullptr;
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

// Whether Qt's window of the icon sits in a tray host's window on the screen. Off X11 (the
// tests' offscreen platform) Qt's own idea of it is all there is.
bool Embedded(const QWidget* IconWindow) {
    xcb_connection_t* Connection = X11Connection();
    if (Connection == nullptr || IconWindow->windowHandle() == nullptr ||
        IconWindow->windowHandle()->handle() == nullptr) {
        return IconWindow->isVisible();
    }
    const auto Native = static_cast<xcb_window_t>(IconWindow->winId());
    const X11Reply<xcb_query_tree_reply_t> Tree(
        xcb_query_tree_reply(Connection, xcb_query_tree(Connection, Native), nullptr));
    const X11Reply<xcb_get_window_attributes_reply_t> Attributes(xcb_get_window_attributes_reply(
        Connection, xcb_get_window_attributes(Connection, Native), nullptr));
    // A tray host takes the window into a window of its own and maps it there; one that only
    // owns the selection leaves it a child of the root window, unmapped.
    return Tree != nullptr && Attributes != nullptr && Tree->parent != Tree->root &&
           Attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The XEmbed tray selection of the display's default screen (DISPLAY's ".N", else 0).
xcb_atom_t TraySelection(xcb_connection_t* Connection) {
    const QByteArray Display = qgetenv("DISPLAY");
    const int Dot = Display.lastIndexOf('.');
    const int Colon = Display.lastIndexOf(':');
    const QByteArray Screen = Dot > Colon ? Display.mid(Dot + 1) : QByteArray("0");
    const QByteArray Name = "_NET_SYSTEM_TRAY_S" + Screen;
    return InternAtom(Connection, std::string_view(Name.constData(), Name.size()));
}

bool XEmbedTrayOwned() {
    xcb_connection_t* Connection = X11Connection();
    if (Connection == nullptr) {
        return false;
    }
    const xcb_atom_t Selection = TraySelection(Connection);
    if (Selection == XCB_ATOM_NONE) {
        return false;
    }
    const X11Reply<xcb_get_selection_owner_reply_t> Owner(xcb_get_selection_owner_reply(
        Connection, xcb_get_selection_owner(Connection, Selection), nullptr));
    return Owner != nullptr && Owner->owner != XCB_WINDOW_NONE;
}

// What tells of a tray host coming. A new XEmbed tray host announces itself with a MANAGER
// message to the root window, which Qt listens to already.
class HostWatch : public QAbstractNativeEventFilter {
public:
    HostWatch() {
        Check = new QTimer(qApp);
        Check->setSingleShot(true);
        Check->setInterval(0);
        QDBusConnection Bus = QDBusConnection::sessionBus();
        auto* Watcher = new QDBusServiceWatcher(WatcherService, Bus,
                                                QDBusServiceWatcher::WatchForRegistration, qApp);
        QObject::connect(Watcher, &QDBusServiceWatcher::serviceRegistered, Check,
                         [Timer = Check] { Timer->start(); });
        Bus.connect(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), Check, SLOT(start()));
        if (xcb_connection_t* Connection = X11Connection()) {
            Manager = InternAtom(Connection, "MANAGER");
            Selection = TraySelection(Connection);
            qApp->installNativeEventFilter(this);
        }
    }

    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
        if (Type != "xcb_generic_event_t" || Check == nullptr) {
            return false;
        }
        const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
        if ((Event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* Client = static_cast<const xcb_client_message_event_t*>(Message);
            if (Client->type == Manager && Client->format == 32 &&
                Client->data.data32[1] == Selection) {
                Check->start();
            }
        }
        return false;
    }

    QPointer<QTimer> Check;

private:
    xcb_atom_t Manager = XCB_ATOM_NONE;
    xcb_atom_t Selection = XCB_ATOM_NONE;
};

HostWatch& Watch() {
    // Lives as long as the program; its timer and bus watcher go with the application.
    static HostWatch* const Instance = new HostWatch;
    return *Instance;
}

}  // namespace

bool TrayAvailable() {
    return Override != nullptr ? Override() : QSystemTrayIcon::isSystemTrayAvailable();
}

void LookForTrayHosts(QObject* Context, const std::function<void(const TrayHosts&)>& Found) {
    if (HostsOverride != nullptr) {
        Found(HostsOverride());
        return;
    }
    TrayHosts Hosts;
    if (Override != nullptr) {
        Hosts.StatusNotifierWatcher = Hosts.StatusNotifierHost = Override();
        Found(Hosts);
        return;
    }
    Hosts.XEmbed = XEmbedTrayOwned();
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected()) {
        Found(Hosts);
        return;
    }
    auto* Answer =
        new QDBusPendingCallWatcher(Bus.asyncCall(HostRegisteredQuestion(), WatcherAnswerMs));
    QObject::connect(Answer, &QDBusPendingCallWatcher::finished, Context,
                     [Hosts, Found](QDBusPendingCallWatcher* Call) mutable {
                         ReadHostRegistered(Call->reply(), Hosts);
                         Found(Hosts);
                     });
    // Freed once answered, whether Context still lives or not.
    QObject::connect(Answer, &QDBusPendingCallWatcher::finished, Answer, &QObject::deleteLater);
}

bool IconHosted(const QWidget* IconWindow) {
    if (HostedOverride != nullptr) {
        return HostedOverride();
    }
    return IconWindow != nullptr ? Embedded(IconWindow) : Readers().Any();
}

void WatchForItemReadersGoing(QObject* Context, const std::function<void()>& Check) {
    if (QTimer* Timer = Readers().Gone) {
        QObject::connect(Timer, &QTimer::timeout, Context, Check);
    }
}

void WatchForTrayHosts(QObject* Context, const std::function<void()>& Check) {
    if (QTimer* Timer = Watch().Check) {
        QObject::connect(Timer, &QTimer::timeout, Context, Check);
    }
}

void ReportTrayHostChange() {
    if (QTimer* Timer = Watch().Check) {
        Timer->start();
    }
}

QRect TrayIconGeometry(const QSystemTrayIcon* Tray) {
    if (GeometryOverride != nullptr) {
        return GeometryOverride();
    }
    return Tray != nullptr ? Tray->geometry() : QRect();
}

void StartWatchingHostRequests() {
    static const bool Started = [] {
        qDBusAddSpyHook(NoteHostRequest);
        return true;
    }();
    (void)Started;
}

void NoteHostRequest(const QDBusMessage& Request) {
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

std::optional<QPoint> TakeHostMenuPoint() {
    return std::exchange(HostMenuPoint, std::nullopt);
}

void SetTrayAvailabilityCheck(TrayAvailabilityCheck Check) {
    Override = Check;
}

void SetTrayGeometryCheck(TrayGeometryCheck Check) {
    GeometryOverride = Check;
}

void SetTrayHostsCheck(TrayHostsCheck Check) {
    HostsOverride = Check;
}

void SetIconHostedCheck(TrayAvailabilityCheck Check) {
    HostedOverride = Check;
}
