#pragma once

#include <chrono>
#include <future>
#include <string>

#include "http/HttpLimits.h"

class Exception;
class TIdHTTP;

// What one Get of the client ended with, as a string a test compares with what it expects,
// and the short time-outs of the tests of the client's bounds.

// Short time-outs for the cases about silence: a case takes a second, not the quarter of a
// minute the program's own bounds allow.
inline constexpr THttpTimeouts QuickTimeouts{std::chrono::milliseconds(300),
                                             std::chrono::milliseconds(300),
                                             std::chrono::milliseconds(1000)};

// "body: " and the body the Get returned, or the message it failed with: for tables whose
// rows end either way.
std::string OutcomeOf(TIdHTTP& Client, const std::string& Url);

// The message the Get failed with, or "(no failure)" if it returned a body.
std::string FailureOf(TIdHTTP& Client, const std::string& Url);

// The kind of Failure as HttpErrorKindName names it, or "(not an HTTP error)".
std::string KindOf(const Exception& Failure);

// The message and the kind a Get failed with, both "(no failure)" if it returned a body: for
// tables that check what the user reads and the class of the failure from one Get.
struct TKindedFailure {
    std::string Message;
    std::string Kind;
};
TKindedFailure KindedFailureOf(TIdHTTP& Client, const std::string& Url);

// OutcomeOf or FailureOf, run on a thread of its own so that the test can bound its wait
// (and, where it must, stop the server to free a hung Get before taking the result).
using GetOutcome = std::string (*)(TIdHTTP& Client, const std::string& Url);
std::future<std::string> InBackground(GetOutcome Outcome, TIdHTTP& Client, std::string Url);

// OutcomeOf, with a test failure if the Get is still running after Guard: a hang guard far
// above the client's bounds, not a measure of speed.
std::string BoundedOutcome(TIdHTTP& Client, const std::string& Url,
                           std::chrono::milliseconds Guard);

// KindedFailureOf, with the same hang guard.
TKindedFailure BoundedKindedFailure(TIdHTTP& Client, const std::string& Url,
                                    std::chrono::milliseconds Guard);
