#pragma once

// Inside the component layer only: the signals that end a desktop session's programs.

#include <functional>
#include <memory>

// SIGTERM (the session's end, a shut-down), SIGHUP (the terminal or session went away) and
// SIGINT (Ctrl+C), each only where it was not ignored when the program started (nohup, a
// background job), become a call of Ended on the event loop's thread: the handler only
// writes the signal's number into a pipe, and a socket notifier on the pipe's other end
// calls Ended from the loop. One instance at a time.
class SessionSignals {
public:
    explicit SessionSignals(std::function<void()> Ended);
    // Puts the signals' previous handling back.
    ~SessionSignals();
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

    // Whether a signal came that Ended has not been called for yet, for code that runs
    // before the event loop does; reading it counts as handled.
    bool TakePending();

private:
    struct Private;
    std::unique_ptr<Private> Data;
};
