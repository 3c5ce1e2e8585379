#include "support/HostileAnswers.h"

#include <chrono>
#include <ostream>
#include <stdexcept>

#include "support/ClientOutcome.h"
#include "support/ServerScripts.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ServerScripts::Ending;

const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string Chunked = Ok + "Transfer-Encoding: chunked\r\n\r\n";

const std::string ReadTimedOut = "Read timed out.";
const std::string Closed = "Connection Closed Gracefully.";
const std::string Reset = "Socket Error # 10054\r\nConnection reset by peer.";
const std::string TooLarge = "Response body is larger than 8388608 bytes.";
const std::string LineTooLong = "Response line is longer than 65536 bytes.";
const std::string TooManyLines = "Response has more than 100 header lines.";

// Cases about silence take QuickTimeouts: a second's wait, not thirty.

// A byte a second never trips the two-second silence bound; only the whole-exchange
// bound can end the drip.
constexpr THttpTimeouts ForDrip{2s, 2s, 3500ms};
// Cases about size and form: time-outs far longer than the answer takes even under the
// sanitizers, so that only the bound the case is about can end it.
constexpr THttpTimeouts Roomy{5s, 5s, 20s};
// A fast answer that no size bound ends soon: only the whole-exchange bound can.
constexpr THttpTimeouts ShortExchange{5s, 5s, 1500ms};

}  // namespace

void PrintTo(const HostileCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

std::vector<HostileCase> HostileAnswers() {
    const std::string Page = "ABD DOLARI 1.2345   1.2456 EURO 1.6000   1.6100";
    const std::string LongValue(MaxLineBytes + 1, 'v');
    return {
        // Silence and slowness.
        {"AcceptsAndNeverAnswers", ServerScripts::Silent(), QuickTimeouts, ReadTimedOut},
        {"AcceptsAndNeverReads", ServerScripts::Deaf(), QuickTimeouts, ReadTimedOut},
        {"StallsInTheStatusLine", ServerScripts::Answer("HTTP/1.1 20", Ending::Hold), QuickTimeouts,
         ReadTimedOut},
        {"DripsAByteASecond",
         ServerScripts::Dripping(Ok + "Content-Length: 100\r\n\r\n" + std::string(100, 'x'), 1s),
         ForDrip, ReadTimedOut},
        // Without end.
        {"EndlessBody", ServerScripts::Endless(Ok + "\r\n", "endless body "), Roomy, TooLarge},
        {"EndlessChunkedBody",
         ServerScripts::Endless(Chunked, "10000\r\n" + std::string(0x10000, 'c') + "\r\n"), Roomy,
         TooLarge},
        // One body byte per almost full chunk-size line: the size bound would take hundreds
        // of gigabytes to reach.
        {"EndlessChunkExtensions",
         ServerScripts::Endless(Chunked, "1;" + std::string(60000, 'e') + "\r\nx\r\n"),
         ShortExchange, ReadTimedOut},
        {"EndlessStatusLine", ServerScripts::Endless("HTTP/1.1 200 ", "reason "), Roomy,
         LineTooLong},
        {"EndlessHeaders", ServerScripts::Endless(Ok, "X-Filler: v\r\n"), Roomy, TooManyLines},
        {"EndlessHeaderLine", ServerScripts::Endless(Ok + "X-Long: ", "value "), Roomy,
         LineTooLong},
        {"EndlessContinuationLines", ServerScripts::Endless(Ok + "X-Folded: v\r\n", " more\r\n"),
         Roomy, TooManyLines},
        {"EndlessLinesWithoutColon", ServerScripts::Endless(Ok, "no colon here\r\n"), Roomy,
         TooManyLines},
        // Status lines.
        {"BinaryGarbageStatusLine",
         ServerScripts::Answer("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"s,
                               Ending::Close),
         Roomy, "'' is not a valid integer value"},
        {"TextGarbageStatusLine",
         ServerScripts::Answer("<html><body>Hello world</body></html>\r\n", Ending::Close), Roomy,
         "'world</body></html>' is not a valid integer value"},
        // The status word alone decides: no waiting for headers that never come.
        {"OnlyAVersion", ServerScripts::Answer("HTTP/1.1\r\n", Ending::Hold), QuickTimeouts,
         "'' is not a valid integer value"},
        {"HugeStatusCode",
         ServerScripts::Answer("HTTP/1.1 99999999999999999999 OK\r\n\r\n", Ending::Close), Roomy,
         "'99999999999999999999' is not a valid integer value"},
        {"NegativeStatusCode",
         ServerScripts::Answer("HTTP/1.1 -1 Negative\r\nContent-Length: 0\r\n\r\n", Ending::Hold),
         QuickTimeouts, "-1 Negative"},
        {"NegativeStatusCodeBodyToClose",
         ServerScripts::Answer("HTTP/1.1 -404 Oops\r\n\r\nbody", Ending::Close), Roomy,
         "-404 Oops"},
        // Header lines.
        {"HeaderLinesWithoutColonSkipped",
         ServerScripts::Answer(Ok + "no colon here\r\n\x01\x7f\xff\r\nContent-Length: " +
                                   std::to_string(Page.size()) + "\r\n\r\n" + Page,
                               Ending::Hold),
         QuickTimeouts, "body: " + Page},
        {"HeaderLineOverTheBound",
         ServerScripts::Answer(Ok + "X: " + LongValue + "\r\n\r\n", Ending::Hold), Roomy,
         LineTooLong},
        // Content-Length.
        {"ConflictingContentLength",
         ServerScripts::Answer(Ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok!",
                               Ending::Hold),
         QuickTimeouts, "Response has conflicting Content-Length values."},
        {"NegativeContentLength",
         ServerScripts::Answer(Ok + "Content-Length: -1\r\n\r\nok", Ending::Hold), QuickTimeouts,
         "Response has an invalid Content-Length."},
        {"OverflowingContentLength",
         ServerScripts::Answer(Ok + "Content-Length: 18446744073709551617\r\n\r\nok", Ending::Hold),
         QuickTimeouts, TooLarge},
        // Chunk sizes.
        {"BadChunkSize", ServerScripts::Answer(Chunked + "xyz\r\nabc\r\n0\r\n\r\n", Ending::Hold),
         QuickTimeouts, "Response has an invalid chunk size."},
        {"OverflowingChunkSize",
         ServerScripts::Answer(Chunked + "10000000000000001\r\nabc\r\n", Ending::Hold),
         QuickTimeouts, TooLarge},
        // Cut off.
        {"ResetInChunkedBody", ServerScripts::Answer(Chunked + "a\r\nhalf", Ending::Reset), Roomy,
         Reset},
        // A body that runs to the end of the connection is only complete at a graceful end.
        {"ResetInBodyToClose", ServerScripts::Answer(Ok + "\r\n" + Page, Ending::Reset), Roomy,
         Reset},
        {"ResetRightAfterTheStatusLine", ServerScripts::Answer(Ok, Ending::Reset), Roomy, Reset},
        {"ClosedRightAfterTheStatusLine", ServerScripts::Answer(Ok, Ending::Close), Roomy, Closed},
        {"ClosedInsideTheStatusLine", ServerScripts::Answer("HTTP/1.1 200 OK", Ending::Close),
         Roomy, Closed},
        // Content codings: scanned as it came, a coded page would blank the four fields
        // without a word.
        {"PageInAContentCodingNotAskedFor",
         ServerScripts::Answer(Ok +
                                   "Content-Encoding: gzip\r\nConnection: close\r\n"
                                   "Content-Length: 10\r\n\r\n" +
                                   std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10),
                               Ending::Hold),
         QuickTimeouts, "The server sent the page encoded as gzip, which Kur did not ask for."},
    };
}

HostileCase HostileAnswer(std::string_view Name) {
    for (HostileCase& Case : HostileAnswers()) {
        if (Case.Name == Name) {
            return Case;
        }
    }
    throw std::out_of_range("no hostile answer named " + std::string(Name));
}
