// The floor of start-up and memory: the least a Qt Widgets program can be, one label as its
// window, of Kur's fixed size (201 x 218) and titled like Kur's window so that the same probe
// finds it. No layout: a layout's first activation is work Kur's window does not do.

#include <QApplication>
#include <QLabel>

#include "core/StartupTrace.h"

int main(int argc, char** argv) {
    KUR_STARTUP_MARK("main");
    QApplication App(argc, argv);
    KUR_STARTUP_MARK("qt application and platform plugin");
    QLabel Window(QStringLiteral("0"));
    Window.setWindowTitle(QStringLiteral("Kur"));
    Window.setFixedSize(201, 218);
    KUR_STARTUP_MARK("window built");
    Window.show();
    KUR_STARTUP_MARK("show");
    return App.exec();
}
