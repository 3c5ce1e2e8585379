#include "components/internal/TrayIconWindow.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>

#include "components/internal/Pictures.h"
#include "components/internal/QtDetails.h"

namespace {

// The size of the icon the tray's own window is made with.
constexpr int TrayWindowIconSize = 16;

}  // namespace

bool IsIconWindow(const QObject* Object) {
    // Under XEmbed the icon is a window of Qt's own inside the tray host, which Qt names so.
    const auto* Widget = qobject_cast<const QWidget*>(Object);
    return Widget != nullptr && Widget->isWindow() &&
           Widget->objectName() == QLatin1String(QtDetails::IconWindowName);
}

QWidget* QtIconWindow() {
    const QWidgetList Windows = QApplication::topLevelWidgets();
    const auto Found = std::find_if(Windows.begin(), Windows.end(), IsIconWindow);
    return Found != Windows.end() ? *Found : nullptr;
}

void ShowWithSmallWindowIcon(QSystemTrayIcon& Tray) {
    const QList<QWidget*> Before = QApplication::topLevelWidgets();
    const bool AnyOnScreen = std::any_of(Before.begin(), Before.end(), [](const QWidget* Window) {
        return Window->testAttribute(Qt::WA_WState_Created);
    });
    if (AnyOnScreen) {
        Tray.show();
        return;
    }
    const QIcon Full = QApplication::windowIcon();
    const QIcon Small = ApplicationIcon(TrayWindowIconSize);
    QApplication::setWindowIcon(Small);
    Tray.show();
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        if (!Before.contains(Window)) {
            Window->setWindowIcon(Small);  // its own: the application's icon no longer reaches it
        }
    }
    QApplication::setWindowIcon(Full);
}
