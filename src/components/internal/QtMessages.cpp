/*
 * Stands between Qt's log and its usual handler to catch display failures and end the process with
 * one plain line. While Connect runs, non-fatal messages queue in Startup; a fatal one has
 * DisplayFailure judge the queue, which then ends the process or lets the messages through. A
 * second handler, with its state in Running, later watches for a broken X11 connection. Qt's
 * handlers are plain functions that take no user data, so both keep their state at file level.
 */
#include "components/internal/QtMessages.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <vector>

#include "components/internal/Platform.h"
#include "components/internal/QtDetails.h"

namespace {

struct HeldMessage {
    QtMsgType Type;
    std::string Category;
    QString Text;
};

struct DisplayStartup {
    QtMessageHandler Previous = nullptr;
    std::vector<HeldMessage> Held;
    std::string Title;
    // The platform the user asked for, and Kur's own choice (ChoosePlatform).
    std::optional<std::string> Requested;
    std::string Chosen;
    int ExitCode = 1;
} Startup;

void ReplayHeldMessages() {
    for (const HeldMessage& Message : Startup.Held) {
        // Only the category was held, so a replayed message has no file, line or function.
        const QMessageLogContext Context(nullptr, 0, nullptr, Message.Category.c_str());
        Startup.Previous(Message.Type, Context, Message.Text);
    }
    Startup.Held.clear();
}

void StartupMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Type != QtFatalMsg) {
        Startup.Held.push_back(
            {Type, Context.category != nullptr ? Context.category : "default", Text});
        return;
    }
    std::vector<std::string> Said;
    for (const HeldMessage& Message : Startup.Held) {
        Said.push_back(Message.Text.toStdString());
    }
    // The fatal text was never held, so it is added last: one held warning gives two entries.
    Said.push_back(Text.toStdString());
    if (const std::string Missing = DisplayFailure(Startup.Requested, Startup.Chosen, Said);
        !Missing.empty()) {
        EndWithoutDisplay(Startup.Title, Missing, Startup.ExitCode);
    }
    // Another failure: the held messages go first to keep the log's order, and Qt aborts once this
    // handler returns.
    ReplayHeldMessages();
    Startup.Previous(Type, Context, Text);
}

struct DisplayRunning {
    QtMessageHandler Previous = nullptr;
    std::string Title;
    int ExitCode = 1;
} Running;

void RunningMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Text.startsWith(QLatin1String(QtDetails::X11ConnectionBroke))) {
        std::fprintf(stderr, "%s: lost the connection to the display; Kur ends.\n",
                     Running.Title.c_str());
        std::fflush(stderr);
        ::_exit(Running.ExitCode);
    }
    Running.Previous(Type, Context, Text);
}

}  // namespace

void EndWithoutDisplay(const std::string& Title, const std::string& Missing, int ExitCode) {
    std::fprintf(stderr, "%s: cannot open the display; %s.\n", Title.c_str(), Missing.c_str());
    // _exit skips stdio's own flushing and all destructors.
    std::fflush(stderr);
    ::_exit(ExitCode);
}

void ConnectReadingQtMessages(const std::string& Title, const std::optional<std::string>& Requested,
                              const std::string& Chosen, int ExitCode,
                              const std::function<void()>& Connect) {
    Startup.Title = Title;
    Startup.Requested = Requested;
    Startup.Chosen = Chosen;
    Startup.ExitCode = ExitCode;
    // The handler reads the fields above, so they are filled first.
    Startup.Previous = qInstallMessageHandler(StartupMessageHandler);
    Connect();
    qInstallMessageHandler(Startup.Previous);
    ReplayHeldMessages();
}

void EndOnDisplayLoss(const std::string& Title, int ExitCode) {
    Running.Title = Title;
    Running.ExitCode = ExitCode;
    // Called inside Connect, this would be undone when the earlier handler is put back.
    Running.Previous = qInstallMessageHandler(RunningMessageHandler);
}
