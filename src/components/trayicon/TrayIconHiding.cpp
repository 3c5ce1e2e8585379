// TTrayIcon: the main window hidden in the icon, and brought back from it.

#include <QWidget>

#include "components/Application.h"
#include "components/Form.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayIconWindow.h"
#include "components/internal/Widgets.h"
#include "components/internal/X11Frame.h"
#include "components/trayicon/TrayIconPrivate.h"

bool TTrayIcon::Private::IconHosted() const {
    return IconAdded() && ::IconHosted(QtIconWindow());
}

void TTrayIcon::Private::HideInIcon() {
    TForm* Form = MainWindowForm();
    // Without a notification area to come back from, the window stays a minimised one
    // with its task-bar entry.
    if (!Icon.IsVisible || !IconHosted() || Form == nullptr || !WidgetOf(*Form)->isMinimized()) {
        return;
    }
    Form->SetVisible(false);
}

void TTrayIcon::Private::BringBackFromIcon() {
    TForm* Form = MainWindowForm();
    // Hidden in the icon: hidden while minimised. It maps minimised whatever brought it back
    // last time (a restore from the icon leaves the window manager told to map it open).
    if (Form != nullptr && !WidgetOf(*Form)->isVisible() && WidgetOf(*Form)->isMinimized()) {
        MapMinimisedNext(WidgetOf(*Form)->windowHandle());
        Form->SetVisible(true);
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

void TTrayIcon::Private::RestoreWindow() {
    TForm* Form = MainWindowForm();
    if (Form == nullptr) {
        return;
    }
    QWidget* Window = WidgetOf(*Form);
    Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    Form->Show();
    Window->activateWindow();
}

TForm* TTrayIcon::Private::MainWindowForm() const {
    // While the main form is still being built, the icon belongs to it.
    if (TForm* Main = Application->MainForm()) {
        return Main;
    }
    return dynamic_cast<TForm*>(Icon.Owner());
}
