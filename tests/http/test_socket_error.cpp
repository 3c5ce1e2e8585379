/*
 * Checks that SocketErrorMessage turns a POSIX errno value into a message with the matching
 * Winsock number and a description after a line break, and that a failed name lookup has a fixed
 * message of its own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "http/SocketError.h"

namespace {

struct ErrorCase {
    std::string Name;
    int Errno;
    std::string Message;
};

void PrintTo(const ErrorCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SocketErrorMessageTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(SocketErrorMessageTest, UsesTheWinsockNumber) {
    EXPECT_EQ(SocketErrorMessage(GetParam().Errno), GetParam().Message);
}

// EPIPE and ECONNRESET share number 10054, so a write to a closed connection reads like a reset.
// An errno without a description, here ENOENT, keeps its own number and still ends in the line
// break; its expected text is built from the constant, not from a literal.
INSTANTIATE_TEST_SUITE_P(
    Errors, SocketErrorMessageTest,
    testing::Values(
        ErrorCase{"Refused", ECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
        ErrorCase{"TimedOut", ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
        ErrorCase{"Reset", ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
        ErrorCase{"BrokenPipeIsAReset", EPIPE, "Socket Error # 10054\r\nConnection reset by peer."},
        ErrorCase{"NoRoute", EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host."},
        ErrorCase{"NetworkUnreachable", ENETUNREACH,
                  "Socket Error # 10051\r\nNetwork is unreachable."},
        ErrorCase{"AddressNotAvailable", EADDRNOTAVAIL,
                  "Socket Error # 10049\r\nCannot assign requested address."},
        ErrorCase{"WithoutTextKeepsItsNumberAndNoDescription", ENOENT,
                  "Socket Error # " + std::to_string(ENOENT) + "\r\n"}),
    [](const testing::TestParamInfo<ErrorCase>& Info) { return Info.param.Name; });

// Takes no errno, as name lookups report failure through their own codes.
TEST(NameLookupError, HasNumber11001AndNoDescription) {
    EXPECT_EQ(NameLookupErrorMessage(), "Socket Error # 11001\r\n");
}

}  // namespace
