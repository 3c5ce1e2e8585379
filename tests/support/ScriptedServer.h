#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A loopback HTTP server for tests: it listens on 127.0.0.1 on a free port and runs a
// script of the test's own for every connection it accepts, each on its own thread.
// No HTTP logic of its own: the script reads the request and answers with raw bytes, so a
// test can send anything, close early, stall or reset.

class ScriptedServer;

// One accepted connection, as the script sees it. Every call returns once the server is
// being stopped, so a script never keeps the server's destructor waiting.
class ScriptedConnection {
public:
    ScriptedConnection(int Fd, std::size_t Index, int StopFd);
    ~ScriptedConnection();
    ScriptedConnection(const ScriptedConnection&) = delete;
    ScriptedConnection& operator=(const ScriptedConnection&) = delete;

    // 0 for the first connection the server accepted, 1 for the next, ...
    std::size_t Index() const { return ConnectionIndex; }

    // Reads the request head up to and including the blank line (at most
    // MaxRequestBytes), records it with the server and returns it. Returns what arrived
    // if the peer closes first.
    std::string ReadRequest();
    // Reads exactly Count bytes, as they come (not recorded as the request); fewer if the
    // peer closes first or the server is stopping.
    std::string ReadBytes(std::size_t Count);
    // Sends the bytes; false if the peer went away or the server is stopping.
    bool Send(std::string_view Bytes);
    // Sends one byte per PerByte delay; stops early (false) when the peer goes away or
    // the server is stopping.
    bool SendSlowly(std::string_view Bytes, std::chrono::milliseconds PerByte);
    // Ends the connection gracefully: the peer reads end of stream (FIN).
    void Close();
    // Aborts the connection: the peer gets a reset (RST).
    void Reset();
    // Waits until the peer closes the connection or the server is stopping.
    void Hold();

    // The request bytes ReadRequest recorded so far.
    std::string RecordedRequest() const;
    // True once the connection is closed: by this side, or by the peer (end of stream or
    // reset seen without reading).
    bool IsClosed() const;

    static constexpr std::size_t MaxRequestBytes = 64 * 1024;

private:
    // Waits for Events on the socket; false when the server is stopping first.
    bool WaitFor(short Events, int TimeoutMs = -1);
    // Reads until Done holds for what came, Limit bytes have come, or the peer ends.
    std::string ReadUntil(std::size_t Limit, const std::function<bool(const std::string&)>& Done);
    void CloseFd();

    mutable std::mutex Mutex;  // guards Fd against IsClosed racing Close/Reset
    int Fd;
    const std::size_t ConnectionIndex;
    const int StopFd;
    std::string Request;
};

class ScriptedServer {
public:
    using Script = std::function<void(ScriptedConnection&)>;

    // Starts listening at once. A script that returns without closing its connection
    // leaves it open until the peer closes it or the server is destroyed.
    explicit ScriptedServer(Script PerConnection);
    // Stops every script, closes every socket and joins every thread.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return ListenPort; }
    // "http://127.0.0.1:PORT/kurlar/today.html"
    std::string Url() const;

    std::size_t ConnectionCount() const;
    // Waits up to Timeout until at least Count connections were accepted.
    bool WaitForConnections(std::size_t Count, std::chrono::milliseconds Timeout) const;
    // The request head recorded on connection Index ("" if none or not read yet).
    std::string Request(std::size_t Index) const;
    // Whether, when connection Index was accepted, every earlier connection was already
    // closed (by the client, or by its script).
    bool PriorConnectionsClosedAtAccept(std::size_t Index) const;
    // Whether connection Index is closed now.
    bool IsClosed(std::size_t Index) const;
    // Waits up to Timeout until connection Index is closed.
    bool WaitClosed(std::size_t Index, std::chrono::milliseconds Timeout) const;

private:
    void AcceptLoop();

    struct Accepted {
        std::shared_ptr<ScriptedConnection> Connection;
        bool PriorsClosed = false;
    };

    Script PerConnection;
    int ListenFd = -1;
    int StopPipe[2] = {-1, -1};  // written once on stop; every wait polls its read end
    int ListenPort = 0;

    mutable std::mutex Mutex;
    mutable std::condition_variable Changed;
    std::vector<Accepted> Connections;
    std::vector<std::thread> ScriptThreads;
    std::thread Acceptor;
};

// A socket listening on a port of 127.0.0.1 that the system picks, written to Port; Flags
// (SOCK_NONBLOCK) are added to its type. -1 if the system refused it.
int ListenOnLoopback(int Backlog, int Flags, int& Port);

// Whether the peer of the connected socket Fd has closed it (its FIN, a reset or a hang-up),
// even while bytes it sent are still unread.
bool PeerHasClosed(int Fd);

// Asks Closed again every few milliseconds until it answers true (true) or Timeout has
// passed (false): the wait for a connection to close, of the plain and the TLS server.
bool PollUntilClosed(const std::function<bool()>& Closed, std::chrono::milliseconds Timeout);

// Number of file descriptors this process has open, for leak checks.
int CountOpenFileDescriptors();
