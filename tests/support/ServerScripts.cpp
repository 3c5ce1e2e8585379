/*
 * The factories return lambdas that keep their arguments and run later on the server's connection
 * threads, possibly several at once, so they only read what they captured. MixedOutcomes supplies
 * a fixed list of answers, which InTurn deals out by connection index through Answer.
 */
#include "support/ServerScripts.h"

#include <utility>

namespace ServerScripts {

namespace {

// Repeated bytes go out in blocks of about this size, so that an endless answer is not
// slowed down by one system call per few bytes.
constexpr std::size_t EndlessBlockBytes = 64 * 1024;

}  // namespace

ScriptedServer::Script Answer(std::string Answer, Ending End) {
    return [Answer = std::move(Answer), End](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        // The result is not checked, because the endings also work on a connection the peer has
        // left.
        Connection.Send(Answer);
        switch (End) {
            case Ending::Hold:
                Connection.Hold();
                break;
            case Ending::Close:
                Connection.Close();
                break;
            case Ending::Reset:
                Connection.Reset();
                break;
        }
    };
}

ScriptedServer::Script Silent() {
    return [](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        Connection.Hold();
    };
}

ScriptedServer::Script Deaf() {
    // Returning leaves the connection open, unread, until the client closes it.
    return [](ScriptedConnection&) {};
}

ScriptedServer::Script Endless(std::string Head, std::string Repeated) {
    std::string Block = Repeated;
    // Appends whole copies, so the pattern runs on unbroken from block to block: 10 bytes grow to
    // 65540. Repeated must not be empty, or this loop would not end.
    while (Block.size() < EndlessBlockBytes) {
        Block += Repeated;
    }
    return [Head = std::move(Head), Block = std::move(Block)](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        if (!Connection.Send(Head)) {
            return;
        }
        // Ends when Send fails, because the client has gone or the server is stopping.
        while (Connection.Send(Block)) {
        }
    };
}

ScriptedServer::Script Dripping(std::string Answer, std::chrono::milliseconds PerByte) {
    return [Answer = std::move(Answer), PerByte](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        Connection.SendSlowly(Answer, PerByte);
        Connection.Hold();
    };
}

const std::vector<EndedAnswer>& MixedOutcomes() {
    static const std::string Ok = "HTTP/1.1 200 OK\r\n";
    // The bodies that are cut short announce 10 bytes and send 4, so the ending alone decides how
    // the client's read fails.
    static const std::vector<EndedAnswer> Answers = {
        {Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", Ending::Hold},
        {Ok + "Content-Length: 10\r\n\r\nhalf", Ending::Close},
        {Ok + "Content-Length: 10\r\n\r\nhalf", Ending::Reset},
        {Ok + "Content-Length: 10\r\n\r\nhalf", Ending::Hold},  // read time-out
        {"HTTP/1.1 abc\r\n\r\n", Ending::Hold},
        {"HTTP/1.0 200 OK\r\n\r\nto the end", Ending::Close},
        {Ok + "Content-Length: 2\r\n\r\nok", Ending::Hold},
    };
    return Answers;
}

// Keeps a reference to the list, not a copy, so the list must outlive the server's scripts. It
// must not be empty, as the index is taken modulo its size: with 8 answers, connection 9 gets
// answer 1.
ScriptedServer::Script InTurn(const std::vector<EndedAnswer>& Answers) {
    return [&Answers](ScriptedConnection& Connection) {
        const auto& [Text, End] = Answers[Connection.Index() % Answers.size()];
        Answer(Text, End)(Connection);
    };
}

}  // namespace ServerScripts
