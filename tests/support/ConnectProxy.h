#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP proxy for tests that only knows CONNECT: it listens on 127.0.0.1, reads
// each request head and records it, then does what its mode says. A tunnel goes to
// 127.0.0.1 on the port the request names, whatever its host, so a test can ask for any
// name without a look-up anywhere.
class ConnectProxy {
public:
    enum class Mode {
        Tunnel,  // "200 Connection established", then bytes both ways until one side ends
        Answer,  // sends the fixed answer and closes
        Silent,  // reads the request and never answers
    };

    explicit ConnectProxy(Mode Behaviour, std::string FixedAnswer = "");
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int Port() const { return ListenPort; }
    // "http://127.0.0.1:PORT"
    std::string Url() const;
    // The request heads received so far, in order.
    std::vector<std::string> Requests() const;

private:
    void AcceptLoop();
    void Serve(int Client);

    Mode Behaviour;
    std::string FixedAnswer;
    int ListenFd = -1;
    int StopPipe[2] = {-1, -1};
    int ListenPort = 0;
    mutable std::mutex Mutex;
    std::vector<std::string> Heads;
    std::vector<std::thread> Threads;
    std::thread Acceptor;
};
