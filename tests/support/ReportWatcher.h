#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <ostream>
#include <vector>

// Failing checks show Qt text as text.
inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}

// What an error report showed when it was first seen.
struct SeenReport {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    Qt::WindowModality Modality = Qt::NonModal;
    Qt::TextFormat Format = Qt::AutoText;
    bool MouseGrabbed = false;  // whether any widget held the mouse
};

// Answers the error reports that open while it exists, as a user would: it polls for the
// application's modal box, records what the box shows, and presses its OK button once
// CloseNow agrees (by default at once). A box that stays open longer than MaxOpen is
// closed anyway and fails the test, so a test never hangs on one.
class ReportWatcher {
public:
    using Decision = std::function<bool(QMessageBox& Box)>;

    explicit ReportWatcher(Decision CloseNow = {});
    ~ReportWatcher();
    ReportWatcher(const ReportWatcher&) = delete;
    ReportWatcher& operator=(const ReportWatcher&) = delete;

    const std::vector<SeenReport>& Seen() const { return Reports; }

    // How often the watcher looks; short, so a test does not wait for nothing.
    static constexpr std::chrono::milliseconds PollInterval{5};
    // Far above any report a test keeps open on purpose.
    static constexpr std::chrono::seconds MaxOpen{30};

private:
    void Poll();

    Decision CloseNow;
    QTimer Timer;
    std::vector<SeenReport> Reports;
    QPointer<QMessageBox> Current;  // guarded: the next box may reuse the address
    std::chrono::steady_clock::time_point OpenedAt;
};

// Processes events until Done() holds or Limit passes; returns Done().
bool WaitUntil(const std::function<bool()>& Done,
               std::chrono::milliseconds Limit = std::chrono::seconds(30));
