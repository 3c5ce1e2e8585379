#pragma once

#include <cstdio>
#include <cstdlib>

// A property of a fuzz target that does not hold: report it and abort, which the fuzzer
// records as a finding together with the input.
inline void Require(bool Holds, const char* Property) {
    if (!Holds) {
        std::fprintf(stderr, "property violated: %s\n", Property);
        std::abort();
    }
}
