#pragma once

#include <string>
#include <utility>

#include "core/Exception.h"

// The message Call failed with, or "(no failure)" if it returned: a test says in one
// comparison that a call fails and with which message, and a call that does not fail
// shows as a mismatch.
template <typename Call>
std::string FailureMessage(Call&& Body) {
    try {
        std::forward<Call>(Body)();
    } catch (const Exception& Failure) {
        return Failure.Message();
    }
    return "(no failure)";
}
