#include "components/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Menu.h"
#include "components/internal/AfterFirstPaint.h"
#include "components/internal/Dispatch.h"
#include "components/internal/Ownership.h"
#include "components/internal/Pictures.h"
#include "components/internal/Text.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayHostRequests.h"
#include "components/internal/TrayHosts.h"
#include "components/internal/TrayIconWindow.h"
#include "components/internal/TrayMouse.h"
#include "components/internal/X11Frame.h"
#include "core/StartupTrace.h"

// The tray's policy: when the icon is added (which hosts, how long to wait for one), when
// the window hides in it and comes back, and what each mouse command does. What it stands on
// is each in a file of its own (internal/TrayHosts, TrayHostRequests, TrayAvailability,
// TrayIconWindow, TrayMouse). Some 450 lines: the host's coming and going, the hiding and the
// commands share one state (is the icon added, is it hosted, is the window hidden in it), which
// split across files would be passed back and forth.
struct TTrayIcon::Private : QObject {
    explicit Private(TTrayIcon& Icon);

    // Watches the main window for minimising, and the mouse on the icon's window.
    bool eventFilter(QObject* Object, QEvent* Event) override;

    // Adds the icon in the tray host there is, making Qt's icon on first use.
    void AddIcon();
    // A tray host may have come: the icon, wanted but not yet added, is added in it once the
    // desktop has said which hosts there are (HostsFound).
    void HostMayHaveCome();
    void HostsFound(const TrayHosts& Hosts);
    // Whether Qt's icon is in a tray host right now, whatever the desktop claims.
    bool IconHosted() const;
    // Hands the menu to Qt where a StatusNotifierItem host reads it over D-Bus.
    void GiveMenuToHost();
    bool IconAdded() const { return Tray && Tray->isVisible(); }
    void Activated(QSystemTrayIcon::ActivationReason Reason);
    void Command(TTrayIconMouse Command);
    // A double-click on the icon's window; MenuWasOpen: its second press came on the menu.
    void DoubleClicked(bool MenuWasOpen);
    void PopupOnRelease();
    void OpenPopup();
    void HideInIcon();
    void RemoveIcon();
    void BringBackFromIcon();
    void SessionEnding();
    // The tray host went away: unless one takes the icon within HostGraceMs, a window
    // hidden in it comes back as a minimised one.
    void HostGone();
    void CheckIconKept();
    TForm* MainWindowForm() const;
    // Runs one of the icon's handlers through the dispatch point, like every handler.
    void Dispatch(const std::function<void()>& Handler);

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
    QDBusServiceWatcher HostWatcher;
};

TTrayIcon::Private::Private(TTrayIcon& Icon)
    : Icon(Icon),
      Mouse(
          this,
          [this](bool MenuWasOpen) {
              Dispatch([this, MenuWasOpen] { DoubleClicked(MenuWasOpen); });
          },
          [this] { Dispatch([this] { OpenPopup(); }); }) {
    // The session's end: the icon goes at once. Doing nothing more agrees to the end.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { Dispatch([this] { SessionEnding(); }); });
    // The program's end: the icon goes with the loop; the window stays as it is.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { Dispatch([this] { RemoveIcon(); }); });
    HostGrace.setSingleShot(true);
    HostGrace.setInterval(TTrayIcon::HostGraceMs);
    connect(&HostGrace, &QTimer::timeout, this, [this] { Dispatch([this] { CheckIconKept(); }); });
    // A StatusNotifierItem host goes with the bus name of its watcher.
    HostWatcher.setConnection(QDBusConnection::sessionBus());
    HostWatcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    HostWatcher.addWatchedService(QLatin1String(StatusNotifierWatcherService));
    connect(&HostWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { Dispatch([this] { HostGone(); }); });
    HostSettle.setSingleShot(true);
    HostSettle.setInterval(HostSettleMs);
    connect(&HostSettle, &QTimer::timeout, this, [this] {
        Dispatch([this] {
            HostSettled = true;
            HostMayHaveCome();
        });
    });
    WatchForTrayHosts(this, [this] { Dispatch([this] { HostMayHaveCome(); }); });
    // A StatusNotifierItem host may go while its watcher stays on the bus and claims it.
    WatchForItemReadersGoing(this, [this] { Dispatch([this] { HostGone(); }); });
    qApp->installEventFilter(this);
}

void TTrayIcon::Private::AddIcon() {
    if (!Tray) {
        // Qt settles on its tray protocol for good when its first icon is made: made before
        // a StatusNotifierItem host is there, it would never use one.
        Tray = new QSystemTrayIcon(ApplicationIcon(), QtParentFor(Icon.Owner()));
        Tray->setObjectName(QString::fromStdString(Icon.Name()));
        if (!Icon.IconHint.empty()) {
            Tray->setToolTip(FromWindows1254(Icon.IconHint));
        }
        connect(Tray.data(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason Reason) {
                    Dispatch([this, Reason] { Activated(Reason); });
                });
    }
    ShowWithSmallWindowIcon(*Tray);
    GiveMenuToHost();
    // A StatusNotifierItem host's requests carry points worth reading; only then are the
    // program's incoming D-Bus calls looked at.
    if (!QtHoldsIconWindow()) {
        StartWatchingHostRequests();
    }
}

void TTrayIcon::Private::HostMayHaveCome() {
    if (!Icon.IsVisible || IconAdded()) {
        return;
    }
    if (LookingForHosts) {
        LookAgain = true;
        return;
    }
    LookingForHosts = true;
    // The window and the first refresh go on meanwhile: a watcher may be slow to answer.
    LookForTrayHosts(
        this, [this](const TrayHosts& Hosts) { Dispatch([this, &Hosts] { HostsFound(Hosts); }); });
}

void TTrayIcon::Private::HostsFound(const TrayHosts& Hosts) {
    LookingForHosts = false;
    if (std::exchange(LookAgain, false)) {
        HostMayHaveCome();
        return;
    }
    if (!Icon.IsVisible || IconAdded() || !Hosts.Any()) {
        return;
    }
    // A panel that offers both protocols (MATE's) may announce its XEmbed tray before its
    // StatusNotifierItem host, and Qt, taking XEmbed then, would keep it for good.
    if (!Hosts.StatusNotifierHost && Hosts.StatusNotifierWatcher && !HostSettled) {
        if (!HostSettle.isActive()) {
            HostSettle.start();
        }
        return;
    }
    HostSettle.stop();
    // Qt takes the D-Bus protocol where a host is registered: the host's first reading of
    // the item is to be seen.
    if (Hosts.StatusNotifierHost) {
        StartWatchingHostRequests();
    }
    AddIcon();
}

bool TTrayIcon::Private::IconHosted() const {
    return IconAdded() && ::IconHosted(QtIconWindow());
}

void TTrayIcon::Private::GiveMenuToHost() {
    if (!Tray) {
        return;
    }
    // Under XEmbed Qt would open a menu it has on the right button's press; there the icon
    // opens it itself, on the release.
    QMenu* Menu = Icon.Menu != nullptr && !QtHoldsIconWindow()
                      ? qobject_cast<QMenu*>(Icon.Menu->Widget())
                      : nullptr;
    if (Tray->contextMenu() != Menu) {
        Tray->setContextMenu(Menu);
    }
}

bool TTrayIcon::Private::eventFilter(QObject* Object, QEvent* Event) {
    switch (Event->type()) {
        case QEvent::WindowStateChange: {
            const TForm* Form = MainWindowForm();
            // A minimise is the user's, of a window on the screen. A window manager may
            // report a window minimised for a moment while it is still mapping it: mutter 48
            // sets WM_STATE Iconic before the window was ever viewable, then Normal again,
            // and Qt's X11 platform passes each on as a state change (seen on Qt 6.8). Taken
            // for a minimise, that would hide the window at every start and restore.
            if (Icon.IsVisible && Form != nullptr && Object == Form->Widget() &&
                Form->Widget()->isMinimized() && Form->ShownSinceMap()) {
                // Once the minimise has run its course: hiding in the middle of it would
                // leave the window manager with a half-done state change.
                QMetaObject::invokeMethod(
                    this, [this] { Dispatch([this] { HideInIcon(); }); }, Qt::QueuedConnection);
            }
            break;
        }
        case QEvent::Show:
            // Qt shows the icon's window when an XEmbed host docks it: the menu is the
            // icon's own to open there.
            if (IsIconWindow(Object)) {
                GiveMenuToHost();
            }
            break;
        case QEvent::Hide:
            // Qt hides the icon's window when its tray host goes, and shows it again in
            // the next one.
            if (IsIconWindow(Object)) {
                HostGone();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            // The same event comes to the window's widget; that is where it counts.
            if (auto* Widget = qobject_cast<QWidget*>(Object)) {
                return Mouse.Event(Widget, static_cast<QMouseEvent*>(Event), IsIconWindow(Widget),
                                   TrayIconGeometry(Tray));
            }
            break;
        default:
            break;
    }
    return false;
}

void TTrayIcon::Private::Activated(QSystemTrayIcon::ActivationReason Reason) {
    // Qt knows where the icon is only when it holds the icon's own window (XEmbed); only
    // then are its mouse buttons seen, double-clicks among them.
    const bool SeesDoubleClicks = TrayIconGeometry(Tray).isValid();
    // The point of a StatusNotifierItem host's menu request belongs to that request alone.
    HostMenuPoint = TakeHostMenuPoint();
    if (Reason != QSystemTrayIcon::Context) {
        HostMenuPoint.reset();
    }
    Command(TrayMouseCommandOf(Reason, SeesDoubleClicks));
    HostMenuPoint.reset();
}

void TTrayIcon::Private::Command(TTrayIconMouse Command) {
    if (Command == imNone) {
        return;
    }
    if (Command == Icon.RestoreCommand) {
        Icon.Restore();
    }
    if (Command == Icon.PopupOn) {
        PopupOnRelease();
    }
}

void TTrayIcon::Private::DoubleClicked(bool MenuWasOpen) {
    Command(imDoubleClick);
    // Qt closes every open menu when it shows a window; the menu comes back where it was.
    if (MenuWasOpen && Icon.Menu != nullptr && !Icon.Menu->Widget()->isVisible()) {
        Icon.Menu->Popup(PopupAt.x(), PopupAt.y());
    }
}

void TTrayIcon::Private::PopupOnRelease() {
    // XEmbed reports the right button's press; its release comes to the icon's window
    // afterwards. Other reports come with no button held.
    if (QGuiApplication::mouseButtons() & Qt::RightButton) {
        Mouse.AwaitRelease();
    } else {
        OpenPopup();
    }
}

void TTrayIcon::Private::OpenPopup() {
    if (Icon.Menu == nullptr) {
        return;
    }
    if (QWidget* Active = QApplication::activeWindow()) {
        Active->raise();
        Active->activateWindow();
    }
    // Where the host's pointer is may be unknown to the program (its panel another client's
    // surface, as under Xwayland): the host's own point wins.
    PopupAt = HostMenuPoint.value_or(QCursor::pos());
    Icon.Menu->Popup(PopupAt.x(), PopupAt.y());
}

void TTrayIcon::Private::HideInIcon() {
    TForm* Form = MainWindowForm();
    // Without a notification area to come back from, the window stays a minimised one
    // with its task-bar entry.
    if (!Icon.IsVisible || !IconHosted() || Form == nullptr || !Form->Widget()->isMinimized()) {
        return;
    }
    Form->SetVisible(false);
}

void TTrayIcon::Private::RemoveIcon() {
    Mouse.Reset();
    HostGrace.stop();
    Icon.IsVisible = false;
    if (Tray) {
        Tray->hide();
    }
}

void TTrayIcon::Private::BringBackFromIcon() {
    TForm* Form = MainWindowForm();
    // Hidden in the icon: hidden while minimised. It maps minimised whatever brought it back
    // last time (a restore from the icon leaves the window manager told to map it open).
    if (Form != nullptr && !Form->Widget()->isVisible() && Form->Widget()->isMinimized()) {
        MapMinimisedNext(Form->Widget()->windowHandle());
        Form->SetVisible(true);
    }
}

void TTrayIcon::Private::HostGone() {
    if (Icon.IsVisible && IconAdded()) {
        HostGrace.start();
    }
}

void TTrayIcon::Private::CheckIconKept() {
    if (!Icon.IsVisible || !IconAdded()) {
        return;
    }
    if (!IconHosted()) {
        BringBackFromIcon();
    }
}

void TTrayIcon::Private::SessionEnding() {
    // The log-off may yet be cancelled; the icon stays away even then.
    Icon.SetVisible(false);
}

void TTrayIcon::Private::Dispatch(const std::function<void()>& Handler) {
    DispatchEvent([&Handler](TObject*) { Handler(); }, &Icon);
}

TForm* TTrayIcon::Private::MainWindowForm() const {
    // While the main form is still being built, the icon belongs to it.
    if (TForm* Main = Application->MainForm()) {
        return Main;
    }
    return dynamic_cast<TForm*>(Icon.Owner());
}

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

TTrayIcon::TTrayIcon(TComponent* Owner)
    : TComponent(Owner), Data(std::make_unique<Private>(*this)) {}

TTrayIcon::~TTrayIcon() {
    delete Data->Tray.data();
}

void TTrayIcon::SetVisible(bool Visible) {
    if (Visible == IsVisible) {
        return;
    }
    if (!Visible) {
        Data->RemoveIcon();
        // A window hidden in the icon would be lost without it: it comes back as a
        // minimised window with its task-bar entry.
        Data->BringBackFromIcon();
        return;
    }
    IsVisible = true;
    // Asked for while its window is built: that window's first paint goes first.
    auto* Form = dynamic_cast<TForm*>(Owner());
    if (Application->BuildingDesign() && Form != nullptr) {
        AfterFirstPaint(Form->Widget(), Data.get(),
                        [this] { Data->Dispatch([this] { Data->HostMayHaveCome(); }); });
        return;
    }
    // Without a host the window starts as usual; the icon comes with the first host.
    Data->HostMayHaveCome();
    KUR_STARTUP_MARK("tray: notification area looked for");
}

void TTrayIcon::SetPopupMenu(TPopupMenu* Menu) {
    if (this->Menu != nullptr) {
        RemoveFreeNotification(this->Menu);
    }
    this->Menu = Menu;
    if (this->Menu != nullptr) {
        FreeNotification(this->Menu);
    }
    Data->GiveMenuToHost();
}

void TTrayIcon::SetHint(std::string Hint) {
    IconHint = std::move(Hint);
    if (Data->Tray) {
        Data->Tray->setToolTip(FromWindows1254(IconHint));
    }
}

void TTrayIcon::Restore() {
    TForm* Form = Data->MainWindowForm();
    if (Form == nullptr) {
        return;
    }
    QWidget* Window = Form->Widget();
    Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    Form->Show();
    Window->activateWindow();
}

void TTrayIcon::NameChanged() {
    if (Data->Tray) {
        Data->Tray->setObjectName(QString::fromStdString(Name()));
    }
}

void TTrayIcon::Notification(TComponent* Component) {
    TComponent::Notification(Component);
    if (Component == Menu) {
        Menu = nullptr;
        Data->GiveMenuToHost();
    }
}
