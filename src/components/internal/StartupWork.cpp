#include "components/internal/StartupWork.h"

#include <QThread>

#include <thread>

#include "components/internal/Fonts.h"
#include "components/internal/Pictures.h"

namespace {

struct Worker {
    std::thread Thread;
    // A program that ends before waiting for it (its display gone) still waits here; the
    // work ends within milliseconds.
    ~Worker() {
        if (Thread.joinable()) {
            Thread.join();
        }
    }
};

Worker& StartupWorker() {
    static Worker Work;
    return Work;
}

}  // namespace

void BeginStartupWork() {
    Worker& Work = StartupWorker();
    if (!Work.Thread.joinable()) {
        // Qt takes the first thread that uses its per-thread data (any QObject: the QFile and
        // the image reader the work makes) for the main thread, the one its application
        // object must be made in and whose event loop the window system's events wake. The
        // main thread claims that before the work starts (checked on Qt 6.4 and 6.8).
        QThread::currentThread();
        Work.Thread = std::thread([] {
            PrepareFonts();
            PreparePictures();
        });
    }
}

void FinishStartupWork() {
    Worker& Work = StartupWorker();
    if (Work.Thread.joinable()) {
        Work.Thread.join();
    }
}
