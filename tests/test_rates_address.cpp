/*
 * Checks the page address built from a host and port: 80 is left out, while 443 is written and the
 * scheme stays http.
 */
#include <gtest/gtest.h>

#include "core/RatesAddress.h"

namespace {

TEST(RatesPageUrlFor, LeavesOutPort80) {
    EXPECT_EQ(RatesPageUrlFor("www.tcmb.gov.tr", 80), "http://www.tcmb.gov.tr/kurlar/today.html");
}

TEST(RatesPageUrlFor, WritesAnyOtherPort) {
    EXPECT_EQ(RatesPageUrlFor("127.0.0.1", 8080), "http://127.0.0.1:8080/kurlar/today.html");
    EXPECT_EQ(RatesPageUrlFor("mirror", 443), "http://mirror:443/kurlar/today.html");
}

}  // namespace
