/*
 * Checks the address built from a scheme, a host and a port, one table row per test, each compared
 * with the whole expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/RatesAddress.h"

namespace {

struct AddressCase {
    std::string Name;
    std::string Scheme;
    std::string Host;
    int Port;
    std::string Url;
};

void PrintTo(const AddressCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class RatesPageUrlFor : public testing::TestWithParam<AddressCase> {};

TEST_P(RatesPageUrlFor, WritesThePortOnlyWhenNotTheSchemesOwn) {
    const AddressCase& Case = GetParam();
    // The leading :: is needed: inside the test the bare name means the fixture class, not the
    // function under test.
    EXPECT_EQ(::RatesPageUrlFor(Case.Scheme, Case.Host, Case.Port), Case.Url);
}

// A port is left out only beside its own scheme: 443 goes with https and 80 with http, while https
// on 80 and http on 443 are written out.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RatesPageUrlFor,
    testing::Values(
        AddressCase{"ShippedDefault", "https", "www.tcmb.gov.tr", 443,
                    "https://www.tcmb.gov.tr/kurlar/today.html"},
        AddressCase{"HttpsOtherPort", "https", "127.0.0.1", 8443,
                    "https://127.0.0.1:8443/kurlar/today.html"},
        AddressCase{"HttpsOnPort80", "https", "mirror", 80, "https://mirror:80/kurlar/today.html"},
        AddressCase{"HttpLeavesOutPort80", "http", "www.tcmb.gov.tr", 80,
                    "http://www.tcmb.gov.tr/kurlar/today.html"},
        AddressCase{"HttpOtherPort", "http", "127.0.0.1", 8080,
                    "http://127.0.0.1:8080/kurlar/today.html"},
        AddressCase{"HttpOnPort443", "http", "mirror", 443, "http://mirror:443/kurlar/today.html"}),
    [](const testing::TestParamInfo<AddressCase>& Info) { return Info.param.Name; });

}  // namespace
