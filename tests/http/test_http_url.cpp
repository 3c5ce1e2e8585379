/*
 * Checks how ParseHttpUrl splits an address into its parts, which Host header the result gives,
 * and with which message an unusable address is refused. Two tables drive the tests, and every row
 * runs as a test of its own. A good row is compared field by field with the returned THttpUrl; a
 * bad row makes the same call inside FailureMessage and compares the whole text, so even a
 * reworded message fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/HttpUrl.h"
#include "support/Failure.h"

namespace {

struct UrlCase {
    std::string Name;
    std::string Url;
    bool Secure;
    std::string Host;
    int Port;
    std::string Path;
    // Names the port only where it differs from the default of the address's own scheme: port 80
    // is left out for http but kept for https, as "host:80".
    std::string HostHeader;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of UrlCase;
// without it a failing row would be shown as raw bytes.
void PrintTo(const UrlCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ParseHttpUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ParseHttpUrlTest, SplitsTheAddress) {
    const UrlCase& Case = GetParam();
    const THttpUrl Url = ParseHttpUrl(Case.Url);
    EXPECT_EQ(Url.Secure, Case.Secure);
    EXPECT_EQ(Url.Host, Case.Host);
    EXPECT_EQ(Url.Port, Case.Port);
    EXPECT_EQ(Url.Path, Case.Path);
    EXPECT_EQ(Url.HostHeader(), Case.HostHeader);
}

// The lambda at the end turns Name into the test's suffix, so names must be unique within the
// table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseHttpUrlTest,
    testing::Values(
        UrlCase{"DefaultPort", "http://www.tcmb.gov.tr/kurlar/today.html", false, "www.tcmb.gov.tr",
                80, "/kurlar/today.html", "www.tcmb.gov.tr"},
        UrlCase{"ExplicitPort80LeftOutOfHost", "http://host:80/p", false, "host", 80, "/p", "host"},
        UrlCase{"OtherPortInHost", "http://127.0.0.1:8080/kurlar/today.html", false, "127.0.0.1",
                8080, "/kurlar/today.html", "127.0.0.1:8080"},
        UrlCase{"SchemeInAnyCase", "HTTP://host/", false, "host", 80, "/", "host"},
        UrlCase{"NoPath", "http://host", false, "host", 80, "/", "host"},
        UrlCase{"NoPathButPort", "http://host:81", false, "host", 81, "/", "host:81"},
        UrlCase{"EmptyPortIsTheDefault", "http://host:/x", false, "host", 80, "/x", "host"},
        UrlCase{"QueryKept", "http://host/a?b=c", false, "host", 80, "/a?b=c", "host"},
        UrlCase{"QueryWithoutPath", "http://host?b=c", false, "host", 80, "/?b=c", "host"},
        UrlCase{"FragmentDropped", "http://host/a#top", false, "host", 80, "/a", "host"},
        UrlCase{"Ipv6Literal", "http://[::1]:8080/x", false, "::1", 8080, "/x", "[::1]:8080"},
        UrlCase{"HttpsDefaultPort", "https://www.tcmb.gov.tr/kurlar/today.html", true,
                "www.tcmb.gov.tr", 443, "/kurlar/today.html", "www.tcmb.gov.tr"},
        UrlCase{"HttpsExplicitPort443LeftOutOfHost", "https://host:443/p", true, "host", 443, "/p",
                "host"},
        UrlCase{"HttpsPort80KeptInHost", "https://host:80/p", true, "host", 80, "/p", "host:80"},
        UrlCase{"HttpPort443KeptInHost", "http://host:443/p", false, "host", 443, "/p", "host:443"},
        UrlCase{"HttpsSchemeInAnyCase", "HTTPS://host", true, "host", 443, "/", "host"},
        UrlCase{"HttpsIpv6Literal", "https://[::1]/x", true, "::1", 443, "/x", "[::1]"}),
    [](const testing::TestParamInfo<UrlCase>& Info) { return Info.param.Name; });

struct BadUrlCase {
    std::string Name;
    std::string Url;
    // The full message, quoting the address exactly as given, even with its line break.
    std::string Error;
};

void PrintTo(const BadUrlCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class BadHttpUrlTest : public testing::TestWithParam<BadUrlCase> {};

TEST_P(BadHttpUrlTest, IsRefusedWithAClearMessage) {
    const BadUrlCase& Case = GetParam();
    EXPECT_EQ(FailureMessage([&] { ParseHttpUrl(Case.Url); }), Case.Error);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BadHttpUrlTest,
    testing::Values(
        BadUrlCase{"OtherScheme", "ftp://host/",
                   "Only http:// and https:// URLs are supported, not 'ftp://host/'."},
        BadUrlCase{"HttpsWithoutSlashes", "https:host/",
                   "Only http:// and https:// URLs are supported, not 'https:host/'."},
        BadUrlCase{"NoScheme", "host/path",
                   "Only http:// and https:// URLs are supported, not 'host/path'."},
        BadUrlCase{"Empty", "", "Only http:// and https:// URLs are supported, not ''."},
        BadUrlCase{"HttpsEmptyHost", "https:///x", "Invalid host in URL 'https:///x'."},
        BadUrlCase{"HttpsUserInfo", "https://user@host/",
                   "Invalid host in URL 'https://user@host/'."},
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
