// The floor of start-up and memory: the least a Qt Widgets program can be, one window with
// one label, titled like Kur's window so that the same probe finds it.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "core/StartupTrace.h"

int main(int argc, char** argv) {
    KUR_STARTUP_MARK("main");
    QApplication App(argc, argv);
    KUR_STARTUP_MARK("qt application and platform plugin");
    QWidget Window;
    Window.setWindowTitle(QStringLiteral("Kur"));
    auto* Layout = new QVBoxLayout(&Window);
    Layout->addWidget(new QLabel(QStringLiteral("0"), &Window));
    Window.resize(201, 218);
    KUR_STARTUP_MARK("window built");
    Window.show();
    KUR_STARTUP_MARK("show");
    return App.exec();
}
