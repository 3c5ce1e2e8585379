#pragma once

#include <string>

// The address of the rates page the form fetches. The program's own definition
// (RatesPageUrl.cpp) fixes it at build time; tests link one of their own instead.
std::string RatesPageUrl();
