#include "components/internal/SessionSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <memory>
#include <utility>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int SignalCount = sizeof HandledSignals / sizeof HandledSignals[0];

// The pipe's writing end, for the handler; -1 while none is installed.
volatile std::sig_atomic_t WriteEnd = -1;

extern "C" void WriteSignal(int Signal) {
    const int SavedErrno = errno;
    const int Fd = WriteEnd;
    if (Fd >= 0) {
        const char Byte = static_cast<char>(Signal);
        // A full pipe already holds a request to end; this one may be lost.
        [[maybe_unused]] const ssize_t Written = ::write(Fd, &Byte, 1);
    }
    errno = SavedErrno;
}

}  // namespace

struct SessionSignals::Private {
    int Pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier;
    std::function<void()> Ended;
    struct sigaction Previous[SignalCount] = {};
    bool Installed[SignalCount] = {};

    // Empties the pipe; whether anything was in it.
    bool Drain() const {
        bool Any = false;
        char Buffer[64];
        while (::read(Pipe[0], Buffer, sizeof Buffer) > 0) {
            Any = true;
        }
        return Any;
    }
};

SessionSignals::SessionSignals(std::function<void()> Ended) : Data(std::make_unique<Private>()) {
    Data->Ended = std::move(Ended);
    if (::pipe2(Data->Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without a pipe the signals keep their default action: they end the program.
        Data->Pipe[0] = Data->Pipe[1] = -1;
        return;
    }
    WriteEnd = Data->Pipe[1];
    Data->Notifier = std::make_unique<QSocketNotifier>(Data->Pipe[0], QSocketNotifier::Read);
    QObject::connect(Data->Notifier.get(), &QSocketNotifier::activated, Data->Notifier.get(),
                     [this] {
                         if (Data->Drain() && Data->Ended) {
                             Data->Ended();
                         }
                     });
    for (int Index = 0; Index < SignalCount; ++Index) {
        struct sigaction Current = {};
        if (::sigaction(HandledSignals[Index], nullptr, &Current) != 0 ||
            Current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction Action = {};
        Action.sa_handler = WriteSignal;
        sigemptyset(&Action.sa_mask);
        // Interrupted system calls go on; the fetch's waits retry on EINTR in any case.
        Action.sa_flags = SA_RESTART;
        Data->Installed[Index] =
            ::sigaction(HandledSignals[Index], &Action, &Data->Previous[Index]) == 0;
    }
}

SessionSignals::~SessionSignals() {
    for (int Index = 0; Index < SignalCount; ++Index) {
        if (Data->Installed[Index]) {
            ::sigaction(HandledSignals[Index], &Data->Previous[Index], nullptr);
        }
    }
    WriteEnd = -1;
    Data->Notifier.reset();
    for (const int Fd : Data->Pipe) {
        if (Fd >= 0) {
            ::close(Fd);
        }
    }
}

bool SessionSignals::TakePending() {
    return Data->Pipe[0] >= 0 && Data->Drain();
}
