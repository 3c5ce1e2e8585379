/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which records
 * the request head and then answers, stays silent or relays bytes to a local port. The poll waits
 * also watch the read end of StopPipe, so one byte from the destructor ends them all. Mutex guards
 * Heads, which a test may copy while serving threads add to it.
 */
#include "support/ConnectProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "support/ScriptedServer.h"

namespace {

// Waits for Events on Fd; false when Stop is written first or the wait fails.
bool WaitFor(int Fd, short Events, int Stop) {
    pollfd Fds[2] = {{Fd, Events, 0}, {Stop, POLLIN, 0}};
    while (::poll(Fds, 2, -1) < 0) {
    }
    // The stop byte is never read, so the pipe stays readable for every thread that waits on it.
    // An error or hang-up on Fd gives true as well and is left to the next call on Fd.
    return Fds[1].revents == 0;
}

bool SendAll(int Fd, const char* Bytes, std::size_t Size, int Stop) {
    while (Size > 0) {
        if (!WaitFor(Fd, POLLOUT, Stop)) {
            return false;
        }
        // MSG_NOSIGNAL makes a send to a closed connection fail here instead of raising SIGPIPE,
        // which would end the test process.
        const ssize_t Sent = ::send(Fd, Bytes, Size, MSG_NOSIGNAL);
        if (Sent <= 0) {
            return false;
        }
        Bytes += Sent;
        Size -= static_cast<std::size_t>(Sent);
    }
    return true;
}

}  // namespace

ConnectProxy::ConnectProxy(Mode Behaviour, std::string FixedAnswer)
    : Behaviour(Behaviour), FixedAnswer(std::move(FixedAnswer)) {
    if (::pipe2(StopPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("ConnectProxy: pipe2");
    }
    ListenFd = ListenOnLoopback(16, 0, ListenPort);
    if (ListenFd < 0) {
        throw std::runtime_error("ConnectProxy: bind/listen");
    }
    // Started last, because the loop uses ListenFd and StopPipe at once.
    Acceptor = std::thread([this] { AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
    const char Byte = 0;
    (void)!::write(StopPipe[1], &Byte, 1);
    // The acceptor is joined first: it alone adds to Threads, so the vector can no longer change
    // during the walk below.
    Acceptor.join();
    for (std::thread& Each : Threads) {
        Each.join();
    }
    ::close(ListenFd);
    ::close(StopPipe[0]);
    ::close(StopPipe[1]);
}

std::string ConnectProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(ListenPort);
}

std::vector<std::string> ConnectProxy::Requests() const {
    const std::lock_guard Lock(Mutex);
    return Heads;
}

void ConnectProxy::AcceptLoop() {
    while (WaitFor(ListenFd, POLLIN, StopPipe[0])) {
        const int Client = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (Client >= 0) {
            const std::lock_guard Lock(Mutex);
            Threads.emplace_back([this, Client] { Serve(Client); });
        }
    }
}

void ConnectProxy::Serve(int Client) {
    const int Stop = StopPipe[0];
    std::string Head;
    char Byte;
    // One byte at a time, so nothing past the head is taken from the client.
    while (Head.find("\r\n\r\n") == std::string::npos && WaitFor(Client, POLLIN, Stop) &&
           ::recv(Client, &Byte, 1, 0) == 1) {
        Head += Byte;
    }
    {
        const std::lock_guard Lock(Mutex);
        // A connection that ends early is recorded too, with a partial or empty head.
        Heads.push_back(Head);
    }
    if (Behaviour == Mode::Answer) {
        SendAll(Client, FixedAnswer.data(), FixedAnswer.size(), Stop);
    } else if (Behaviour == Mode::Silent) {
        // POLLRDHUP wakes when the client shuts its side; extra bytes from it do not, as they
        // would with POLLIN.
        WaitFor(Client, POLLRDHUP, Stop);
    } else {
        // "CONNECT host:port HTTP/1.1": the port after the target's last colon.
        const std::string Target = Head.substr(0, Head.find(" HTTP/"));
        // For "CONNECT name.test:8443 HTTP/1.1", Target is "CONNECT name.test:8443" and Port is
        // 8443.
        const int Port = std::atoi(Target.substr(Target.rfind(':') + 1).c_str());
        const int Server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Address.sin_port = htons(static_cast<std::uint16_t>(Port));
        const std::string Established = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (::connect(Server, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
            SendAll(Client, Established.data(), Established.size(), Stop)) {
            char Buffer[16 * 1024];
            for (bool Running = true; Running;) {
                pollfd Fds[3] = {{Client, POLLIN, 0}, {Server, POLLIN, 0}, {Stop, POLLIN, 0}};
                if (::poll(Fds, 3, -1) < 0 || Fds[2].revents != 0) {
                    break;
                }
                for (int Side = 0; Side < 2 && Running; ++Side) {
                    if (Fds[Side].revents == 0) {
                        continue;
                    }
                    const ssize_t Got = ::recv(Fds[Side].fd, Buffer, sizeof Buffer, 0);
                    // Side 0 is the client and 1 the server, so 1 - Side is the other end. An end
                    // of stream or an error on either side ends the tunnel for both.
                    Running = Got > 0 && SendAll(Fds[1 - Side].fd, Buffer,
                                                 static_cast<std::size_t>(Got), Stop);
                }
            }
        }
        ::close(Server);
    }
    ::close(Client);
}
