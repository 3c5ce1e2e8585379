#include "components/internal/StartupWork.h"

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
