#include "components/TrayIcon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <utility>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Menu.h"
#include "components/internal/Ownership.h"
#include "components/internal/Pictures.h"
#include "components/internal/SettingError.h"
#include "components/internal/Text.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayMouse.h"

struct TTrayIcon::Private : QObject {
    explicit Private(TTrayIcon& Icon);

    // Watches the main window for minimising, and the right button for its release.
    bool eventFilter(QObject* Object, QEvent* Event) override;

    void Activated(QSystemTrayIcon::ActivationReason Reason);
    void PopupOnRelease();
    void OpenPopup();
    void HideInIcon();
    void RemoveIcon();
    void BringBackFromIcon();
    void SessionEnding();
    TForm* MainWindowForm() const;
    // Runs one of the icon's handlers through the dispatch point, like every handler.
    void Dispatch(const std::function<void()>& Handler);

    TTrayIcon& Icon;
    // Guarded: the owner's widget, its Qt parent, may be gone first.
    QPointer<QSystemTrayIcon> Tray;
    // The right button went down on the icon and asked for the menu; it opens on release.
    bool AwaitingRelease = false;
};

TTrayIcon::Private::Private(TTrayIcon& Icon) : Icon(Icon) {
    // The application's icon as Initialize set it: the same decoded pictures, not a second
    // copy of all eight sizes (some 360 KB).
    const QIcon Shown = QApplication::windowIcon();
    Tray =
        new QSystemTrayIcon(Shown.isNull() ? ApplicationIcon() : Shown, QtParentFor(Icon.Owner()));
    connect(Tray.data(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason Reason) {
                Dispatch([this, Reason] { Activated(Reason); });
            });
    // The session's end: the icon goes at once. Doing nothing more agrees to the end.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { Dispatch([this] { SessionEnding(); }); });
    // The program's end: the icon goes with the loop; the window stays as it is.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { Dispatch([this] { RemoveIcon(); }); });
    qApp->installEventFilter(this);
}

bool TTrayIcon::Private::eventFilter(QObject* Object, QEvent* Event) {
    switch (Event->type()) {
        case QEvent::WindowStateChange: {
            const TForm* Form = MainWindowForm();
            if (Icon.IsVisible && Form != nullptr && Object == Form->Widget() &&
                Form->Widget()->isMinimized()) {
                // Once the minimise has run its course: hiding in the middle of it would
                // leave the window manager with a half-done state change.
                QMetaObject::invokeMethod(
                    this, [this] { Dispatch([this] { HideInIcon(); }); }, Qt::QueuedConnection);
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A new press ends the wait: the release that would open the menu went elsewhere.
            AwaitingRelease = false;
            break;
        case QEvent::MouseButtonRelease:
            if (AwaitingRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton) {
                AwaitingRelease = false;
                QMetaObject::invokeMethod(
                    this, [this] { Dispatch([this] { OpenPopup(); }); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
    }
    return false;
}

void TTrayIcon::Private::Activated(QSystemTrayIcon::ActivationReason Reason) {
    // Qt knows where the icon is only when it holds the icon's own window (XEmbed), and
    // only then does it tell double-clicks from single clicks.
    const bool SeesDoubleClicks = Tray && Tray->geometry().isValid();
    const TTrayIconMouse Command = TrayMouseCommandOf(Reason, SeesDoubleClicks);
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

void TTrayIcon::Private::PopupOnRelease() {
    // XEmbed reports the right button's press; its release comes to the icon's window
    // afterwards. Other reports come with no button held.
    if (QGuiApplication::mouseButtons() & Qt::RightButton) {
        AwaitingRelease = true;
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
    const QPoint At = QCursor::pos();
    Icon.Menu->Popup(At.x(), At.y());
}

void TTrayIcon::Private::HideInIcon() {
    TForm* Form = MainWindowForm();
    // Without a notification area to come back from, the window stays a minimised one
    // with its task-bar entry.
    if (!Icon.IsVisible || Form == nullptr || !Form->Widget()->isMinimized() || !TrayAvailable()) {
        return;
    }
    Form->SetVisible(false);
}

void TTrayIcon::Private::RemoveIcon() {
    AwaitingRelease = false;
    if (Tray) {
        Tray->hide();
    }
    Icon.IsVisible = false;
}

void TTrayIcon::Private::BringBackFromIcon() {
    TForm* Form = MainWindowForm();
    // Hidden in the icon: hidden while minimised.
    if (Form != nullptr && !Form->Widget()->isVisible() && Form->Widget()->isMinimized()) {
        Form->SetVisible(true);
    }
}

void TTrayIcon::Private::SessionEnding() {
    // The log-off may yet be cancelled; the icon stays away even then.
    Icon.SetVisible(false);
}

void TTrayIcon::Private::Dispatch(const std::function<void()>& Handler) {
    Application->Dispatch([&Handler](TObject*) { Handler(); }, &Icon);
}

TForm* TTrayIcon::Private::MainWindowForm() const {
    // While the main form is still being built, the icon belongs to it.
    if (TForm* Main = Application->MainForm()) {
        return Main;
    }
    return dynamic_cast<TForm*>(Icon.Owner());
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
    if (!TrayAvailable()) {
        throw SettingError(*this, "Visible", CannotCreateMessage);
    }
    if (Data->Tray) {
        Data->Tray->show();
    }
    IsVisible = true;
}

void TTrayIcon::SetPopupMenu(TPopupMenu* Menu) {
    if (this->Menu != nullptr) {
        RemoveFreeNotification(this->Menu);
    }
    this->Menu = Menu;
    if (this->Menu != nullptr) {
        FreeNotification(this->Menu);
    }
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
    }
}
