#pragma once

#include <memory>

#include "components/Component.h"

// A repeating timer. While Enabled and with an Interval above 0 it raises OnTimer every
// Interval milliseconds, through the dispatch point. Changing either restarts the count.
// A tick that falls due while an error report is open raises nothing; the rhythm goes on.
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
    void Restart();
    void Tick();

    struct Private;
    std::unique_ptr<Private> Data;
    int IntervalMs = DefaultInterval;
    bool IsEnabled = true;
};
