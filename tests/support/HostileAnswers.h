#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/HttpLimits.h"
#include "support/ScriptedServer.h"

// The hostile answers the client is tested against (slow, endless, malformed, cut off), each
// with the time-outs that let only the bound it is about end it, and the outcome of the Get:
// the client's hostile suite goes through all of them, the form's through a few.
struct HostileCase {
    std::string Name;
    ScriptedServer::Script Script;
    THttpTimeouts Timeouts;
    std::string Outcome;  // the failure's message, or "body: " and the body returned
};

void PrintTo(const HostileCase& Case, std::ostream* Out);

std::vector<HostileCase> HostileAnswers();

// The row of HostileAnswers() named Name; throws std::out_of_range if there is none.
HostileCase HostileAnswer(std::string_view Name);
