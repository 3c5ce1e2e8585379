/*
 * RatesPageUrl() returns the current value of a global that tests can change.
 */
#include "support/TestRatesUrl.h"

#include "RatesPageUrl.h"

std::string TestRatesUrl;

std::string RatesPageUrl() {
    return TestRatesUrl;
}
