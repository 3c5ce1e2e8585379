/*
 * Turns the end of one Get, a body or an Exception, into strings a test can compare. The Exception
 * is caught on the thread that runs the Get, so a future made here holds an ordinary result. The
 * bounded variants run the same functions through std::async and share one guarded wait.
 */
#include "support/ClientOutcome.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/Exception.h"
#include "http/HttpError.h"
#include "http/IdHTTP.h"
#include "support/Failure.h"

std::string OutcomeOf(TIdHTTP& Client, const std::string& Url) {
    try {
        return "body: " + Client.Get(Url);
    } catch (const Exception& Failure) {
        return Failure.Message();
    }
}

std::string FailureOf(TIdHTTP& Client, const std::string& Url) {
    return FailureMessage([&] { Client.Get(Url); });
}

std::string KindOf(const Exception& Failure) {
    const auto* Http = dynamic_cast<const EHttpError*>(&Failure);
    return Http != nullptr ? HttpErrorKindName(Http->Kind()) : "(not an HTTP error)";
}

TKindedFailure KindedFailureOf(TIdHTTP& Client, const std::string& Url) {
    try {
        Client.Get(Url);
    } catch (const Exception& Failure) {
        return {Failure.Message(), KindOf(Failure)};
    }
    return {"(no failure)", "(no failure)"};
}

std::future<std::string> InBackground(GetOutcome Outcome, TIdHTTP& Client, std::string Url) {
    // The client is captured by reference and must outlive the task, while the URL is the task's
    // own. std::launch::async rules out a deferred task, whose wait_for would never report ready.
    return std::async(std::launch::async,
                      [Outcome, &Client, Url = std::move(Url)] { return Outcome(Client, Url); });
}

namespace {

template <typename Value>
Value WithinGuard(std::future<Value> Result, std::chrono::milliseconds Guard) {
    if (Result.wait_for(Guard) != std::future_status::ready) {
        // This records the failure without leaving, and get() then still waits for the Get to end.
        ADD_FAILURE() << "the Get was still running long after its bound";
    }
    return Result.get();
}

}  // namespace

std::string BoundedOutcome(TIdHTTP& Client, const std::string& Url,
                           std::chrono::milliseconds Guard) {
    return WithinGuard(InBackground(OutcomeOf, Client, Url), Guard);
}

TKindedFailure BoundedKindedFailure(TIdHTTP& Client, const std::string& Url,
                                    std::chrono::milliseconds Guard) {
    return WithinGuard(
        std::async(std::launch::async, [&Client, Url] { return KindedFailureOf(Client, Url); }),
        Guard);
}
