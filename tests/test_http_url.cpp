/*
 * Checks how ParseHttpUrl splits an address and which addresses it refuses, using two tables of
 * cases. Each row of the first table gives a URL with the host, port, path and Host header
 * expected from it; each row of the second gives a URL and the exact text of the exception it must
 * raise. The rows share no state, so they can run in any order, and a new case needs only a new
 * row with a unique name.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "http/HttpUrl.h"

namespace {

struct UrlCase {
    std::string Name;
    std::string Url;
    std::string Host;
    int Port;
    std::string Path;
    std::string HostHeader;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const UrlCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ParseHttpUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ParseHttpUrlTest, SplitsTheAddress) {
    const UrlCase& Case = GetParam();
    const THttpUrl Url = ParseHttpUrl(Case.Url);
    EXPECT_EQ(Url.Host, Case.Host);
    EXPECT_EQ(Url.Port, Case.Port);
    EXPECT_EQ(Url.Path, Case.Path);
    EXPECT_EQ(Url.HostHeader(), Case.HostHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseHttpUrlTest,
    testing::Values(UrlCase{"DefaultPort", "http://www.tcmb.gov.tr/kurlar/today.html",
                            "www.tcmb.gov.tr", 80, "/kurlar/today.html", "www.tcmb.gov.tr"},
                    UrlCase{"ExplicitPort80LeftOutOfHost", "http://host:80/p", "host", 80, "/p",
                            "host"},
                    UrlCase{"OtherPortInHost", "http://127.0.0.1:8080/kurlar/today.html",
                            "127.0.0.1", 8080, "/kurlar/today.html", "127.0.0.1:8080"},
                    UrlCase{"SchemeInAnyCase", "HTTP://host/", "host", 80, "/", "host"},
                    UrlCase{"NoPath", "http://host", "host", 80, "/", "host"},
                    UrlCase{"NoPathButPort", "http://host:81", "host", 81, "/", "host:81"},
                    UrlCase{"EmptyPortIsTheDefault", "http://host:/x", "host", 80, "/x", "host"},
                    UrlCase{"QueryKept", "http://host/a?b=c", "host", 80, "/a?b=c", "host"},
                    UrlCase{"QueryWithoutPath", "http://host?b=c", "host", 80, "/?b=c", "host"},
                    UrlCase{"FragmentDropped", "http://host/a#top", "host", 80, "/a", "host"},
                    UrlCase{"Ipv6Literal", "http://[::1]:8080/x", "::1", 8080, "/x", "[::1]:8080"}),
    [](const testing::TestParamInfo<UrlCase>& Info) { return Info.param.Name; });

struct BadUrlCase {
    std::string Name;
    std::string Url;
    std::string Error;
};

void PrintTo(const BadUrlCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class BadHttpUrlTest : public testing::TestWithParam<BadUrlCase> {};

TEST_P(BadHttpUrlTest, IsRefusedWithAClearMessage) {
    const BadUrlCase& Case = GetParam();
    try {
        ParseHttpUrl(Case.Url);
        // Reached only when the parser returns without throwing.
        ADD_FAILURE() << "accepted";
    } catch (const Exception& Failure) {
        EXPECT_EQ(Failure.Message(), Case.Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BadHttpUrlTest,
    testing::Values(
        BadUrlCase{"Https", "https://host/",
                   "Only http:// URLs are supported, not 'https://host/'."},
        BadUrlCase{"NoScheme", "host/path", "Only http:// URLs are supported, not 'host/path'."},
        BadUrlCase{"Empty", "", "Only http:// URLs are supported, not ''."},
        BadUrlCase{"EmptyHost", "http:///x", "Invalid host in URL 'http:///x'."},
        BadUrlCase{"UserInfo", "http://user@host/", "Invalid host in URL 'http://user@host/'."},
        BadUrlCase{"UnclosedIpv6", "http://[::1/", "Invalid host in URL 'http://[::1/'."},
        BadUrlCase{"JunkAfterIpv6", "http://[::1]x/", "Invalid host in URL 'http://[::1]x/'."},
        BadUrlCase{"PortNotANumber", "http://host:8o/", "Invalid port in URL 'http://host:8o/'."},
        BadUrlCase{"PortZero", "http://host:0/", "Invalid port in URL 'http://host:0/'."},
        BadUrlCase{"PortTooBig", "http://host:65536/", "Invalid port in URL 'http://host:65536/'."},
        BadUrlCase{"PortOverflowing", "http://host:99999999999999999999/",
                   "Invalid port in URL 'http://host:99999999999999999999/'."},
        BadUrlCase{"SpaceInHost", "http://bad host/",
                   "Blank or control character in URL 'http://bad host/'."},
        BadUrlCase{"LineBreakInPath", "http://host/a\r\nX: y",
                   "Blank or control character in URL 'http://host/a\r\nX: y'."}),
    [](const testing::TestParamInfo<BadUrlCase>& Info) { return Info.param.Name; });

}  // namespace
