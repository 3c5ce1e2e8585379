// Stands for the desktop's other Qt programs while the start-ups are measured: a window of
// its own (titled as its argument says), and every page of every library it maps faulted
// in, as a desktop where Qt programs of every kind have run has them. A measured program's
// private memory (Private_Clean + Private_Dirty) is then what it adds itself: its own code
// and data, its heap, and the files and libraries no other program maps. Without an
// argument past the title it only shows its window, as the minimal program does.
// Once the window has painted for the first time (and, with --libraries, the pages are
// mapped in) it prints "ready", for a caller to wait for.
//   resident_qt TITLE [--libraries]

#include <sys/mman.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// madvise's request to map a range's pages in as reads would (Linux 5.14).
constexpr int PopulateRead = 22;

void MapInLibraries() {
    std::FILE* Maps = std::fopen("/proc/self/maps", "r");
    if (Maps == nullptr) {
        return;
    }
    char Line[4096];
    while (std::fgets(Line, sizeof Line, Maps) != nullptr) {
        unsigned long Start = 0;
        unsigned long End = 0;
        char Path[4096] = {};
        if (std::sscanf(Line, "%lx-%lx %*s %*s %*s %*s %4095s", &Start, &End, Path) != 3) {
            continue;
        }
        if (std::strstr(Path, ".so") == nullptr) {
            continue;
        }
        // Errors (a range past the file's end) leave that range as it was.
        ::madvise(reinterpret_cast<void*>(Start), End - Start, PopulateRead);
    }
    std::fclose(Maps);
}

// The window, which gets ready once the event loop is past its first paint: the libraries
// that showing and painting load (platform, fonts, input and image plugins) are mapped by
// then.
class ResidentWindow : public QWidget {
public:
    explicit ResidentWindow(bool MapLibraries) : MapLibraries(MapLibraries) {}

protected:
    void paintEvent(QPaintEvent* Event) override {
        QWidget::paintEvent(Event);
        if (!Painted) {
            Painted = true;
            QTimer::singleShot(0, this, [this] { Ready(); });
        }
    }

private:
    void Ready() {
        if (MapLibraries) {
            MapInLibraries();
        }
        std::puts("ready");
        std::fflush(stdout);
    }

    bool MapLibraries;
    bool Painted = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    ResidentWindow Window(argc > 2 && std::string(argv[2]) == "--libraries");
    Window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Resident"));
    new QLabel(QStringLiteral("0"), &Window);
    Window.resize(201, 218);
    Window.show();
    return App.exec();
}
