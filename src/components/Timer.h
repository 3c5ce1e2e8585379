#pragma once

#include <memory>

#include "components/Component.h"

// A repeating timer. While Enabled and with an Interval above 0 it raises OnTimer every
// Interval milliseconds, through the dispatch point. Changing either restarts the count.
// The rhythm is fixed from that start: ticks fall due at start + k * Interval, also after a
// handler blocked the thread for longer; of the ticks that fell due meanwhile, one is
// raised once the thread is free, after the events that waited for it (input, paints, the
// window manager's requests). A tick that falls due while an error report is open, one
// still waiting when a report is dismissed (also the report of its own handler), and one
// once the application is ending raise nothing; the rhythm goes on, so after a report the
// next tick is the rhythm's next mark.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* Owner);
    ~TTimer() override;

    int Interval() const { return IntervalMs; }
    void SetInterval(int Interval);

    bool Enabled() const { return IsEnabled; }
    void SetEnabled(bool Enabled);

    TNotifyEvent OnTimer;

    static constexpr int DefaultInterval = 1000;

protected:
    void NameChanged() override;

private:
    bool Running() const;
    void Restart();
    // The single-shot timer fired: the next tick is due (or nearly).
    void Due();
    // Raises the due tick, once the events that waited have gone first.
    void Deliver();

    struct Private;
    std::unique_ptr<Private> Data;
    int IntervalMs = DefaultInterval;
    bool IsEnabled = true;
};
