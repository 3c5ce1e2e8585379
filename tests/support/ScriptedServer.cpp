/*
 * Runs a test's script against real loopback sockets: an acceptor thread takes connections and
 * starts one thread for each, which hands the script a ScriptedConnection to read, write and end.
 * Waits poll the stop pipe beside the socket; nothing reads the byte the server's destructor
 * writes there, so it stays readable and wakes every waiting thread. The server's mutex guards the
 * connection list and is taken before a connection's own mutex, which guards the descriptor and
 * the recorded request. The free functions for listening, for noticing a peer's close and for
 * polling are shared with the TLS server.
 */
#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "core/RatesAddress.h"

namespace {

// How often PollUntilClosed looks again at a connection's state.
constexpr auto PollSlice = std::chrono::milliseconds(10);

// Puts errno's text in the message, so it has to follow the failed call directly.
[[noreturn]] void Fail(const char* What) {
    throw std::runtime_error(std::string("ScriptedServer: ") + What + ": " + std::strerror(errno));
}

}  // namespace

ScriptedConnection::ScriptedConnection(int Fd, std::size_t Index, int StopFd)
    : Fd(Fd), ConnectionIndex(Index), StopFd(StopFd) {}

ScriptedConnection::~ScriptedConnection() {
    CloseFd();
}

// A hang-up or an error on the socket also ends the wait with true, so the recv or send that
// follows is what finds out about it.
bool ScriptedConnection::WaitFor(short Events, int TimeoutMs) {
    pollfd Fds[2] = {{Fd, Events, 0}, {StopFd, POLLIN, 0}};
    for (;;) {
        const int Ready = ::poll(Fds, 2, TimeoutMs);
        if (Ready < 0 && errno == EINTR) {
            continue;
        }
        return Ready >= 0 && Fds[1].revents == 0;
    }
}

// Done is asked before the first read, with an empty string, and then after each piece with the
// whole text so far, so a marker split over two reads is still found.
std::string ScriptedConnection::ReadUntil(std::size_t Limit,
                                          const std::function<bool(const std::string&)>& Done) {
    std::string Received;
    while (!Done(Received) && Received.size() < Limit && WaitFor(POLLIN)) {
        char Buffer[4096];
        // Keeps the total within Limit: with a Limit of 5000 and 4096 bytes already read, at most
        // 904 more are taken.
        const std::size_t Room = std::min(sizeof Buffer, Limit - Received.size());
        const ssize_t Got = ::recv(Fd, Buffer, Room, MSG_DONTWAIT);
        if (Got < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (Got <= 0) {
            break;
        }
        Received.append(Buffer, static_cast<std::size_t>(Got));
    }
    return Received;
}

// Bytes that arrive in the same read after the blank line are kept in the result too. The lock is
// taken only to store the text, so a test can ask for the recorded request while this is still
// waiting.
std::string ScriptedConnection::ReadRequest() {
    const std::string Received = ReadUntil(MaxRequestBytes, [](const std::string& Seen) {
        return Seen.find("\r\n\r\n") != std::string::npos;
    });
    std::lock_guard Lock(Mutex);
    Request = Received;
    return Received;
}

std::string ScriptedConnection::ReadBytes(std::size_t Count) {
    return ReadUntil(Count, [](const std::string&) { return false; });
}

// A send may take only part of the bytes, so the rest goes round again. Empty input returns true
// without touching the socket.
bool ScriptedConnection::Send(std::string_view Bytes) {
    while (!Bytes.empty()) {
        if (!WaitFor(POLLOUT)) {
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error; the default SIGPIPE would end
        // the whole test process.
        const ssize_t Sent = ::send(Fd, Bytes.data(), Bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (Sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (Sent < 0) {
            return false;
        }
        Bytes.remove_prefix(static_cast<std::size_t>(Sent));
    }
    return true;
}

bool ScriptedConnection::SendSlowly(std::string_view Bytes, std::chrono::milliseconds PerByte) {
    for (std::size_t I = 0; I < Bytes.size(); ++I) {
        // Sleeping on the stop pipe makes the pause end at once when the server stops.
        pollfd Stop = {StopFd, POLLIN, 0};
        // The pause comes before each byte, the first included: 100 bytes at 1 s each take about
        // 100 s. Zero means the pause ran out.
        if (::poll(&Stop, 1, static_cast<int>(PerByte.count())) != 0) {
            return false;
        }
        if (!Send(Bytes.substr(I, 1))) {
            return false;
        }
    }
    return true;
}

void ScriptedConnection::Close() {
    std::lock_guard Lock(Mutex);
    if (Fd < 0) {
        return;
    }
    ::shutdown(Fd, SHUT_WR);
    // Unread input would turn the close into a reset; drain what has arrived.
    char Buffer[4096];
    while (::recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT) > 0) {
    }
    ::close(Fd);
    // Marks the connection closed, so a later Close, Reset or destructor does nothing. Closing the
    // old number again could hit an unrelated descriptor that has since been given it.
    Fd = -1;
}

void ScriptedConnection::Reset() {
    std::lock_guard Lock(Mutex);
    if (Fd < 0) {
        return;
    }
    // Lingering switched on with zero seconds makes close drop unsent data and send a reset in
    // place of a FIN.
    const linger Abort = {1, 0};
    ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
    ::close(Fd);
    Fd = -1;
}

// Input is read and dropped, since otherwise it would hide the end of the stream behind it. The
// descriptor stays open on return.
void ScriptedConnection::Hold() {
    while (WaitFor(POLLIN)) {
        char Buffer[4096];
        const ssize_t Got = ::recv(Fd, Buffer, sizeof Buffer, MSG_DONTWAIT);
        if (Got == 0 || (Got < 0 && errno != EAGAIN && errno != EINTR)) {
            return;
        }
    }
}

std::string ScriptedConnection::RecordedRequest() const {
    std::lock_guard Lock(Mutex);
    return Request;
}

bool ScriptedConnection::IsClosed() const {
    std::lock_guard Lock(Mutex);
    return Fd < 0 || PeerHasClosed(Fd);
}

// The port is left at zero for bind, so the system picks a free one, and getsockname reads it
// back. Port is written only on success.
int ListenOnLoopback(int Backlog, int Flags, int& Port) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | Flags, 0);
    if (Fd < 0) {
        return -1;
    }
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::listen(Fd, Backlog) != 0 ||
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
        ::close(Fd);
        return -1;
    }
    Port = ntohs(Address.sin_port);
    return Fd;
}

// Never waits and never consumes: the poll has a zero timeout, and the peek leaves the byte for
// the script to read.
bool PeerHasClosed(int Fd) {
    // POLLRDHUP reports the peer's FIN even while request bytes are still unread.
    pollfd Probe = {Fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&Probe, 1, 0) <= 0) {
        return false;
    }
    if (Probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        return true;
    }
    char Byte;
    return ::recv(Fd, &Byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void ScriptedConnection::CloseFd() {
    std::lock_guard Lock(Mutex);
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

// The acceptor starts last because it uses the pipe and the listening socket at once.
ScriptedServer::ScriptedServer(Script PerConnection) : PerConnection(std::move(PerConnection)) {
    if (::pipe2(StopPipe, O_CLOEXEC) != 0) {
        Fail("pipe2");
    }
    ListenFd = ListenOnLoopback(16, SOCK_NONBLOCK, ListenPort);
    if (ListenFd < 0) {
        Fail("bind/listen");
    }
    Acceptor = std::thread([this] { AcceptLoop(); });
}

// The order matters: wake the threads, join the acceptor, join the scripts, and only then destroy
// the connections and the pipe they use. A script that blocks on something other than its
// connection would hold this up.
ScriptedServer::~ScriptedServer() {
    const char Stop = 1;
    while (::write(StopPipe[1], &Stop, 1) < 0 && errno == EINTR) {
    }
    Acceptor.join();
    // The acceptor is gone, so nothing adds to the threads any more.
    for (std::thread& Thread : ScriptThreads) {
        Thread.join();
    }
    Connections.clear();
    ::close(ListenFd);
    ::close(StopPipe[0]);
    ::close(StopPipe[1]);
}

std::string ScriptedServer::Url() const {
    return RatesPageUrlFor("http", "127.0.0.1", ListenPort);
}

void ScriptedServer::AcceptLoop() {
    for (;;) {
        pollfd Fds[2] = {{ListenFd, POLLIN, 0}, {StopPipe[0], POLLIN, 0}};
        if (::poll(Fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (Fds[1].revents != 0) {
            return;
        }
        // The listening socket does not block, so a client that has gone between poll and accept
        // just leads to another round.
        const int Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Fd < 0) {
            continue;
        }
        std::lock_guard Lock(Mutex);
        Accepted Entry;
        // True for the first connection, which has none before it. One earlier connection still
        // open at this moment makes it false for good.
        Entry.PriorsClosed = true;
        for (const Accepted& Earlier : Connections) {
            Entry.PriorsClosed = Entry.PriorsClosed && Earlier.Connection->IsClosed();
        }
        Entry.Connection =
            std::make_shared<ScriptedConnection>(Fd, Connections.size(), StopPipe[0]);
        Connections.push_back(Entry);
        // The thread holds its own reference to the connection. One PerConnection object serves
        // all the threads, so state that a script captures needs its own locking.
        ScriptThreads.emplace_back(
            [this, Connection = Entry.Connection] { PerConnection(*Connection); });
        Changed.notify_all();
    }
}

std::size_t ScriptedServer::ConnectionCount() const {
    std::lock_guard Lock(Mutex);
    return Connections.size();
}

bool ScriptedServer::WaitForConnections(std::size_t Count,
                                        std::chrono::milliseconds Timeout) const {
    std::unique_lock Lock(Mutex);
    return Changed.wait_for(Lock, Timeout, [&] { return Connections.size() >= Count; });
}

std::string ScriptedServer::Request(std::size_t Index) const {
    std::lock_guard Lock(Mutex);
    return Index < Connections.size() ? Connections[Index].Connection->RecordedRequest() : "";
}

bool ScriptedServer::PriorConnectionsClosedAtAccept(std::size_t Index) const {
    std::lock_guard Lock(Mutex);
    return Index < Connections.size() && Connections[Index].PriorsClosed;
}

// An index not accepted yet counts as not closed, so WaitClosed may be called before the client
// has connected.
bool ScriptedServer::IsClosed(std::size_t Index) const {
    std::lock_guard Lock(Mutex);
    return Index < Connections.size() && Connections[Index].Connection->IsClosed();
}

bool ScriptedServer::WaitClosed(std::size_t Index, std::chrono::milliseconds Timeout) const {
    return PollUntilClosed([&] { return IsClosed(Index); }, Timeout);
}

// Closed is asked at least once, even with a zero Timeout. The wait may overrun Timeout by about
// one PollSlice.
bool PollUntilClosed(const std::function<bool()>& Closed, std::chrono::milliseconds Timeout) {
    const auto Until = std::chrono::steady_clock::now() + Timeout;
    while (!Closed()) {
        if (std::chrono::steady_clock::now() >= Until) {
            return false;
        }
        std::this_thread::sleep_for(PollSlice);
    }
    return true;
}

int CountOpenFileDescriptors() {
    DIR* Dir = ::opendir("/proc/self/fd");
    if (Dir == nullptr) {
        return -1;
    }
    int Count = 0;
    while (const dirent* Entry = ::readdir(Dir)) {
        // Skips the "." and ".." entries; the others are named by descriptor number.
        if (Entry->d_name[0] != '.') {
            ++Count;
        }
    }
    ::closedir(Dir);
    return Count - 1;  // the directory stream's own descriptor
}
