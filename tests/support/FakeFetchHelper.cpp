// A fetch helper that misbehaves as KUR_FAKE_FETCH says, for the tests of the program's
// side of the fetch (test_fetch_client): it reads the request on its standard input (a
// socket), then
//   die        is killed by SIGSEGV          exit       exits with status 3
//   hang       never answers                 garbage    answers bytes that are no frame
//   too_much   announces a body past bound   twice      answers two frames
//   hold       answers with the connection held, then waits for the end of the requests
//   stubborn   the same, but never ends by itself
//   echo       answers a body of the request's fields, one per line
// It sends frames by hand where they are malformed, and through FetchFrame.h where not.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "fetch/FetchFrame.h"

namespace {

void Send(std::string_view Bytes) {
    while (!Bytes.empty()) {
        const ssize_t Sent = ::send(STDIN_FILENO, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        if (Sent <= 0) {
            std::exit(4);
        }
        Bytes.remove_prefix(static_cast<std::size_t>(Sent));
    }
}

std::string ReadRequest() {
    std::string Received;
    for (;;) {
        const TFetchFrameScan Frame = ScanFetchFrame(Received, true);
        if (Frame.Status == TFetchFrameScan::TStatus::Complete) {
            return std::string(Frame.Payload);
        }
        char Buffer[4096];
        const ssize_t Got = ::recv(STDIN_FILENO, Buffer, sizeof Buffer, 0);
        if (Got <= 0 || Frame.Status == TFetchFrameScan::TStatus::Malformed) {
            std::exit(5);
        }
        Received.append(Buffer, static_cast<std::size_t>(Got));
    }
}

void WaitForTheEnd() {
    char Byte;
    while (::recv(STDIN_FILENO, &Byte, 1, 0) > 0) {
    }
}

}  // namespace

int main() {
    const char* Mode = std::getenv("KUR_FAKE_FETCH");
    const std::string_view How = Mode != nullptr ? Mode : "";
    const std::string Payload = ReadRequest();
    if (How == "die") {
        // A crash as the system reports it, past any handler a sanitizer build installs.
        ::signal(SIGSEGV, SIG_DFL);
        ::raise(SIGSEGV);
    } else if (How == "exit") {
        return 3;
    } else if (How == "hang") {
        for (;;) {
            ::pause();
        }
    } else if (How == "garbage") {
        Send("HTTP/1.1 200 OK\r\n\r\n");
    } else if (How == "too_much") {
        // A body's head announcing one byte more than any body may have, then a few bytes.
        std::string Head = "B";
        Head += '\0';
        const std::size_t Length = MaxFetchBodyBytes + 1;
        for (int Shift = 24; Shift >= 0; Shift -= 8) {
            Head += static_cast<char>((Length >> Shift) & 0xFF);
        }
        Send(Head + "xxxx");
        WaitForTheEnd();
    } else if (How == "twice") {
        const std::string One = EncodeFetchAnswer({TFetchFrameKind::Body, "one", false});
        Send(One + One);
    } else if (How == "hold" || How == "stubborn") {
        Send(EncodeFetchAnswer({TFetchFrameKind::Body, "held", true}));
        WaitForTheEnd();
        if (How == "stubborn") {
            for (;;) {
                ::pause();
            }
        }
    } else if (How == "echo") {
        const auto Request = DecodeFetchRequest(Payload);
        if (!Request) {
            return 6;
        }
        Send(EncodeFetchAnswer({TFetchFrameKind::Body,
                                Request->Url + "\n" + Request->Accept + "\n" + Request->UserAgent +
                                    "\n" + std::to_string(Request->Timeouts.Connect.count()) +
                                    "\n" + std::to_string(Request->Timeouts.ReadIdle.count()) +
                                    "\n" + std::to_string(Request->Timeouts.Exchange.count()),
                                false}));
    }
    return 0;
}
