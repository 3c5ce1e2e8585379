#include "RatesPageUrl.h"

#include "core/RatesAddress.h"

// The program's one definition: the server its build names (kur_add_program in
// CMakeLists.txt). Tests link tests/support/TestRatesUrl.cpp instead.
std::string RatesPageUrl() {
    return RatesPageUrlFor(KUR_RATES_SCHEME, KUR_RATES_HOST, KUR_RATES_PORT);
}
