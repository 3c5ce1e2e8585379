// The framing between the program and its fetch helper, from bytes alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fetch/FetchFrame.h"

namespace {

using namespace std::chrono_literals;
using TStatus = TFetchFrameScan::TStatus;

// Builds a frame's head by hand, apart from the encoder, so that a test can state heads the
// encoder would not write: kind, flags, then the length in four bytes, highest first. A length of
// 300 gives 00 00 01 2C.
std::string Head(char Kind, char Flags, std::size_t Length) {
    std::string Bytes{Kind, Flags};
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        Bytes += static_cast<char>((Length >> Shift) & 0xFF);
    }
    return Bytes;
}

TEST(FetchFrame, RequestGoesThroughWholeAndIsIncompleteUntilItsLastByte) {
    const TFetchRequest Sent{"https://127.0.0.1:8443/kurlar/today.html",
                             "text/html, */*",
                             std::string("Mozilla/3.0 \0 binary\xFF", 22),
                             {300ms, 400ms, 15000ms}};
    const std::string Bytes = EncodeFetchRequest(Sent);
    // Tries every proper prefix, from no bytes to all but the last; none may pass as complete or
    // be called malformed.
    for (std::size_t Cut = 0; Cut < Bytes.size(); ++Cut) {
        ASSERT_EQ(ScanFetchFrame(Bytes.substr(0, Cut), true).Status, TStatus::Incomplete) << Cut;
    }
    // Bytes of a following frame must neither disturb this one nor count in its Size, by which a
    // reader knows where the next begins.
    const std::string Followed = Bytes + "next";
    const TFetchFrameScan Frame = ScanFetchFrame(Followed, true);
    ASSERT_EQ(Frame.Status, TStatus::Complete);
    EXPECT_EQ(Frame.Size, Bytes.size());
    const auto Got = DecodeFetchRequest(Frame.Payload);
    ASSERT_TRUE(Got);
    EXPECT_EQ(Got->Url, Sent.Url);
    EXPECT_EQ(Got->Accept, Sent.Accept);
    // The text holds a NUL and a byte that is not valid UTF-8, so fields must travel by length and
    // not as C strings.
    EXPECT_EQ(Got->UserAgent, Sent.UserAgent);
    EXPECT_EQ(Got->Timeouts.Connect, 300ms);
    EXPECT_EQ(Got->Timeouts.ReadIdle, 400ms);
    EXPECT_EQ(Got->Timeouts.Exchange, 15000ms);
}

// Sends each answer through encoding, scanning and decoding, with empty texts, a body holding a
// NUL, and the held connection both on and off.
TEST(FetchFrame, AnswersKeepTheirKindTextAndHeldConnection) {
    const std::vector<TFetchAnswer> Answers = {
        {TFetchFrameKind::Body, std::string("<pre>\r\n\0\xFD", 9), true},
        {TFetchFrameKind::Body, "", false},
        {TFetchFrameKind::KindedFailure, "Socket Error # 10061\r\nConnection refused.", false,
         THttpErrorKind::Connect},
        {TFetchFrameKind::KindedFailure, "404 Not Found", true, THttpErrorKind::Status},
        {TFetchFrameKind::KindedFailure, "", false, THttpErrorKind::Url},
        {TFetchFrameKind::KindedFailure, "unsupported encoding", false, THttpErrorKind::Coding},
        {TFetchFrameKind::Failure, "The fetch helper could not read the program's request", false},
        {TFetchFrameKind::ForeignFailure, "std::bad_alloc", false},
    };
    for (const TFetchAnswer& Sent : Answers) {
        SCOPED_TRACE(Sent.Text);
        const std::string Bytes = EncodeFetchAnswer(Sent);
        const TFetchFrameScan Frame = ScanFetchFrame(Bytes, false);
        ASSERT_EQ(Frame.Status, TStatus::Complete);
        const TFetchAnswer Got = DecodeFetchAnswer(Frame);
        EXPECT_EQ(Got.Kind, Sent.Kind);
        EXPECT_EQ(Got.Text, Sent.Text);
        EXPECT_EQ(Got.HoldsConnection, Sent.HoldsConnection);
        // Only this kind of frame carries an error kind, so the field is not compared for the
        // others.
        if (Sent.Kind == TFetchFrameKind::KindedFailure) {
            EXPECT_EQ(HttpErrorKindName(Got.ErrorKind), HttpErrorKindName(Sent.ErrorKind));
        }
    }
}

struct MalformedCase {
    const char* Name;
    // May be shorter than a head: "H" is refused after one byte and a wrong flag after two,
    // without waiting for a length.
    std::string Bytes;
    // Which side is reading: true where a request is due, false where an answer is. The same bytes
    // can be right for one and malformed for the other.
    bool Requests;
};

// Each is malformed from its head alone: nothing past it needs to arrive.
const MalformedCase MalformedCases[] = {
    {"AnswerOfUnknownKind", "H", false},
    {"RequestWhereAnAnswerIsDue", Head('Q', 0, 0), false},
    {"AnswerWhereARequestIsDue", Head('B', 0, 0), true},
    {"UnknownFlag", Head('B', 2, 0).substr(0, 2), false},
    {"FlagOnARequest", Head('Q', 1, 0).substr(0, 2), true},
    {"BodyPastTheClientsBound", Head('B', 0, MaxFetchBodyBytes + 1), false},
    {"FailurePastItsBound", Head('F', 0, MaxFetchFailureBytes + 1), false},
    {"ForeignFailurePastItsBound", Head('O', 0, MaxFetchFailureBytes + 1), false},
    {"RequestPastItsBound", Head('Q', 0, MaxFetchRequestBytes + 1), true},
    {"LengthOfFourGigabytes", Head('B', 0, 0xFFFFFFFFu), false},
    // These once the payload has come: a kinded failure's kind is its first byte.
    {"KindedFailureWithoutItsKind", Head('K', 0, 0), false},
    {"KindedFailureOfKindNone", Head('K', 0, 3) + std::string(1, '\0') + "ab", false},
    {"KindedFailureOfAKindPastTheLast", Head('K', 0, 1) + "\x0C", false},
};

class FetchFrameMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(FetchFrameMalformed, IsSaidSoWithAReason) {
    const TFetchFrameScan Frame = ScanFetchFrame(GetParam().Bytes, GetParam().Requests);
    EXPECT_EQ(Frame.Status, TStatus::Malformed);
    // The scan must also give a reason, not just the status.
    EXPECT_FALSE(Frame.Fault.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, FetchFrameMalformed, testing::ValuesIn(MalformedCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FetchFrame, BodiesOfTheClientsBoundAreWellFormed) {
    // The bound itself is allowed, so the head alone is merely incomplete; one byte more is
    // malformed, as a row above has it.
    EXPECT_EQ(ScanFetchFrame(Head('B', 0, MaxFetchBodyBytes), false).Status, TStatus::Incomplete);
    // Were the frame's bound the smaller, a body the HTTP client accepts could not be passed on.
    EXPECT_EQ(MaxFetchBodyBytes, MaxBodyBytes);
}

// A request payload of fields, each its length and its bytes.
std::string Fields(const std::vector<std::string>& Values) {
    std::string Payload;
    for (const std::string& Value : Values) {
        // Dropping the head's first two bytes leaves the four of the length, so "a" becomes 00 00
        // 00 01 61.
        Payload += Head('x', 'x', Value.size()).substr(2) + Value;
    }
    return Payload;
}

TEST(FetchFrame, RequestPayloadsThatAreNotOneAreRefused) {
    const std::string Version = std::to_string(FetchProtocolVersion);
    // The order is fixed: version, address, Accept, user agent, then three time-outs as decimal
    // milliseconds.
    const std::vector<std::string> Good = {Version, "http://h/", "a", "u", "1", "2", "3"};
    // Shows that the unchanged payload decodes; otherwise the refusals below could come from a
    // fault shared by all rows.
    ASSERT_TRUE(DecodeFetchRequest(Fields(Good)));
    struct Row {
        const char* Name;
        std::string Payload;
    };
    // Changes one field in a copy of the good payload, so a refusal can only be due to that field.
    auto With = [&Good](std::size_t Index, std::string Value) {
        std::vector<std::string> Changed = Good;
        Changed[Index] = std::move(Value);
        return Fields(Changed);
    };
    // A version must match exactly, older or newer. A day is 86400000 ms, so 86400001 is the first
    // value too long. The last two rows end inside a field's bytes and inside a length, three
    // bytes of four.
    const Row Rows[] = {
        {"AnEarlierVersion", With(0, std::to_string(FetchProtocolVersion - 1))},
        {"ALaterVersion", With(0, std::to_string(FetchProtocolVersion + 1))},
        {"VersionNotANumber", With(0, "one")},
        {"TooFewFields", Fields({Version, "http://h/", "a", "u", "1", "2"})},
        {"TooManyFields", Fields({Version, "http://h/", "a", "u", "1", "2", "3", "4"})},
        {"NegativeTimeOut", With(4, "-1")},
        {"TimeOutWithBlank", With(5, "2 ")},
        {"EmptyTimeOut", With(6, "")},
        {"TimeOutOfMoreThanADay", With(6, "86400001")},
        {"FieldCutShort", Fields(Good).substr(0, Fields(Good).size() - 1)},
        {"LengthCutShort", Fields(Good) + std::string(3, '\0')},
    };
    for (const Row& Case : Rows) {
        // The name is printed because all rows share this one test, and a failing row does not
        // stop the rest.
        EXPECT_FALSE(DecodeFetchRequest(Case.Payload)) << Case.Name;
    }
}

}  // namespace
