/*
 * Fetches a page through a separate helper process and turns its one framed answer into a returned
 * body or a thrown exception. Begin starts the helper and sends it the request over a socket pair;
 * Get waits for the answer until the deadline Begin set, and calls Begin itself if none is pending
 * for that address. Socket and Pid stand for the running helper, and EndHelper gives up both. A
 * helper that still holds its connection lives on after Get, until the next Begin or the
 * destructor. The last functions work out the helper's path from the program's own.
 */
#include "fetch/FetchClient.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/Exception.h"
#include "fetch/FetchFrame.h"
#include "http/HttpError.h"
#include "http/Socket.h"

extern char** environ;

namespace {

std::string HelperNamed(const std::string& Path) {
    return "The fetch helper " + Path;
}

// Waits until Fd has bytes (or its end) to read, or Until has passed; false on time-out.
bool WaitReadable(int Fd, TClock::time_point Until) {
    for (;;) {
        // Rounded up, so that 0.3 ms left polls for 1 ms; rounded down it would be 0, a time-out
        // before Until. After an interrupted poll the time left is worked out afresh.
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now());
        if (Left.count() <= 0) {
            return false;
        }
        pollfd Poll{Fd, POLLIN, 0};
        const int Ready = ::poll(&Poll, 1, static_cast<int>(Left.count()));
        if (Ready > 0) {
            return true;
        }
        if (Ready < 0 && errno != EINTR) {
            return true;  // the read that follows reports it
        }
    }
}

// Sends all of Bytes, without SIGPIPE if the helper has gone; false if it has.
bool SendAllTo(int Fd, std::string_view Bytes, TClock::time_point Until) {
    while (!Bytes.empty()) {
        // MSG_DONTWAIT keeps a full socket buffer from blocking past Until; the waiting is done in
        // the poll below, which has a limit.
        const ssize_t Sent = ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (Sent > 0) {
            Bytes.remove_prefix(static_cast<std::size_t>(Sent));
            continue;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd Poll{Fd, POLLOUT, 0};
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now());
        if (Left.count() <= 0 || ::poll(&Poll, 1, static_cast<int>(Left.count())) == 0) {
            return false;
        }
    }
    return true;
}

// How a helper that ended ended, for the message.
std::string EndingOf(int Status) {
    if (WIFSIGNALED(Status)) {
        const int Signal = WTERMSIG(Status);
        const char* Name = ::strsignal(Signal);
        return "killed by signal " + std::to_string(Signal) +
               (Name != nullptr ? std::string(", ") + Name : std::string());
    }
    if (WIFEXITED(Status)) {
        return "exit status " + std::to_string(WEXITSTATUS(Status));
    }
    return "status " + std::to_string(Status);
}

// Kills Pid (harmless once it has exited: unreaped, its number stays its own) and reaps it;
// returns its wait status.
int KillAndReap(pid_t Pid) noexcept {
    ::kill(Pid, SIGKILL);
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    return Status;
}

// Starts the helper at Path with its standard input on Fd (the socket's other end); every
// other descriptor of this process stays here, every signal at its default in the helper.
pid_t StartHelper(const std::string& Path, int Fd) {
    // The file actions run in the order they are added: Fd is copied to standard input before
    // everything from descriptor 3 up is closed. The copy does not carry Fd's close-on-exec flag,
    // so it survives into the helper.
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;
    ::posix_spawn_file_actions_init(&Actions);
    ::posix_spawnattr_init(&Attributes);
    ::posix_spawn_file_actions_adddup2(&Actions, Fd, STDIN_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&Actions, STDERR_FILENO + 1);
    // Blocked and ignored signals would otherwise be inherited through the start of a program, so
    // the mask is emptied and every signal is set back to its default.
    sigset_t Signals;
    sigemptyset(&Signals);
    ::posix_spawnattr_setsigmask(&Attributes, &Signals);
    sigfillset(&Signals);
    ::posix_spawnattr_setsigdefault(&Attributes, &Signals);
    ::posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char Name[] = "kur-fetch";
    char* Arguments[] = {Name, nullptr};
    pid_t Pid = -1;
    // posix_spawn returns the error number itself, so the message is made from Error and not from
    // errno.
    const int Error = ::posix_spawn(&Pid, Path.c_str(), &Actions, &Attributes, Arguments, environ);
    ::posix_spawnattr_destroy(&Attributes);
    ::posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0) {
        throw Exception("Could not start the fetch helper " + Path + ": " + std::strerror(Error) +
                        ".");
    }
    return Pid;
}

}  // namespace

TFetchClient::TFetchClient() : TFetchClient(THttpTimeouts{}) {}

// The helper is looked for once, here. A path that was not found stays empty and is reported only
// when a fetch starts.
TFetchClient::TFetchClient(const THttpTimeouts& Timeouts)
    : TFetchClient(Timeouts, FetchHelperPath()) {}

TFetchClient::TFetchClient(const THttpTimeouts& Timeouts, std::string HelperPath)
    : Timeouts(Timeouts), HelperPath(std::move(HelperPath)) {}

TFetchClient::~TFetchClient() {
    EndHelper();
}

// A failure to start is not thrown from here but kept in StartFailure, and the Get for the same
// address throws it. The caller can thus begin early and handle errors in one place.
void TFetchClient::Begin(const std::string& Url) {
    // The connection the previous answer left open goes first, as the client closes it.
    EndHelper();
    Begun = true;
    BegunUrl = Url;
    // Time runs from Begin, not from Get, so whatever the caller does in between counts too.
    Deadline = TClock::now() + Timeouts.Exchange + FetchAnswerSlack;
    StartFailure = nullptr;
    try {
        Start(Url);
    } catch (...) {
        StartFailure = std::current_exception();
    }
}

void TFetchClient::Start(const std::string& Url) {
    if (HelperPath.empty()) {
        throw Exception(std::string("Could not find the fetch helper ") + FetchHelperName +
                        " beside the program.");
    }
    int Pair[2];
    // Close-on-exec keeps both ends out of other programs this process may start.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) {
        throw Exception("Could not start the fetch helper " + HelperPath + ": " +
                        std::strerror(errno) + ".");
    }
    Socket = Pair[0];
    try {
        // This process must close its copy of Pair[1] whether or not the start succeeds: while it
        // stayed open, the helper's death would not show as the end of the stream in Get.
        Pid = StartHelper(HelperPath, Pair[1]);
    } catch (...) {
        ::close(Pair[1]);
        ::close(std::exchange(Socket, -1));
        throw;
    }
    ::close(Pair[1]);

    // A helper that died at once takes no request; its end in Get says how it ended.
    SendAllTo(Socket, EncodeFetchRequest({Url, Request.Accept, Request.UserAgent, Timeouts}),
              Deadline);
}

std::string TFetchClient::Get(const std::string& Url) {
    // A fetch begun for another address is dropped, as Begin ends its helper first.
    if (!Begun || BegunUrl != Url) {
        Begin(Url);
    }
    // Cleared before anything can throw, so a begun fetch serves one Get and the next call starts
    // anew.
    Begun = false;
    if (StartFailure) {
        std::rethrow_exception(std::exchange(StartFailure, nullptr));
    }
    std::string Received;
    TFetchFrameScan Frame;
    for (;;) {
        Frame = ScanFetchFrame(Received, false);
        if (Frame.Status == TFetchFrameScan::TStatus::Complete) {
            break;
        }
        if (Frame.Status == TFetchFrameScan::TStatus::Malformed) {
            EndHelper();
            throw Exception(HelperNamed(HelperPath) + " sent an answer that is not one (" +
                            Frame.Fault + ").");
        }
        if (!WaitReadable(Socket, Deadline)) {
            EndHelper();
            throw EHttpError(THttpErrorKind::Timeout, ReadTimedOutMessage);
        }
        char Buffer[64 * 1024];
        // WaitReadable also returns true when poll fails, so this read must not block; with
        // nothing to read, the loop goes back to waiting.
        const ssize_t Got = ::recv(Socket, Buffer, sizeof Buffer, MSG_DONTWAIT);
        if (Got > 0) {
            Received.append(Buffer, static_cast<std::size_t>(Got));
        } else if (Got == 0 || (errno != EAGAIN && errno != EINTR)) {
            ::close(std::exchange(Socket, -1));
            // A helper that has already exited keeps its own exit status through the kill. One
            // that closed its end but still runs is reported as killed by signal 9.
            const int Status = KillAndReap(std::exchange(Pid, -1));
            throw Exception(HelperNamed(HelperPath) + " ended without an answer (" +
                            EndingOf(Status) + ").");
        }
    }
    // One request has one answer, so bytes beyond the frame mean that the helper cannot be relied
    // on, and the answer is discarded as well.
    if (Frame.Size != Received.size()) {
        EndHelper();
        throw Exception(HelperNamed(HelperPath) + " sent more than its answer.");
    }
    TFetchAnswer Answer = DecodeFetchAnswer(Frame);
    // Done before the switch, since each of its branches leaves the function.
    if (!Answer.HoldsConnection) {
        EndHelper();
    }
    switch (Answer.Kind) {
        case TFetchFrameKind::Body:
            return std::move(Answer.Text);
        case TFetchFrameKind::KindedFailure:
            throw EHttpError(Answer.ErrorKind, std::move(Answer.Text));
        case TFetchFrameKind::ForeignFailure:
            // Passed on as a failure of another kind, as the client's own would leave Get.
            throw std::runtime_error(Answer.Text);
        default:
            throw Exception(std::move(Answer.Text));
    }
}

// Ends the helper in two stages: it is first given up to FetchHelperEndWait to finish by itself,
// then killed if need be and reaped, so no zombie stays behind. With no helper running it only
// drops a pending Begin, so it may be called again at any time.
void TFetchClient::EndHelper() noexcept {
    Begun = false;
    if (Socket >= 0) {
        // The end of the requests: the helper closes its connection and exits.
        ::shutdown(Socket, SHUT_WR);
        const TClock::time_point Until = TClock::now() + FetchHelperEndWait;
        char Buffer[4096];
        // Late bytes are read and thrown away until the helper closes its end or the time is up.
        while (WaitReadable(Socket, Until) && ::recv(Socket, Buffer, sizeof Buffer, 0) > 0) {
        }
        ::close(std::exchange(Socket, -1));
    }
    if (Pid > 0) {
        KillAndReap(std::exchange(Pid, -1));
    }
}

// Linux adds " (deleted)" to the link of a running program whose file was removed or replaced, so
// "/opt/bin/kur (deleted)" still leads to the folder "/opt/bin/". A path that is not absolute
// gives an empty string.
std::string FetchHelperBeside(const std::string& ProgramPath) {
    std::string Path = ProgramPath;
    constexpr std::string_view Deleted = " (deleted)";
    if (Path.size() > Deleted.size() && Path.ends_with(Deleted)) {
        Path.resize(Path.size() - Deleted.size());
    }
    const std::size_t Slash = Path.rfind('/');
    if (Path.empty() || Path[0] != '/' || Slash == std::string::npos) {
        return "";
    }
    return Path.substr(0, Slash + 1) + FetchHelperName;
}

std::string FetchHelperInstalled(const std::string& ProgramPath) {
    const std::string Beside = FetchHelperBeside(ProgramPath);
    if (Beside.empty()) {
        return "";
    }
    return Beside.substr(0, Beside.rfind('/') + 1) + KUR_FETCH_HELPER_FROM_BINDIR;
}

std::string FetchHelperPath() {
    char Buffer[4096];
    const ssize_t Length = ::readlink("/proc/self/exe", Buffer, sizeof Buffer);
    // readlink cuts a long path without saying so, so a completely filled buffer counts as a
    // failure.
    if (Length <= 0 || static_cast<std::size_t>(Length) >= sizeof Buffer) {
        return "";
    }
    const std::string Program(Buffer, static_cast<std::size_t>(Length));
    const std::string Beside = FetchHelperBeside(Program);
    // An executable helper beside the program wins over the installed one. The installed path is
    // returned unchecked, and if nothing is there, starting it reports the error.
    if (Beside.empty() || ::access(Beside.c_str(), X_OK) == 0) {
        return Beside;
    }
    return FetchHelperInstalled(Program);
}
