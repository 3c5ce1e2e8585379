// The session's end by signal: SIGTERM, SIGHUP and SIGINT end the run from the loop, once.

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "components/Application.h"
#include "components/internal/SessionSignals.h"
#include "support/ReportWatcher.h"

namespace {

// The handling of Signal as the process has it now.
void (*HandlerOf(int Signal))(int) {
    struct sigaction Current = {};
    sigaction(Signal, nullptr, &Current);
    return Current.sa_handler;
}

TEST(SessionSignals, EachSignalEndsTheSessionFromTheLoopOnce) {
    for (const int Signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(Signal));
        void (*Before)(int) = HandlerOf(Signal);
        {
            int Ended = 0;
            SessionSignals Signals([&] { ++Ended; });
            ASSERT_EQ(raise(Signal), 0);
            // Not from the handler: only once the loop runs.
            EXPECT_EQ(Ended, 0);
            ASSERT_TRUE(WaitUntil([&] { return Ended > 0; }));
            QApplication::processEvents();
            EXPECT_EQ(Ended, 1);
        }
        EXPECT_EQ(HandlerOf(Signal), Before);
    }
}

TEST(SessionSignals, SignalBeforeTheLoopRunsIsPendingAndNotRaisedAgain) {
    int Ended = 0;
    SessionSignals Signals([&] { ++Ended; });
    EXPECT_FALSE(Signals.TakePending());
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(Signals.TakePending());
    EXPECT_FALSE(Signals.TakePending());
    QApplication::processEvents();
    EXPECT_EQ(Ended, 0);
}

TEST(SessionSignals, SignalIgnoredAtTheStartStaysIgnored) {
    void (*Before)(int) = signal(SIGINT, SIG_IGN);
    {
        int Ended = 0;
        SessionSignals Signals([&] { ++Ended; });
        EXPECT_EQ(HandlerOf(SIGINT), SIG_IGN);
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_FALSE(Signals.TakePending());
        EXPECT_EQ(Ended, 0);
    }
    EXPECT_EQ(HandlerOf(SIGINT), SIG_IGN);
    signal(SIGINT, Before);
}

}  // namespace
