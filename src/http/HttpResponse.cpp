#include "http/HttpResponse.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "http/HttpAuthority.h"
#include "http/HttpError.h"
#include "http/HttpLimits.h"
#include "http/HttpStatus.h"

namespace {

// How much the reader asks its source for at a time.
constexpr std::size_t ReadChunkBytes = 16 * 1024;

[[noreturn]] void ThrowBodyTooLarge() {
    throw EHttpError(THttpErrorKind::Protocol,
                     "Response body is larger than " + std::to_string(MaxBodyBytes) + " bytes.");
}

// Calls Visit with every comma-separated element of a header value, trimmed.
template <typename Visitor>
void ForEachListElement(std::string_view Value, Visitor Visit) {
    for (;;) {
        const std::size_t Comma = Value.find(',');
        Visit(TrimBlanks(Value.substr(0, Comma)));
        if (Comma == std::string_view::npos) {
            return;
        }
        Value.remove_prefix(Comma + 1);
    }
}

// A whole decimal number with an optional sign that fits an int.
bool ParseWholeNumber(std::string_view Word, int& Value) {
    bool Negative = false;
    if (!Word.empty() && (Word.front() == '+' || Word.front() == '-')) {
        Negative = Word.front() == '-';
        Word.remove_prefix(1);
    }
    if (Word.empty()) {
        return false;
    }
    std::int64_t Magnitude = 0;
    for (char C : Word) {
        if (C < '0' || C > '9') {
            return false;
        }
        Magnitude = Magnitude * 10 + (C - '0');
        if (Magnitude > std::int64_t{INT_MAX} + 1) {
            return false;
        }
    }
    const std::int64_t Signed = Negative ? -Magnitude : Magnitude;
    if (Signed > INT_MAX || Signed < INT_MIN) {
        return false;
    }
    Value = static_cast<int>(Signed);
    return true;
}

// Digits in the given base, saturating just above MaxBodyBytes: any larger value is
// refused by the size bound anyway, and this way no digit count can overflow.
bool ParseSize(std::string_view Digits, unsigned Base, std::size_t& Value) {
    if (Digits.empty()) {
        return false;
    }
    Value = 0;
    for (char C : Digits) {
        const char Lower = AsciiLower(C);
        unsigned Digit;
        if (Lower >= '0' && Lower <= '9') {
            Digit = static_cast<unsigned>(Lower - '0');
        } else if (Base == 16 && Lower >= 'a' && Lower <= 'f') {
            Digit = static_cast<unsigned>(Lower - 'a' + 10);
        } else {
            return false;
        }
        Value = std::min(Value * Base + Digit, MaxBodyBytes + 1);
    }
    return true;
}

// Buffered reading of lines and byte counts from a source, with the line bound.
class TResponseReader {
public:
    explicit TResponseReader(TByteSource& Source) : Source(Source) {}

    // The next line without its line end (LF, or CR LF). The stream ending first means
    // the answer was cut off.
    std::string ReadLine() {
        std::size_t Scanned = Position;
        for (;;) {
            const std::size_t End = Buffer.find('\n', Scanned);
            if (End != std::string::npos) {
                std::size_t Length = End - Position;
                if (Length > 0 && Buffer[End - 1] == '\r') {
                    --Length;
                }
                if (Length > MaxLineBytes) {
                    ThrowLineTooLong();
                }
                std::string Line = Buffer.substr(Position, Length);
                Position = End + 1;
                return Line;
            }
            // Room for a CR before the LF that has not come yet.
            if (Buffer.size() - Position > MaxLineBytes + 1) {
                ThrowLineTooLong();
            }
            Scanned = Buffer.size();
            const std::size_t Offset = Scanned - Position;
            if (!Fill()) {
                throw EHttpError(THttpErrorKind::Connection, ClosedGracefullyMessage);
            }
            Scanned = Position + Offset;
        }
    }

    // Appends exactly Count bytes to Out; the stream ending first means a cut-off body.
    void ReadExactly(std::size_t Count, std::string& Out) {
        while (Count > 0) {
            if (Position == Buffer.size() && !Fill()) {
                throw EHttpError(THttpErrorKind::Connection, ClosedGracefullyMessage);
            }
            const std::size_t Take = std::min(Count, Buffer.size() - Position);
            Out.append(Buffer, Position, Take);
            Position += Take;
            Count -= Take;
        }
    }

    // Appends everything up to the end of the stream to Out, within the body bound.
    void ReadToEnd(std::string& Out) {
        do {
            Out.append(Buffer, Position, std::string::npos);
            Position = Buffer.size();
            if (Out.size() > MaxBodyBytes) {
                ThrowBodyTooLarge();
            }
        } while (Fill());
    }

private:
    [[noreturn]] static void ThrowLineTooLong() {
        throw EHttpError(THttpErrorKind::Protocol, "Response line is longer than " +
                                                       std::to_string(MaxLineBytes) + " bytes.");
    }

    // Reads more bytes into the buffer; false at the end of the stream. Consumed bytes
    // are dropped first, so the buffer holds at most one line and one read.
    bool Fill() {
        Buffer.erase(0, Position);
        Position = 0;
        char Chunk[ReadChunkBytes];
        const std::size_t Got = Source.Read(Chunk, sizeof Chunk);
        Buffer.append(Chunk, Got);
        return Got > 0;
    }

    TByteSource& Source;
    std::string Buffer;
    std::size_t Position = 0;
};

void ParseStatusLine(const std::string& Line, THttpResponse& Response) {
    const std::size_t Space = Line.find(' ');
    Response.Version = Line.substr(0, Space);
    Response.Status = Space == std::string::npos ? std::string() : Line.substr(Space + 1);
    const std::string Code = Response.Status.substr(0, Response.Status.find(' '));
    if (!ParseWholeNumber(Code, Response.StatusCode)) {
        throw EHttpError(THttpErrorKind::Protocol, "'" + Code + "' is not a valid integer value");
    }
}

// Header lines up to the empty line. A line without a colon is skipped; a line that
// starts with a blank continues the previous header's value.
std::vector<THttpHeader> ReadHeaderBlock(TResponseReader& Reader) {
    std::vector<THttpHeader> Headers;
    std::size_t Lines = 0;
    for (;;) {
        const std::string Line = Reader.ReadLine();
        if (Line.empty()) {
            return Headers;
        }
        if (++Lines > MaxHeaderLines) {
            throw EHttpError(
                THttpErrorKind::Protocol,
                "Response has more than " + std::to_string(MaxHeaderLines) + " header lines.");
        }
        if (IsBlank(Line.front())) {
            if (!Headers.empty()) {
                const std::string_view More = TrimBlanks(Line);
                if (!More.empty()) {
                    Headers.back().Value += ' ';
                    Headers.back().Value += More;
                }
            }
            continue;
        }
        const std::size_t Colon = Line.find(':');
        if (Colon == std::string::npos) {
            continue;
        }
        const std::string_view View = Line;
        Headers.push_back({std::string(TrimBlanks(View.substr(0, Colon))),
                           std::string(TrimBlanks(View.substr(Colon + 1)))});
    }
}

bool HasNoBody(int StatusCode) {
    return (StatusCode >= 100 && StatusCode <= 199) || StatusCode == 204 || StatusCode == 304;
}

// The announced body length. Repeated headers, or a list within one, must all agree.
bool FindContentLength(const std::vector<THttpHeader>& Headers, std::size_t& Length) {
    bool Found = false;
    for (const THttpHeader& Header : Headers) {
        if (!EqualsIgnoringCase(Header.Name, "Content-Length")) {
            continue;
        }
        ForEachListElement(Header.Value, [&](std::string_view Element) {
            std::size_t Value;
            if (!ParseSize(Element, 10, Value)) {
                throw EHttpError(THttpErrorKind::Protocol,
                                 "Response has an invalid Content-Length.");
            }
            if (Found && Value != Length) {
                throw EHttpError(THttpErrorKind::Protocol,
                                 "Response has conflicting Content-Length values.");
            }
            Found = true;
            Length = Value;
        });
    }
    return Found;
}

// With any Transfer-Encoding the framing is chunked when chunked is the last coding
// applied, and otherwise the body runs to the end of the connection; Content-Length is
// then ignored.
TBodyFraming FramingOf(const THttpResponse& Response, std::size_t& Length) {
    if (HasNoBody(Response.StatusCode)) {
        return TBodyFraming::None;
    }
    std::string_view LastCoding;
    bool HasTransferEncoding = false;
    for (const THttpHeader& Header : Response.Headers) {
        if (EqualsIgnoringCase(Header.Name, "Transfer-Encoding")) {
            HasTransferEncoding = true;
            ForEachListElement(Header.Value, [&](std::string_view Coding) {
                if (!Coding.empty()) {
                    LastCoding = Coding;
                }
            });
        }
    }
    if (HasTransferEncoding) {
        return EqualsIgnoringCase(LastCoding, "chunked") ? TBodyFraming::Chunked
                                                         : TBodyFraming::ToClose;
    }
    return FindContentLength(Response.Headers, Length) ? TBodyFraming::ContentLength
                                                       : TBodyFraming::ToClose;
}

void ReadChunkedBody(TResponseReader& Reader, std::string& Body) {
    for (;;) {
        const std::string SizeLine = Reader.ReadLine();
        // Chunk extensions after ';' carry nothing we use.
        const std::string_view Digits =
            TrimBlanks(std::string_view(SizeLine).substr(0, SizeLine.find(';')));
        std::size_t Size;
        if (!ParseSize(Digits, 16, Size)) {
            throw EHttpError(THttpErrorKind::Protocol, "Response has an invalid chunk size.");
        }
        if (Size > MaxBodyBytes - Body.size()) {
            ThrowBodyTooLarge();
        }
        if (Size == 0) {
            break;
        }
        Reader.ReadExactly(Size, Body);
        if (!Reader.ReadLine().empty()) {
            throw EHttpError(THttpErrorKind::Protocol,
                             "Response chunk does not end with a line break.");
        }
    }
    ReadHeaderBlock(Reader);  // trailers, which nothing here uses
}

}  // namespace

TStringByteSource::TStringByteSource(std::string_view Bytes, std::size_t MaxPiece)
    : Remaining(Bytes), MaxPiece(std::max<std::size_t>(MaxPiece, 1)) {}

std::size_t TStringByteSource::Read(char* Buffer, std::size_t Size) {
    const std::size_t Count = std::min({Size, MaxPiece, Remaining.size()});
    std::copy_n(Remaining.data(), Count, Buffer);
    Remaining.remove_prefix(Count);
    return Count;
}

const std::string* THttpResponse::FindHeader(std::string_view Name) const {
    for (const THttpHeader& Header : Headers) {
        if (EqualsIgnoringCase(Header.Name, Name)) {
            return &Header.Value;
        }
    }
    return nullptr;
}

THttpResponse ReadHttpResponse(TByteSource& Source) {
    TResponseReader Reader(Source);
    THttpResponse Response;
    ParseStatusLine(Reader.ReadLine(), Response);
    Response.Headers = ReadHeaderBlock(Reader);
    std::size_t Length = 0;
    Response.Framing = FramingOf(Response, Length);
    switch (Response.Framing) {
        case TBodyFraming::None:
            break;
        case TBodyFraming::ContentLength:
            if (Length > MaxBodyBytes) {
                ThrowBodyTooLarge();
            }
            Reader.ReadExactly(Length, Response.Body);
            break;
        case TBodyFraming::Chunked:
            ReadChunkedBody(Reader, Response.Body);
            break;
        case TBodyFraming::ToClose:
            Reader.ReadToEnd(Response.Body);
            break;
    }
    return Response;
}

bool MustCloseAfter(const THttpResponse& Response) {
    if (EqualsIgnoringCase(Response.Version, "HTTP/1.0") ||
        Response.Framing == TBodyFraming::ToClose) {
        return true;
    }
    bool Close = false;
    for (const THttpHeader& Header : Response.Headers) {
        if (EqualsIgnoringCase(Header.Name, "Connection")) {
            ForEachListElement(Header.Value, [&](std::string_view Option) {
                Close = Close || EqualsIgnoringCase(Option, "close");
            });
        }
    }
    return Close;
}

void CheckResponseOutcome(const THttpResponse& Response, std::string_view RefusingProxy) {
    if (!RefusingProxy.empty() && Response.StatusCode == 407) {
        throw EHttpError(THttpErrorKind::Proxy, std::string(RefusingProxy) + " answered " +
                                                    StatusShown(Response.Status) + ".");
    }
    const bool Success = Response.StatusCode >= 200 && Response.StatusCode <= 299;
    if (!Success || Response.FindHeader("Location") != nullptr) {
        throw EHttpError(THttpErrorKind::Status, StatusShown(Response.Status));
    }
    // The request names no coding (no Accept-Encoding, no TE), and a coded page scanned as
    // it came would blank the fields. The reader undoes chunked framing; every other content
    // or transfer coding is refused. Codings are case-insensitive; empty list elements name
    // none.
    std::string Codings;
    for (const THttpHeader& Header : Response.Headers) {
        const bool Transfer = EqualsIgnoringCase(Header.Name, "Transfer-Encoding");
        if (Transfer || EqualsIgnoringCase(Header.Name, "Content-Encoding")) {
            ForEachListElement(Header.Value, [&](std::string_view Coding) {
                const bool Undone = EqualsIgnoringCase(Coding, "identity") ||
                                    (Transfer && EqualsIgnoringCase(Coding, "chunked"));
                if (!Coding.empty() && !Undone) {
                    Codings += (Codings.empty() ? "" : ", ") + std::string(Coding);
                }
            });
        }
    }
    if (!Codings.empty()) {
        throw EHttpError(THttpErrorKind::Coding, "The server sent the page encoded as " + Codings +
                                                     ", which Kur did not ask for.");
    }
}
