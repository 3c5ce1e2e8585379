#pragma once

// Inside the component layer only: the one point where the layer's event handlers run, and
// the rules of the error report that an error leaving a handler opens. Every component runs
// its handlers here; the application only sets the caption and says when the run ends.

#include <chrono>
#include <functional>
#include <string>

class Exception;
class TObject;

// Runs Handler with Sender. Any error that leaves it is reported with ShowReport (an error
// of another kind as an Exception with its what(), or with an empty message if it has none),
// and the program carries on. Nothing leaves this call. An empty handler does nothing.
void DispatchEvent(const std::function<void(TObject*)>& Handler, TObject* Sender) noexcept;

// The error report: the message, with a full stop when it does not end in one, in a modal
// box with ReportTitle as caption, the stop icon and one OK button. Returns when the user
// has dismissed it. Before Qt's application object exists it is one line on stderr.
void ShowReport(const Exception& Error);

// Caption of every error report (Windows-1254), and the same as the terminal shows it
// (UTF-8), for the lines written to stderr.
const std::string& ReportTitle();
const std::string& ReportTerminalTitle();
void SetReportTitle(std::string Title);

// Whether an error report is open right now, and when the last one was dismissed (the
// clock's earliest time if none was): timers raise nothing meanwhile, nor for a tick that
// fell due before then.
bool ReportOpen();
std::chrono::steady_clock::time_point LastReportClosed();

// Whether the run is ending (the main form closed while the loop ran): timers raise no more
// ticks. The application says so.
bool RunEnding();
void SetRunEnding(bool Ending);
