#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpError.h"
#include "http/HttpLimits.h"

// The messages between Kur and its fetch helper, kur-fetch, over one stream socket: Kur
// sends one request, the helper answers once. A frame is a kind byte, a flags byte, the
// payload's length (4 bytes, most significant first) and the payload. Pure: bytes in, values
// out, so both ends and the tests share it.

enum class TFetchFrameKind : std::uint8_t {
    Request = 'Q',         // Kur to the helper: what to fetch, and how
    Body = 'B',            // the response body, exactly as received
    KindedFailure = 'K',   // the client's failure: its kind (THttpErrorKind's number, one
                           // byte), then its message exactly as it reads
    Failure = 'F',         // a failure without a kind (the helper's own), its message as is
    ForeignFailure = 'O',  // a failure of another kind than the client's own; its what()
};

// Flags of an answer: the helper holds the exchange's connection open (the answer did not
// ask to close it) until Kur ends it, as the client keeps it until the next Get.
inline constexpr std::uint8_t FetchHoldsConnection = 0x01;

inline constexpr std::size_t FetchFrameHeadBytes = 6;

// The version of this framing that the request carries, so that a helper and a program of
// different builds (an upgrade while Kur runs) say so instead of misreading each other.
inline constexpr std::uint32_t FetchProtocolVersion = 2;

// Largest payloads: a request names one address and two header values; a failure message
// repeats at most a status line of MaxLineBytes with some words around it; a body is at
// most what the client reads.
inline constexpr std::size_t MaxFetchRequestBytes = 256 * 1024;
inline constexpr std::size_t MaxFetchFailureBytes = 1024 * 1024;
inline constexpr std::size_t MaxFetchBodyBytes = MaxBodyBytes;

struct TFetchRequest {
    std::string Url;
    std::string Accept;
    std::string UserAgent;
    THttpTimeouts Timeouts;
};

struct TFetchAnswer {
    TFetchFrameKind Kind = TFetchFrameKind::Failure;  // Body, one of the failures
    std::string Text;                                 // the body, or the message
    bool HoldsConnection = false;
    // The client's failure's kind: only, and always, in a KindedFailure.
    THttpErrorKind ErrorKind = THttpErrorKind::Protocol;
};

std::string EncodeFetchRequest(const TFetchRequest& Request);
std::string EncodeFetchAnswer(const TFetchAnswer& Answer);

// What the start of Buffer holds.
struct TFetchFrameScan {
    enum class TStatus { Incomplete, Complete, Malformed } Status = TStatus::Incomplete;
    TFetchFrameKind Kind = TFetchFrameKind::Failure;
    std::uint8_t Flags = 0;
    std::string_view Payload;  // into Buffer
    std::size_t Size = 0;      // bytes of the whole frame
    std::string Fault;         // why it is malformed
};

// Scans the frame at the start of Buffer, expecting a request (Requests) or an answer. A
// kind or flag that the other side never sends, or a payload past its kind's bound, is
// malformed as soon as the head shows it, before any payload is read; a kinded failure
// without a kind the client has, once it is complete.
TFetchFrameScan ScanFetchFrame(std::string_view Buffer, bool Requests);

// The request or the answer of a complete frame; nullopt when its payload is malformed (an
// answer's payload that ScanFetchFrame found complete is well formed).
std::optional<TFetchRequest> DecodeFetchRequest(std::string_view Payload);
TFetchAnswer DecodeFetchAnswer(const TFetchFrameScan& Frame);
