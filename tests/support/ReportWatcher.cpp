/*
 * A timer calls Poll, which looks up the active modal message box, records it when first seen and
 * clicks it away once the decision allows or the box is overdue. Current and OpenedAt carry the
 * box from one poll to the next. The timer fires only while events are processed, as a modal box's
 * own loop or WaitUntil does.
 */
#include "support/ReportWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

ReportWatcher::ReportWatcher(Decision CloseNow) : CloseNow(std::move(CloseNow)) {
    QObject::connect(&Timer, &QTimer::timeout, &Timer, [this] { Poll(); });
    Timer.start(PollInterval);
}

ReportWatcher::~ReportWatcher() {
    Timer.stop();
}

void ReportWatcher::Poll() {
    auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (Box == nullptr || !Box->isVisible()) {
        return;
    }
    // A box left open across polls is recorded once, and its age counts from the first poll that
    // saw it.
    if (Box != Current) {
        Current = Box;
        OpenedAt = std::chrono::steady_clock::now();
        SeenReport Report;
        Report.Title = Box->windowTitle();
        Report.Text = Box->text();
        Report.Icon = Box->icon();
        for (QAbstractButton* Button : Box->buttons()) {
            Report.Buttons << Button->text();
        }
        Report.Modality = Box->windowModality();
        Report.Format = Box->textFormat();
        Report.MouseGrabbed = QWidget::mouseGrabber() != nullptr;
        Reports.push_back(Report);
    }
    const bool Overdue = std::chrono::steady_clock::now() - OpenedAt > MaxOpen;
    if (Overdue) {
        ADD_FAILURE() << "an error report stayed open: " << Box->text().toStdString();
    }
    if (Overdue || !CloseNow || CloseNow(*Box)) {
        // Forgotten before the click, so the same box object shown again counts as a new report.
        Current = nullptr;
        if (QAbstractButton* Ok = Box->button(QMessageBox::Ok)) {
            Ok->click();
        } else {
            Box->reject();
        }
    }
}

bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (!Done() && std::chrono::steady_clock::now() < Deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asked once more, so a condition that came true in the last round still counts after the
    // deadline.
    return Done();
}
