// The client's TLS handshake on whatever a server sends: the input is the server's whole
// side of the connection, after which it closes. The handshake can never succeed (no
// certificate the client trusts can come out of it), so it must fail with the program's
// Exception, with one of the client's own messages, without hanging and without leaving a
// descriptor open.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/Exception.h"
#include "http/Tls.h"

namespace {

bool IsOneOfTheClientsMessages(const std::string& Message) {
    for (std::string_view Known :
         {"TLS handshake failed: ", "The server's certificate ", "Socket Error # 10054",
          "Connection Closed Gracefully.", "The server answered in plain HTTP, not in TLS."}) {
        if (Message.starts_with(Known)) {
            return true;
        }
    }
    return false;
}

int OpenDescriptors() {
    int Count = 0;
    for (int Fd = 0; Fd < 1024; ++Fd) {
        Count += ::fcntl(Fd, F_GETFD) != -1 ? 1 : 0;
    }
    return Count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static const TTlsContext Context = NewTlsClientContext();
    const int Before = OpenDescriptors();
    int Pair[2];
    Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Pair) == 0,
            "socketpair");
    // The server's bytes wait in the client's socket, then its end of the stream.
    const std::string_view Sent(reinterpret_cast<const char*>(Data), Size);
    Require(::send(Pair[1], Sent.data(), Sent.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(Sent.size()),
            "the input fits the socket's buffer");
    ::shutdown(Pair[1], SHUT_WR);
    std::string Message;
    try {
        const auto Deadline = TClock::now() + std::chrono::seconds(5);
        TTlsSession Session =
            StartTls(Context.get(), Pair[0], "127.0.0.1", std::chrono::seconds(5), Deadline);
    } catch (const Exception& Failure) {
        Message = Failure.Message();
    }
    ::close(Pair[0]);
    ::close(Pair[1]);
    Require(!Message.empty(), "the handshake failed");
    Require(IsOneOfTheClientsMessages(Message), "the failure is one of the client's messages");
    Require(OpenDescriptors() == Before, "no descriptor left open");
    return 0;
}
