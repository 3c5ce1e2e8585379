/*
 * Turns fetch requests and answers into length-prefixed frames and back, keeping no state between
 * calls. Encoding builds a payload and puts the six-byte head before it. On the receiving side,
 * ScanFetchFrame is called on everything received so far, again from the first byte after each
 * read, until its status is no longer Incomplete; the payload or the scan then goes to the
 * matching decoder. A scan's payload is a view into the caller's buffer, so it has to be decoded
 * before that buffer changes; the decoders copy what they keep.
 */
#include "fetch/FetchFrame.h"

#include <charconv>
#include <vector>

namespace {

// The shifts put the most significant byte first whatever the machine's own byte order: 300 goes
// out as 00 00 01 2C.
void AppendLength(std::string& Out, std::size_t Length) {
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        Out += static_cast<char>((Length >> Shift) & 0xFF);
    }
}

// Bytes must hold at least four bytes, which both callers check first. Without the cast to
// unsigned char, a byte such as 0xC8 could be sign-extended and spoil the higher bits.
std::uint32_t ReadLength(std::string_view Bytes) {
    std::uint32_t Length = 0;
    for (std::size_t Index = 0; Index < 4; ++Index) {
        Length = (Length << 8) | static_cast<unsigned char>(Bytes[Index]);
    }
    return Length;
}

std::string Frame(TFetchFrameKind Kind, std::uint8_t Flags, std::string_view Payload) {
    std::string Out;
    Out.reserve(FetchFrameHeadBytes + Payload.size());
    Out += static_cast<char>(Kind);
    Out += static_cast<char>(Flags);
    AppendLength(Out, Payload.size());
    Out += Payload;
    return Out;
}

// A request's payload is a sequence of fields, each its length (4 bytes) and its bytes.
void AppendField(std::string& Out, std::string_view Field) {
    AppendLength(Out, Field.size());
    Out += Field;
}

// The fields returned are views into Payload. An empty payload gives an empty list, not nullopt,
// so the caller has to check the number of fields before it indexes them.
std::optional<std::vector<std::string_view>> SplitFields(std::string_view Payload) {
    std::vector<std::string_view> Fields;
    while (!Payload.empty()) {
        if (Payload.size() < 4) {
            return std::nullopt;
        }
        const std::uint32_t Length = ReadLength(Payload);
        Payload.remove_prefix(4);
        // A field that claims 5 bytes when 3 are left is refused here; substr alone would quietly
        // return the 3.
        if (Length > Payload.size()) {
            return std::nullopt;
        }
        Fields.push_back(Payload.substr(0, Length));
        Payload.remove_prefix(Length);
    }
    return Fields;
}

template <class TNumber>
std::optional<TNumber> ParseNumber(std::string_view Text) {
    TNumber Value{};
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The whole text has to be the number: "20x" yields 20 but stops before the end, so it is
    // refused. With an unsigned TNumber a minus sign is refused too.
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size()) {
        return std::nullopt;
    }
    return Value;
}

std::optional<std::chrono::milliseconds> ParseMilliseconds(std::string_view Text) {
    // A day at most: more is no time-out a client of a 20-second refresh could mean.
    const std::optional<std::uint32_t> Value = ParseNumber<std::uint32_t>(Text);
    // The largest value accepted is 86400000, which fits 32 bits; a number too large for 32 bits
    // has already failed in ParseNumber.
    if (!Value || *Value > 24u * 3600 * 1000) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(*Value);
}

std::size_t MaxPayload(TFetchFrameKind Kind) {
    switch (Kind) {
        case TFetchFrameKind::Request:
            return MaxFetchRequestBytes;
        case TFetchFrameKind::Body:
            return MaxFetchBodyBytes;
        case TFetchFrameKind::KindedFailure:
        case TFetchFrameKind::Failure:
        case TFetchFrameKind::ForeignFailure:
            return MaxFetchFailureBytes;
    }
    return 0;
}

// A kinded failure's first byte: THttpErrorKind's number, from Url to Coding.
bool IsKindNumber(unsigned char Number) {
    // A kind numbered after Coding is refused by the scan until this upper bound moves with it.
    return Number >= static_cast<unsigned char>(THttpErrorKind::Url) &&
           Number <= static_cast<unsigned char>(THttpErrorKind::Coding);
}

}  // namespace

std::string EncodeFetchRequest(const TFetchRequest& Request) {
    std::string Payload;
    // DecodeFetchRequest finds the fields by position, so their order here and there must change
    // together. The version goes first.
    AppendField(Payload, std::to_string(FetchProtocolVersion));
    AppendField(Payload, Request.Url);
    AppendField(Payload, Request.Accept);
    AppendField(Payload, Request.UserAgent);
    for (const std::chrono::milliseconds Bound :
         {Request.Timeouts.Connect, Request.Timeouts.ReadIdle, Request.Timeouts.Exchange}) {
        AppendField(Payload, std::to_string(Bound.count()));
    }
    return Frame(TFetchFrameKind::Request, 0, Payload);
}

std::string EncodeFetchAnswer(const TFetchAnswer& Answer) {
    const std::uint8_t Flags = Answer.HoldsConnection ? FetchHoldsConnection : 0;
    if (Answer.Kind == TFetchFrameKind::KindedFailure) {
        // The kind byte counts as payload: a message of 10 bytes gives a length of 11.
        return Frame(Answer.Kind, Flags, static_cast<char>(Answer.ErrorKind) + Answer.Text);
    }
    return Frame(Answer.Kind, Flags, Answer.Text);
}

TFetchFrameScan ScanFetchFrame(std::string_view Buffer, bool Requests) {
    TFetchFrameScan Scan;
    if (Buffer.empty()) {
        return Scan;
    }
    const auto Kind = static_cast<TFetchFrameKind>(static_cast<unsigned char>(Buffer[0]));
    const bool Known =
        Requests ? Kind == TFetchFrameKind::Request
                 : Kind == TFetchFrameKind::Body || Kind == TFetchFrameKind::KindedFailure ||
                       Kind == TFetchFrameKind::Failure || Kind == TFetchFrameKind::ForeignFailure;
    auto Malformed = [&Scan](std::string Fault) {
        Scan.Status = TFetchFrameScan::TStatus::Malformed;
        Scan.Fault = std::move(Fault);
        return Scan;
    };
    // The checks follow the order in which bytes arrive, so a wrong kind is reported from the
    // first byte alone.
    if (!Known) {
        return Malformed("a frame of unknown kind " +
                         std::to_string(static_cast<unsigned char>(Buffer[0])));
    }
    Scan.Kind = Kind;
    if (Buffer.size() < 2) {
        return Scan;
    }
    Scan.Flags = static_cast<std::uint8_t>(Buffer[1]);
    // A request may carry no flag at all, so any set bit makes it malformed; an answer may carry
    // only FetchHoldsConnection.
    const std::uint8_t KnownFlags = Requests ? 0 : FetchHoldsConnection;
    if ((Scan.Flags & ~KnownFlags) != 0) {
        return Malformed("unknown flags " + std::to_string(Scan.Flags));
    }
    if (Buffer.size() < FetchFrameHeadBytes) {
        return Scan;
    }
    const std::uint32_t Length = ReadLength(Buffer.substr(2));
    // Checked before waiting for the payload, so that a receiver never buffers towards a length
    // beyond the kind's bound.
    if (Length > MaxPayload(Kind)) {
        return Malformed("a payload of " + std::to_string(Length) + " bytes, more than " +
                         std::to_string(MaxPayload(Kind)));
    }
    // The head is complete by now, so this subtraction cannot wrap below zero.
    if (Buffer.size() - FetchFrameHeadBytes < Length) {
        return Scan;
    }
    if (Kind == TFetchFrameKind::KindedFailure) {
        if (Length == 0) {
            return Malformed("a failure without its kind");
        }
        const auto Number = static_cast<unsigned char>(Buffer[FetchFrameHeadBytes]);
        if (!IsKindNumber(Number)) {
            return Malformed("a failure of unknown kind " + std::to_string(Number));
        }
    }
    Scan.Status = TFetchFrameScan::TStatus::Complete;
    Scan.Payload = Buffer.substr(FetchFrameHeadBytes, Length);
    // Bytes after the frame are left alone; Size tells the caller where they begin.
    Scan.Size = FetchFrameHeadBytes + Length;
    return Scan;
}

std::optional<TFetchRequest> DecodeFetchRequest(std::string_view Payload) {
    const std::optional<std::vector<std::string_view>> Fields = SplitFields(Payload);
    // The count is tested before the first field is read. A version that does not parse is an
    // empty optional, which compares unequal to the number and is refused like a different
    // version.
    if (!Fields || Fields->size() != 7 ||
        ParseNumber<std::uint32_t>((*Fields)[0]) != FetchProtocolVersion) {
        return std::nullopt;
    }
    TFetchRequest Request;
    Request.Url = (*Fields)[1];
    Request.Accept = (*Fields)[2];
    Request.UserAgent = (*Fields)[3];
    const auto Connect = ParseMilliseconds((*Fields)[4]);
    const auto ReadIdle = ParseMilliseconds((*Fields)[5]);
    const auto Exchange = ParseMilliseconds((*Fields)[6]);
    if (!Connect || !ReadIdle || !Exchange) {
        return std::nullopt;
    }
    Request.Timeouts = {*Connect, *ReadIdle, *Exchange};
    return Request;
}

TFetchAnswer DecodeFetchAnswer(const TFetchFrameScan& Frame) {
    TFetchAnswer Answer{Frame.Kind, std::string(Frame.Payload),
                        (Frame.Flags & FetchHoldsConnection) != 0};
    // The reverse of EncodeFetchAnswer: the first byte becomes ErrorKind and is removed, so Text
    // is the bare message. The cast relies on ScanFetchFrame having checked the number.
    if (Frame.Kind == TFetchFrameKind::KindedFailure && !Answer.Text.empty()) {
        Answer.ErrorKind = static_cast<THttpErrorKind>(static_cast<unsigned char>(Answer.Text[0]));
        Answer.Text.erase(0, 1);
    }
    return Answer;
}
