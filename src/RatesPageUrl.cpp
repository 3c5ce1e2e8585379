#include "RatesPageUrl.h"

#include "core/RatesAddress.h"

std::string RatesPageUrl() {
    return RatesPageUrlFor(KUR_RATES_HOST, KUR_RATES_PORT);
}
