#pragma once

#include <string>

// The address the form fetches in tests that link this instead of the program's own
// RatesPageUrl(): each test points it at its scripted server before building the form.
extern std::string TestRatesUrl;
