// The framing between Kur and its fetch helper on raw bytes, as a helper that went wrong (or
// was taken over by what a server sent it) might write them: a scan never reads past its
// buffer, a prefix of a frame is never taken for a whole one, and what a complete frame
// decodes to encodes back to the same frame.
//
// The first input byte: bit 0 picks requests (the helper's side) or answers (Kur's), the
// rest a cut of the bytes at which a shorter read is scanned too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "fetch/FetchFrame.h"

namespace {

using TStatus = TFetchFrameScan::TStatus;

void CheckComplete(std::string_view Bytes, const TFetchFrameScan& Scan, bool Requests) {
    Require(Scan.Size == FetchFrameHeadBytes + Scan.Payload.size() && Scan.Size <= Bytes.size(),
            "a complete frame is its head and payload, within the buffer");
    Require(Scan.Payload.data() == Bytes.data() + FetchFrameHeadBytes,
            "the payload follows the head");
    const std::string_view Frame = Bytes.substr(0, Scan.Size);
    if (Requests) {
        const std::optional<TFetchRequest> Request = DecodeFetchRequest(Scan.Payload);
        if (!Request) {
            return;
        }
        const std::string Again = EncodeFetchRequest(*Request);
        const TFetchFrameScan Rescan = ScanFetchFrame(Again, true);
        Require(Rescan.Status == TStatus::Complete && Rescan.Size == Again.size(),
                "a decoded request encodes to one complete frame");
        const std::optional<TFetchRequest> Decoded = DecodeFetchRequest(Rescan.Payload);
        Require(Decoded && Decoded->Url == Request->Url && Decoded->Accept == Request->Accept &&
                    Decoded->UserAgent == Request->UserAgent &&
                    Decoded->Timeouts.Connect == Request->Timeouts.Connect &&
                    Decoded->Timeouts.ReadIdle == Request->Timeouts.ReadIdle &&
                    Decoded->Timeouts.Exchange == Request->Timeouts.Exchange,
                "a request survives encoding and decoding");
        return;
    }
    const TFetchAnswer Answer = DecodeFetchAnswer(Scan);
    Require(Answer.Kind == Scan.Kind, "an answer keeps its frame's kind");
    Require(EncodeFetchAnswer(Answer) == Frame, "a decoded answer encodes to the same frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) {
        return 0;
    }
    const bool Requests = (Data[0] & 1) != 0;
    const std::string_view Bytes(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    const std::size_t Cut = std::min<std::size_t>(Data[0] >> 1, Bytes.size());

    const TFetchFrameScan Whole = ScanFetchFrame(Bytes, Requests);
    const TFetchFrameScan Prefix = ScanFetchFrame(Bytes.substr(0, Cut), Requests);
    if (Whole.Status == TStatus::Complete) {
        CheckComplete(Bytes, Whole, Requests);
        Require(Prefix.Status != TStatus::Malformed,
                "a frame whole once read is not malformed in part");
        Require(Prefix.Status == TStatus::Incomplete || Prefix.Size == Whole.Size,
                "a part of a frame is incomplete until the whole is read");
    } else {
        Require(Prefix.Status != TStatus::Complete,
                "a frame that is not whole in all the bytes is not whole in fewer");
    }
    if (Whole.Status == TStatus::Malformed) {
        Require(!Whole.Fault.empty(), "a malformed frame says why");
    }
    return 0;
}
