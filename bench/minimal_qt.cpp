// The floor of start-up and memory: the least a Qt Widgets program can be, one window with
// one label, titled like Kur's window so that the same probe finds it.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    QWidget Window;
    Window.setWindowTitle(QStringLiteral("Kur"));
    auto* Layout = new QVBoxLayout(&Window);
    Layout->addWidget(new QLabel(QStringLiteral("0"), &Window));
    Window.resize(201, 218);
    Window.show();
    return App.exec();
}
