// The HTTP response reader on raw bytes: it either reads an answer or fails with the
// program's Exception; never anything else, and the answer does not depend on how the
// bytes were split into reads.
//
// The first input byte picks the largest piece a read returns (0: no limit); the rest is
// what the server sent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/Exception.h"
#include "http/HttpLimits.h"
#include "http/HttpResponse.h"
#include "http/HttpStatus.h"

namespace {

// What one reading produced, for comparing two readings of the same bytes.
struct TOutcome {
    bool Failed = false;
    std::string Message;
    THttpResponse Response;
};

TOutcome ReadAll(std::string_view Bytes, std::size_t MaxPiece) {
    TStringByteSource Source(Bytes, MaxPiece);
    TOutcome Outcome;
    try {
        Outcome.Response = ReadHttpResponse(Source);
    } catch (const Exception& Failure) {
        Outcome.Failed = true;
        Outcome.Message = Failure.Message();
    }
    return Outcome;
}

bool SameAnswer(const THttpResponse& A, const THttpResponse& B) {
    if (A.Version != B.Version || A.Status != B.Status || A.StatusCode != B.StatusCode ||
        A.Framing != B.Framing || A.Body != B.Body || A.Headers.size() != B.Headers.size()) {
        return false;
    }
    for (std::size_t I = 0; I < A.Headers.size(); ++I) {
        if (A.Headers[I].Name != B.Headers[I].Name || A.Headers[I].Value != B.Headers[I].Value) {
            return false;
        }
    }
    return true;
}

void CheckAnswer(std::string_view Bytes, const THttpResponse& Response) {
    Require(Response.Body.size() <= MaxBodyBytes, "the body keeps to its bound");
    Require(Bytes.substr(0, Response.Version.size()) == Response.Version,
            "the version is the answer's first token");
    if (!Response.Status.empty()) {
        const std::string_view Rest = Bytes.substr(Response.Version.size());
        Require(Rest.size() > Response.Status.size() && Rest.front() == ' ' &&
                    Rest.substr(1, Response.Status.size()) == Response.Status,
                "the status is the rest of the status line");
    }
    switch (Response.Framing) {
        case TBodyFraming::None:
            Require(Response.Body.empty(), "an answer without a body has none");
            break;
        case TBodyFraming::ContentLength:
            Require(Bytes.find(Response.Body) != std::string_view::npos,
                    "a body of announced length is copied from the answer");
            break;
        case TBodyFraming::ToClose:
            Require(Bytes.size() >= Response.Body.size() &&
                        Bytes.substr(Bytes.size() - Response.Body.size()) == Response.Body,
                    "a body to the end of the stream is the answer's tail");
            break;
        case TBodyFraming::Chunked:
            break;
    }
    // Both decisions on a read answer must be made without failing otherwise.
    MustCloseAfter(Response);
    try {
        CheckResponseOutcome(Response);
    } catch (const Exception& Failure) {
        // A successful status fails only for a content coding, which the message names.
        const bool CodingRefused =
            Failure.Message().starts_with("The server sent the page encoded as ");
        Require(Failure.Message() == StatusShown(Response.Status) || CodingRefused,
                "a failed answer reads as its status or names its coding");
        if (!CodingRefused) {
            // The reason phrase is the server's text: only printable and short in a message.
            const std::string& Shown = Failure.Message();
            Require(std::none_of(Shown.begin(), Shown.end(),
                                 [](char C) {
                                     const auto Byte = static_cast<unsigned char>(C);
                                     return Byte < 0x20 || Byte == 0x7F;
                                 }),
                    "a status shown holds no control character");
            const std::size_t Code = Response.Status.find(' ');
            Require(
                Code == std::string::npos || Shown.size() <= Code + 1 + MaxReasonPhraseBytes + 3,
                "a status shown keeps to its bound");
        }
        if (CodingRefused) {
            Require(Response.FindHeader("Content-Encoding") != nullptr ||
                        Response.FindHeader("Transfer-Encoding") != nullptr,
                    "a coding is refused only where the answer names one");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) {
        return 0;
    }
    const std::size_t MaxPiece =
        Data[0] == 0 ? std::numeric_limits<std::size_t>::max() : std::size_t{Data[0]};
    const std::string_view Bytes(reinterpret_cast<const char*>(Data) + 1, Size - 1);

    const TOutcome Split = ReadAll(Bytes, MaxPiece);
    const TOutcome Whole = ReadAll(Bytes, std::numeric_limits<std::size_t>::max());
    Require(Split.Failed == Whole.Failed, "success does not depend on how reads split");
    if (Whole.Failed) {
        Require(Split.Message == Whole.Message, "the failure does not depend on how reads split");
        Require(!Whole.Message.empty(), "a failure has a message");
        return 0;
    }
    Require(SameAnswer(Split.Response, Whole.Response),
            "the answer does not depend on how reads split");
    CheckAnswer(Bytes, Whole.Response);
    return 0;
}
