#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/ScriptedServer.h"

// Ready-made scripts for the scripted server: the well-behaved and hostile answers that
// the hostile-server suites and the soak share.
namespace ServerScripts {

// How a script ends a connection after sending its bytes.
enum class Ending {
    Hold,   // keeps it open until the client closes it
    Close,  // closes it gracefully
    Reset,  // resets it
};

// Reads the request, sends Answer, then ends the connection as told.
ScriptedServer::Script Answer(std::string Answer, Ending End);

// Reads the request and then stays silent until the client gives up.
ScriptedServer::Script Silent();

// Accepts and does nothing at all: the request is never even read.
ScriptedServer::Script Deaf();

// Reads the request, sends Head, then sends Repeated again and again for as long as the
// client keeps reading: an answer without end.
ScriptedServer::Script Endless(std::string Head, std::string Repeated);

// Reads the request, then sends Answer one byte per PerByte.
ScriptedServer::Script Dripping(std::string Answer, std::chrono::milliseconds PerByte);

// An answer and how its connection ends.
using EndedAnswer = std::pair<std::string, Ending>;

// Answers that end a Get in every way the client knows, good and bad: success, a failed
// status, a body cut by a close, by a reset and by silence, a bad status word, and a body
// read to the close. The descriptor-leak tests go through them in turn.
const std::vector<EndedAnswer>& MixedOutcomes();

// Each connection gets the next answer of the list (by its index), over and over.
ScriptedServer::Script InTurn(const std::vector<EndedAnswer>& Answers);

}  // namespace ServerScripts
