#pragma once

#include <chrono>
#include <string>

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

}  // namespace ServerScripts
