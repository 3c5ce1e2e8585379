/*
 * Runs one Get of the client and turns its end, body or exception, into a string, on the caller's
 * thread or on a thread of its own.
 */
#include "support/ClientOutcome.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/Exception.h"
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

std::future<std::string> InBackground(GetOutcome Outcome, TIdHTTP& Client, std::string Url) {
    // The task owns Url but only refers to Client, which must outlive it.
    return std::async(std::launch::async,
                      [Outcome, &Client, Url = std::move(Url)] { return Outcome(Client, Url); });
}

std::string BoundedOutcome(TIdHTTP& Client, const std::string& Url,
                           std::chrono::milliseconds Guard) {
    auto Result = InBackground(OutcomeOf, Client, Url);
    if (Result.wait_for(Guard) != std::future_status::ready) {
        ADD_FAILURE() << "the Get was still running long after its bound";
    }
    // ADD_FAILURE does not leave the function, so this still waits for the Get to end.
    return Result.get();
}
