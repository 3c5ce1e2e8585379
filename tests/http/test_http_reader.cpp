/*
 * Byte strings held in memory stand in for a server here: each is read by ReadHttpResponse, and
 * the parsed answer, or the message of the exception, is compared with a row of a table. The first
 * table covers reading alone, namely framing, line and header rules, cut-off input and the size
 * limits. The later tests pass the parsed answer on to CheckResponseOutcome, which throws when a
 * well-formed answer still doesn't count as a page. So a malformed answer has to fail in the first
 * step, and an unwanted status, redirect or coding only in the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Exception.h"
#include "http/HttpError.h"
#include "http/HttpLimits.h"
#include "http/HttpResponse.h"
#include "support/Failure.h"

namespace {

using namespace std::string_literals;

// These texts are compared whole. The digits are written out rather than taken from the limits, so
// a changed body limit has to be carried over here and to the hex chunk sizes in Cases(), where
// 800000 is 8388608 and 800001 is one byte more.
const std::string Closed = "Connection Closed Gracefully.";
const std::string TooLarge = "Response body is larger than 8388608 bytes.";
const std::string LineTooLong = "Response line is longer than 65536 bytes.";

// After a complete answer of announced length the reader must not ask for more: on a
// connection kept open that read would only end with the read time-out.
class TNoEofSource : public TByteSource {
public:
    TNoEofSource(std::string_view Bytes, std::size_t Piece) : Inner(Bytes, Piece) {}
    std::size_t Read(char* Buffer, std::size_t Size) override {
        const std::size_t Got = Inner.Read(Buffer, Size);
        // Zero from Inner means that its bytes are used up. Throwing here turns one read too many
        // into a test failure, where a plain source would let it pass unnoticed.
        if (Got == 0) {
            throw Exception("read past the end of the answer");
        }
        return Got;
    }

private:
    TStringByteSource Inner;
};

// The defaults describe the commonest good answer, a 200 with a Content-Length on a connection
// that may stay open. Reads() fills the fields by position, so their order is part of its
// contract.
struct ReaderCase {
    std::string Name;
    std::string Input;
    std::string Error;  // the exception's message, or empty when the answer is read
    // The code and reason exactly as they arrived after the version, inner and trailing blanks
    // included, as in "404 Not  Found ".
    std::string Status = "200 OK";
    TBodyFraming Framing = TBodyFraming::ContentLength;
    std::string Body;
    // What MustCloseAfter has to return for the parsed answer.
    bool MustClose = false;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it, the report would show the raw bytes of the struct.
void PrintTo(const ReaderCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Only the message matters for a failing case: the test stops after comparing it, so the fields
// left at their defaults are not looked at.
ReaderCase Fails(std::string Name, std::string Input, std::string Error) {
    ReaderCase Case;
    Case.Name = std::move(Name);
    Case.Input = std::move(Input);
    Case.Error = std::move(Error);
    return Case;
}

// Leaves Error empty, which is what makes the test expect a parsed answer.
ReaderCase Reads(std::string Name, std::string Input, std::string Body,
                 TBodyFraming Framing = TBodyFraming::ContentLength, bool MustClose = false,
                 std::string Status = "200 OK") {
    // The values go in by declaration order. Several neighbours are strings, so swapping two of
    // them would still compile.
    return {std::move(Name), std::move(Input), "",       std::move(Status),
            Framing,         std::move(Body),  MustClose};
}

// Ok stops before the empty line so that a case can add headers, while Chunked already contains it
// and has to be followed by a chunk size.
const std::string Ok = "HTTP/1.1 200 OK\r\n";
const std::string Chunked = Ok + "Transfer-Encoding: chunked\r\n\r\n";

// Length is announced, not checked against what the caller appends: WithLength(5) + "hel" is a cut
// body, and WithLength(2) + "hello" has three bytes too many.
std::string WithLength(std::size_t Length) {
    return Ok + "Content-Length: " + std::to_string(Length) + "\r\n\r\n";
}

// Gives Count header lines with distinct names and no empty line after them, so the caller can add
// more headers or end the block itself.
std::string Headers(std::size_t Count) {
    std::string Lines;
    for (std::size_t I = 0; I < Count; ++I) {
        Lines += "X-Header-" + std::to_string(I) + ": v\r\n";
    }
    return Lines;
}

// Transfer-Encoding outranks Content-Length in these rows. With a length of 100 beside "gzip,
// CHUNKED", the two-byte chunk is the whole body; with gzip alone and a length of 1, the body runs
// to the close and all of "abc" is kept. A 304 has no body even when it announces nine bytes, and
// does not force a close.
std::vector<ReaderCase> Cases() {
    // The s suffix keeps the zero byte, at which a plain C string would end after "a". The string
    // is 8 bytes long, and ChunkedBinaryKept relies on that with its chunk size of 8.
    const std::string Binary = "a\0b\xFF\r\n\x80\x7F"s;
    const std::string FullBody(MaxBodyBytes, 'b');
    // The limit does not count the line break: this line with "\r\n" after it is accepted, and one
    // more 'v' is refused.
    const std::string LongValue(MaxLineBytes - 3, 'v');  // "X: " + value fills the line
    // The limit rows come in pairs, at the bound and one past it: MaxHeaderLines - 1 generated
    // lines plus Content-Length just fit, and MaxHeaderLines + 1 fail. Rows that announce too much
    // carry no body, so the size has to be refused as soon as it is read; waiting for the data
    // would give the "Connection Closed" message. In the same way EndlessHeaderLine has no line
    // break, so length must be checked while the line is still arriving. Chunks count together:
    // 800000 hex bytes fill the bound and a further chunk of 1 breaks it.
    return {
        // Body framing.
        Reads("ContentLength", WithLength(5) + "hello", "hello"),
        Reads("ContentLengthZero", WithLength(0), ""),
        Reads("BytesAfterAnnouncedLengthIgnored", WithLength(2) + "hello", "he"),
        Reads("BinaryBodyKept", WithLength(Binary.size()) + Binary, Binary),
        Reads("SameLengthRepeatedAgrees",
              Ok + "Content-Length: 3\r\nContent-Length: 3, 3\r\n\r\nabc", "abc"),
        Reads("Chunked",
              Chunked + "5\r\nhello\r\n6;name=value\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n",
              "hello world", TBodyFraming::Chunked),
        Reads("ChunkSizeInHexAnyCaseWithBlanks",
              Chunked + "a \r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", "0123456789abcdefghij",
              TBodyFraming::Chunked),
        Reads("ChunkedBinaryKept", Chunked + "8\r\n" + Binary + "\r\n0\r\n\r\n", Binary,
              TBodyFraming::Chunked),
        Reads("ChunkedWinsOverContentLength",
              Ok + "Content-Length: 100\r\nTransfer-Encoding: gzip, "
                   "CHUNKED\r\n\r\n2\r\nok\r\n0\r\n\r\n",
              "ok", TBodyFraming::Chunked),
        Reads("OtherTransferCodingRunsToClose",
              Ok + "Transfer-Encoding: gzip\r\nContent-Length: 1\r\n\r\nabc", "abc",
              TBodyFraming::ToClose, true),
        Reads("NoLengthRunsToClose", Ok + "\r\n" + Binary, Binary, TBodyFraming::ToClose, true),
        Reads("BodyAtTheBoundIsTaken", Ok + "\r\n" + FullBody, FullBody, TBodyFraming::ToClose,
              true),
        Reads("NoBodyFor304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", "",
              TBodyFraming::None, false, "304 Not Modified"),
        Reads("NoBodyFor204", "HTTP/1.1 204 No Content\r\n\r\n", "", TBodyFraming::None, false,
              "204 No Content"),
        // Lines and headers.
        Reads("BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "ok"),
        Reads("HeaderNamesInAnyCase", "HTTP/1.1 200 OK\r\ncontent-LENGTH:2\r\n\r\nok", "ok"),
        Reads("LineWithoutColonSkipped", Ok + "garbage\r\nContent-Length: 2\r\n\r\nok", "ok"),
        Reads("StatusWithoutReason", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", "",
              TBodyFraming::ContentLength, false, "200"),
        Reads("ReasonKeepsItsSpaces", "HTTP/1.1 404 Not  Found \r\nContent-Length: 0\r\n\r\n", "",
              TBodyFraming::ContentLength, false, "404 Not  Found "),
        Reads("SignedStatusIsAWholeNumber", "HTTP/1.1 +200 OK\r\nContent-Length: 0\r\n\r\n", "",
              TBodyFraming::ContentLength, false, "+200 OK"),
        Reads("LineAtTheBound", Ok + "X: " + LongValue + "\r\nContent-Length: 0\r\n\r\n", ""),
        Reads("HeaderLinesAtTheBound",
              Ok + Headers(MaxHeaderLines - 1) + "Content-Length: 0\r\n\r\n", ""),
        // Keeping or closing the connection.
        Reads("Version10Closes", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok",
              TBodyFraming::ContentLength, true),
        Reads("ConnectionCloseInAnyCase", Ok + "Connection: CLOSE\r\nContent-Length: 0\r\n\r\n", "",
              TBodyFraming::ContentLength, true),
        Reads("ConnectionCloseAmongOptions",
              Ok + "Connection: keep-alive,\r\n\tClose\r\nContent-Length: 0\r\n\r\n", "",
              TBodyFraming::ContentLength, true),
        Reads("KeepAliveStaysOpen", Ok + "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n", ""),
        Reads("CloseSubstringIsNotClose", Ok + "Connection: closed\r\nContent-Length: 0\r\n\r\n",
              ""),
        // Cut off.
        Fails("NothingArrives", "", Closed),
        Fails("CutInStatusLine", "HTTP/1.1 200", Closed),
        Fails("CutInHeaders", Ok + "Content-Length: 5\r\n", Closed),
        Fails("CutInContentLengthBody", WithLength(5) + "hel", Closed),
        Fails("CutInChunk", Chunked + "5\r\nhel", Closed),
        Fails("CutBeforeLastChunk", Chunked + "5\r\nhello\r\n", Closed),
        Fails("CutBeforeTrailersEnd", Chunked + "0\r\n", Closed),
        // Status word.
        Fails("StatusWordNotANumber", "HTTP/1.1 abc OK\r\n\r\n",
              "'abc' is not a valid integer value"),
        Fails("StatusWordMissing", "HTTP/1.1\r\n\r\n", "'' is not a valid integer value"),
        Fails("StatusWordWithTrailingLetters", "HTTP/1.1 200x OK\r\n\r\n",
              "'200x' is not a valid integer value"),
        Fails("StatusWordOutOfRange", "HTTP/1.1 99999999999 OK\r\n\r\n",
              "'99999999999' is not a valid integer value"),
        Fails("NotHttpAtAll", "hello world\r\n", "'world' is not a valid integer value"),
        // Odd framing.
        Fails("NegativeContentLength", Ok + "Content-Length: -1\r\n\r\n",
              "Response has an invalid Content-Length."),
        Fails("ContentLengthNotANumber", Ok + "Content-Length: 5x\r\n\r\n",
              "Response has an invalid Content-Length."),
        Fails("EmptyContentLength", Ok + "Content-Length:\r\n\r\n",
              "Response has an invalid Content-Length."),
        Fails("ConflictingContentLengths", Ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
              "Response has conflicting Content-Length values."),
        Fails("ConflictingContentLengthList", Ok + "Content-Length: 5, 6\r\n\r\n",
              "Response has conflicting Content-Length values."),
        Fails("BadChunkSize", Chunked + "zz\r\n", "Response has an invalid chunk size."),
        Fails("EmptyChunkSize", Chunked + "\r\n", "Response has an invalid chunk size."),
        Fails("NegativeChunkSize", Chunked + "-1\r\n", "Response has an invalid chunk size."),
        Fails("ChunkLongerThanItsSize", Chunked + "5\r\nhelloX\r\n0\r\n\r\n",
              "Response chunk does not end with a line break."),
        // Bounds.
        Fails("ContentLengthOverTheBound", WithLength(MaxBodyBytes + 1), TooLarge),
        Fails("ContentLengthOverflowing", Ok + "Content-Length: 99999999999999999999999\r\n\r\n",
              TooLarge),
        Fails("ChunkOverTheBound", Chunked + "800001\r\n", TooLarge),
        Fails("ChunkSizeOverflowing", Chunked + "FFFFFFFFFFFFFFFFFFFFFFFF\r\n", TooLarge),
        Fails("ChunksAddUpOverTheBound",
              Chunked + "800000\r\n" + FullBody + "\r\n1\r\nx\r\n0\r\n\r\n", TooLarge),
        Fails("ToCloseBodyOverTheBound", Ok + "\r\n" + FullBody + "x", TooLarge),
        Fails("HeaderLineOverTheBound", Ok + "X: " + LongValue + "v\r\n\r\n", LineTooLong),
        Fails("EndlessHeaderLine", Ok + "X: " + std::string(MaxLineBytes * 2, 'v'), LineTooLong),
        Fails("StatusLineOverTheBound", "HTTP/1.1 200 " + std::string(MaxLineBytes, 'r') + "\r\n",
              LineTooLong),
        Fails("TooManyHeaderLines", Ok + Headers(MaxHeaderLines + 1) + "\r\n",
              "Response has more than 100 header lines."),
        Fails("TooManyTrailerLines", Chunked + "0\r\n" + Headers(MaxHeaderLines + 1) + "\r\n",
              "Response has more than 100 header lines."),
    };
}

class ReadHttpResponseTest : public testing::TestWithParam<ReaderCase> {};

// Runs each case twice, with the input available in one piece and then in small ones, and expects
// the same result from both. A parser that depends on a line break or chunk arriving whole fails
// in the second run.
TEST_P(ReadHttpResponseTest, ReadsTheAnswerWhereverItIsSplit) {
    const ReaderCase& Case = GetParam();
    // Byte by byte finds framing faults at read boundaries; big inputs use larger pieces
    // to keep the run short.
    const std::size_t Small = Case.Input.size() < 200'000 ? 1 : 4093;
    // One more than the input's size lets a single read take everything, and keeps the piece size
    // above zero for NothingArrives, whose input is empty.
    for (const std::size_t Piece : {Case.Input.size() + 1, Small}) {
        SCOPED_TRACE("pieces of " + std::to_string(Piece) + " bytes");
        if (!Case.Error.empty()) {
            // A cut-off answer has to reach the real end of the data to be reported as closed.
            // TNoEofSource would throw its own message there instead.
            TStringByteSource Source(Case.Input, Piece);
            EXPECT_EQ(FailureMessage([&] { ReadHttpResponse(Source); }), Case.Error);
            continue;
        }
        // A source is used up by reading, so both are made anew for each piece size, though only
        // one of them is then read.
        TStringByteSource ToEnd(Case.Input, Piece);
        TNoEofSource NoEof(Case.Input, Piece);
        // A body that runs to the close is ended only by the end of the data, so it needs the
        // plain source; any other framing must stop by itself. The casts give both branches one
        // type, since the two unrelated classes would not compile in one conditional.
        TByteSource& Source = Case.Framing == TBodyFraming::ToClose
                                  ? static_cast<TByteSource&>(ToEnd)
                                  : static_cast<TByteSource&>(NoEof);
        const THttpResponse Response = ReadHttpResponse(Source);
        EXPECT_EQ(Response.Status, Case.Status);
        EXPECT_EQ(Response.Framing, Case.Framing);
        EXPECT_EQ(Response.Body, Case.Body);
        EXPECT_EQ(MustCloseAfter(Response), Case.MustClose);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ReadHttpResponseTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ReaderCase>& Info) {
                             // GoogleTest builds the test's name from this, so each Name must be
                             // unique in its table and made of letters, digits and underscores.
                             return Info.param.Name;
                         });

// Expects either success or one exact message from CheckResponseOutcome; the test supplies the
// rest of the answer.
struct OutcomeCase {
    std::string Name;
    std::string Head;   // status line and headers, up to the empty line
    std::string Error;  // empty when the body is handed back
};

void PrintTo(const OutcomeCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Shared by two tables, Statuses and ContentCodings, so a change to the test body affects both.
class ResponseOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

// Reading happens outside the expectations, so an answer that the reader itself refuses fails the
// test instead of passing for a refused outcome.
TEST_P(ResponseOutcomeTest, OnlyAnUncoded2xxWithoutLocationSucceeds) {
    const OutcomeCase& Case = GetParam();
    // The added zero length ends the headers and gives an empty body, so that a row is about its
    // head alone. Without a length, a 200 would be read as running to the close.
    const std::string Answer = Case.Head + "Content-Length: 0\r\n\r\n";
    TStringByteSource Source(Answer);
    const THttpResponse Response = ReadHttpResponse(Source);
    if (Case.Error.empty()) {
        EXPECT_NO_THROW(CheckResponseOutcome(Response));
        return;
    }
    EXPECT_EQ(FailureMessage([&] { CheckResponseOutcome(Response); }), Case.Error);
}

// The accepted range is tested at its edges: 299 passes, 199 and 300 fail, and -200 fails although
// it reads as a whole number. A Location header turns even a 200 into a failure, also when its
// value is empty. The message is the status as sent, except that a reason with control bytes gives
// way to the standard phrase for the code, and one of 70 letters is cut to MaxReasonPhraseBytes
// with "..." added.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ResponseOutcomeTest,
    testing::Values(
        OutcomeCase{"Ok", "HTTP/1.1 200 OK\r\n", ""},
        OutcomeCase{"NoContent", "HTTP/1.1 204 No Content\r\n", ""},
        OutcomeCase{"LastOf2xx", "HTTP/1.1 299 Whatever\r\n", ""},
        OutcomeCase{"Version10Ok", "HTTP/1.0 200 OK\r\n", ""},
        OutcomeCase{"NotFound", "HTTP/1.1 404 Not Found\r\n", "404 Not Found"},
        OutcomeCase{"ServerError", "HTTP/1.1 500 Internal Server Error\r\n",
                    "500 Internal Server Error"},
        OutcomeCase{"RedirectNotFollowed",
                    "HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere/\r\n",
                    "301 Moved Permanently"},
        OutcomeCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n", "304 Not Modified"},
        OutcomeCase{"OkWithLocation", "HTTP/1.1 200 OK\r\nLocation: /other\r\n", "200 OK"},
        OutcomeCase{"OkWithEmptyLowercaseLocation", "HTTP/1.1 200 OK\r\nlocation:\r\n", "200 OK"},
        OutcomeCase{"Informational", "HTTP/1.1 100 Continue\r\n", "100 Continue"},
        OutcomeCase{"JustBelow2xx", "HTTP/1.1 199 X\r\n", "199 X"},
        OutcomeCase{"JustAbove2xx", "HTTP/1.1 300 Multiple Choices\r\n", "300 Multiple Choices"},
        OutcomeCase{"NegativeStatus", "HTTP/1.1 -200 OK\r\n", "-200 OK"},
        OutcomeCase{"CodeOnly", "HTTP/1.1 503\r\n", "503"},
        // The reason phrase is the server's own text: control bytes never reach the report.
        OutcomeCase{"ReasonWithControlBytes",
                    "HTTP/1.1 503 Busy\x1b[2J\x1b[31m call +90 555 0000\r\n",
                    "503 Service Unavailable"},
        OutcomeCase{"LongReasonCut", "HTTP/1.1 404 " + std::string(70, 'N') + "\r\n",
                    "404 " + std::string(MaxReasonPhraseBytes, 'N') + "..."}),
    [](const testing::TestParamInfo<OutcomeCase>& Info) { return Info.param.Name; });

// Kur asks for no content coding, so a page in one would be scanned as the coded bytes.
std::string CodedAs(const std::string& Codings) {
    // Codings is the expected list as the message shows it: names spelled as the server sent them,
    // joined by a comma and a blank even if the header had "gzip,br".
    return "The server sent the page encoded as " + Codings + ", which Kur did not ask for.";
}

// Elements are compared whole and without regard to case: "IDENTITY" passes, but "identity;q=1" is
// reported as a coding. Empty elements are dropped, and repeated headers are read as one list. The
// last rows fix the order of the checks: status first, then Location, then coding, so a gzip 200
// with a Location reports "200 OK".
INSTANTIATE_TEST_SUITE_P(
    ContentCodings, ResponseOutcomeTest,
    testing::Values(
        OutcomeCase{"Gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", CodedAs("gzip")},
        OutcomeCase{"Brotli", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n", CodedAs("br")},
        OutcomeCase{"UnknownCoding", "HTTP/1.1 200 OK\r\ncontent-encoding: x-kur\r\n",
                    CodedAs("x-kur")},
        OutcomeCase{"NamedAsSent", "HTTP/1.1 200 OK\r\nContent-Encoding: GZip\r\n",
                    CodedAs("GZip")},
        OutcomeCase{"EveryCodingOfAListNamed", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip,br\r\n",
                    CodedAs("gzip, br")},
        OutcomeCase{"IdentityAmongOthersNotNamed",
                    "HTTP/1.1 200 OK\r\nContent-Encoding: identity, gzip\r\n", CodedAs("gzip")},
        OutcomeCase{"RepeatedHeadersAreOneList",
                    "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Encoding: "
                    "deflate\r\n",
                    CodedAs("deflate")},
        OutcomeCase{"CodingWithParameters", "HTTP/1.1 200 OK\r\nContent-Encoding: identity;q=1\r\n",
                    CodedAs("identity;q=1")},
        OutcomeCase{"OnAnyAnswerThatSucceeds",
                    "HTTP/1.1 204 No Content\r\nContent-Encoding: gzip\r\n", CodedAs("gzip")},
        OutcomeCase{"Identity", "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\n", ""},
        OutcomeCase{"IdentityInAnyCase", "HTTP/1.1 200 OK\r\nContent-Encoding: IDENTITY\r\n", ""},
        OutcomeCase{"IdentityListWithBlanksAndEmptyElements",
                    "HTTP/1.1 200 OK\r\nContent-Encoding: , identity ,\t,Identity\r\n", ""},
        OutcomeCase{"EmptyValue", "HTTP/1.1 200 OK\r\nContent-Encoding:\r\n", ""},
        // A failed status says more than the coding of its error page.
        OutcomeCase{"FailedStatusWins", "HTTP/1.1 404 Not Found\r\nContent-Encoding: gzip\r\n",
                    "404 Not Found"},
        OutcomeCase{"LocationWins",
                    "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nLocation: /other\r\n", "200 OK"}),
    [](const testing::TestParamInfo<OutcomeCase>& Info) { return Info.param.Name; });

// Only a proxy asks for a proxy's credentials: a 407 is the proxy's refusal where the route
// came through an http proxy (which the route names), and the server's status otherwise;
// every other status fails as the server's either way.
TEST(ResponseOutcome, A407IsTheProxysRefusalOnlyThroughAnHttpProxy) {
    const struct {
        const char* Name;
        std::string Status;
        // Starts the sentence of the proxy's refusal, as in "The proxy at p:3128" followed by "
        // answered 407 ...". Empty stands for a route without an http proxy.
        std::string RefusingProxy;
        std::string Error;
        // The name of the error's kind. It is checked beside the text because callers can tell a
        // proxy's refusal from a server's status by it.
        std::string Kind;
    } Rows[] = {
        {"ThroughTheProxy", "407 Proxy Authentication Required", "The proxy at p:3128",
         "The proxy at p:3128 answered 407 Proxy Authentication Required.", "proxy"},
        {"Direct", "407 Proxy Authentication Required", "", "407 Proxy Authentication Required",
         "status"},
        {"OtherStatusThroughTheProxy", "404 Not Found", "The proxy at p:3128", "404 Not Found",
         "status"},
        {"SuccessThroughTheProxy", "200 OK", "The proxy at p:3128", "(no failure)", "(no failure)"},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        const std::string Answer = "HTTP/1.1 " + Row.Status + "\r\nContent-Length: 0\r\n\r\n";
        TStringByteSource Source(Answer);
        const THttpResponse Response = ReadHttpResponse(Source);
        // These values stay in place if nothing is thrown, so the row that succeeds goes through
        // the same two comparisons as the failing ones.
        std::string Error = "(no failure)";
        std::string Kind = "(no failure)";
        try {
            // Only EHttpError is caught, because Kind() is needed; an exception of an unrelated
            // type leaves the test body and fails it.
            CheckResponseOutcome(Response, Row.RefusingProxy);
        } catch (const EHttpError& Failure) {
            Error = Failure.Message();
            Kind = HttpErrorKindName(Failure.Kind());
        }
        EXPECT_EQ(Error, Row.Error);
        EXPECT_EQ(Kind, Row.Kind);
    }
}

// Kur sends no TE either: the reader undoes chunked framing, and a page left in any other
// transfer coding would be scanned as the coded bytes.
struct TransferCodingCase {
    std::string Name;
    // A whole answer with its body, unlike OutcomeCase::Head, since here the framing itself is
    // under test.
    std::string Answer;
    std::string Error;  // empty: the page is handed back
};

void PrintTo(const TransferCodingCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class TransferCodingTest : public testing::TestWithParam<TransferCodingCase> {};

// The reader takes an answer in any transfer coding without complaint, and the refusal comes from
// CheckResponseOutcome. For "gzip, chunked" the chunks are undone first, and gzip is then named as
// the coding still left on the page.
TEST_P(TransferCodingTest, OnlyChunkedFramingIsTaken) {
    const TransferCodingCase& Case = GetParam();
    TStringByteSource Source(Case.Answer);
    const THttpResponse Response = ReadHttpResponse(Source);
    if (Case.Error.empty()) {
        EXPECT_NO_THROW(CheckResponseOutcome(Response));
        // Shows that the chunk sizes and line breaks were removed from the page.
        EXPECT_EQ(Response.Body, "ok");
        return;
    }
    EXPECT_EQ(FailureMessage([&] { CheckResponseOutcome(Response); }), Case.Error);
}

const std::string OkHead = "HTTP/1.1 200 OK\r\n";
// Begins with the empty line that ends the headers, so it must follow a complete header line. Then
// come a chunk of two bytes, the last chunk of size 0 and the empty line that ends the trailers.
const std::string ChunkedOk = "\r\n2\r\nok\r\n0\r\n\r\n";

// GzipToTheClose brings its own empty line and no chunks, so its body ends with the input. When
// both headers name codings, the content codings come first and chunked is left out: br with
// "deflate, chunked" gives "br, deflate".
INSTANTIATE_TEST_SUITE_P(
    Codings, TransferCodingTest,
    testing::Values(
        TransferCodingCase{"Chunked", OkHead + "Transfer-Encoding: chunked\r\n" + ChunkedOk, ""},
        TransferCodingCase{"ChunkedInCapitals",
                           OkHead + "Transfer-Encoding: CHUNKED\r\n" + ChunkedOk, ""},
        TransferCodingCase{"GzipThenChunked",
                           OkHead + "Transfer-Encoding: gzip, chunked\r\n" + ChunkedOk,
                           CodedAs("gzip")},
        TransferCodingCase{"GzipToTheClose", OkHead + "Transfer-Encoding: gzip\r\n\r\nok",
                           CodedAs("gzip")},
        TransferCodingCase{
            "ContentAndTransferCodingsNamedInOrder",
            OkHead + "Content-Encoding: br\r\nTransfer-Encoding: deflate, chunked\r\n" + ChunkedOk,
            CodedAs("br, deflate")}),
    [](const testing::TestParamInfo<TransferCodingCase>& Info) { return Info.param.Name; });

}  // namespace
