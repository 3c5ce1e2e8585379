#pragma once

// Inside the component layer only: what Qt writes on its log while its platform connects to
// the display and while the program runs, read for the failures Kur tells in its own words
// (one line on stderr and an ordinary exit status) instead of Qt's.

#include <functional>
#include <optional>
#include <string>

// Ends the process at once: "<Title>: cannot open the display; <Missing>." on stderr, and
// ExitCode. Qt cannot carry on from a fatal error; nothing of the program's needs tearing down.
[[noreturn]] void EndWithoutDisplay(const std::string& Title, const std::string& Missing,
                                    int ExitCode);

// Runs Connect (making Qt's application object) with Qt's messages held back meanwhile: if
// Qt's platform cannot open the display (DisplayFailure reads what Qt said; Requested and
// Chosen as there), its own words (a warning, then a fatal error that aborts) give way to
// EndWithoutDisplay. Otherwise what it held back is passed on once Connect is done.
void ConnectReadingQtMessages(const std::string& Title, const std::optional<std::string>& Requested,
                              const std::string& Chosen, int ExitCode,
                              const std::function<void()>& Connect);

// From now on, losing the display (the X server ended or dropped the connection, which makes
// Qt end the process from its event loop) ends the process at once with one line,
// "<Title>: lost the connection to the display; Kur ends.", and ExitCode; the icon went with
// the display.
void EndOnDisplayLoss(const std::string& Title, int ExitCode);
