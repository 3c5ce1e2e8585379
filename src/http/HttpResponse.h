#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// Reading of an HTTP/1.1 answer (status line, headers, body framing) from bytes alone.
// The socket is one source of bytes and a string another, so the reader is tested and
// fuzzed without a network.

// Where the reader gets its bytes from.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Reads between 1 and Size bytes into Buffer, waiting for them if need be; returns 0
    // at the end of the stream. Failures (time-outs, resets) throw Exception.
    virtual std::size_t Read(char* Buffer, std::size_t Size) = 0;
};

// Bytes from memory, handed out in pieces of at most MaxPiece bytes (so tests can split
// an answer anywhere). The bytes are not copied: they must outlive the source.
class TStringByteSource : public TByteSource {
public:
    explicit TStringByteSource(std::string_view Bytes,
                               std::size_t MaxPiece = std::numeric_limits<std::size_t>::max());
    std::size_t Read(char* Buffer, std::size_t Size) override;

private:
    std::string_view Remaining;
    std::size_t MaxPiece;
};

// How the end of the body was found.
enum class TBodyFraming {
    None,           // no body by its status (1xx, 204, 304)
    ContentLength,  // a body of announced length
    Chunked,        // chunked transfer coding
    ToClose,        // the body runs to the end of the connection
};

struct THttpHeader {
    std::string Name;
    std::string Value;  // without surrounding blanks
};

struct THttpResponse {
    std::string Version;  // the status line's first token, e.g. "HTTP/1.1"
    std::string Status;   // the status line without its version token: "404 Not Found"
    int StatusCode = 0;
    std::vector<THttpHeader> Headers;
    TBodyFraming Framing = TBodyFraming::None;
    std::string Body;  // exactly as received, after removing the chunked framing

    // The value of the first header of that name in any letter case, or nullptr.
    const std::string* FindHeader(std::string_view Name) const;
};

// The failure of a stream that ended before the answer was complete.
inline constexpr const char* ClosedGracefullyMessage = "Connection Closed Gracefully.";

// Reads one whole answer. Throws EHttpError on malformed, oversized (kind Protocol) or
// cut-off (kind Connection) input: "Connection Closed Gracefully." when the stream ends before the
// headers or a body of announced length (or a chunked body) are complete, "'x' is not a valid
// integer value" for a status code that is not a whole number, and a message ending in "."
// otherwise.
THttpResponse ReadHttpResponse(TByteSource& Source);

// Whether the connection must be closed at once after this answer: version 1.0, a
// "Connection: close" in any letter case, or a body that ran to the end of the stream.
bool MustCloseAfter(const THttpResponse& Response);

// Throws the failure the answer stands for (an EHttpError of kind Status, or of kind Coding
// for a coding): anything but a 2xx without "Location" fails
// with the status line without its version, e.g. "301 Moved Permanently", its reason phrase
// shown as StatusShown says; a 2xx whose
// Content-Encoding names a coding other than identity, or whose Transfer-Encoding names one
// other than chunked, fails with a message naming it. Through an http proxy, RefusingProxy
// names it ("The proxy at host:port", TRoute): a 407 is then the proxy's refusal, and fails
// as "<RefusingProxy> answered 407 ...." of kind Proxy.
void CheckResponseOutcome(const THttpResponse& Response, std::string_view RefusingProxy = {});
