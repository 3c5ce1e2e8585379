/*
 * Turns an error that leaves an event handler into a report, so that it never unwinds into Qt's
 * event loop. DispatchEvent catches it, ReportCurrentException sorts it by type and ShowReport
 * displays it. They share one state with the captions, the open-report count and closing time, and
 * the run-ending flag, which the functions at the end read and set.
 */
#include "components/internal/Dispatch.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <utility>

#include "components/internal/ReportBox.h"
#include "core/ErrorReport.h"
#include "core/Exception.h"
#include "core/Windows1254.h"

namespace {

struct ReportState {
    std::string Title;
    std::string TerminalTitle;
    int Open = 0;
    std::chrono::steady_clock::time_point Closed = std::chrono::steady_clock::time_point::min();
    bool Ending = false;
};

ReportState& State() {
    // Made on first use: the application object sets the title while statics are made.
    static ReportState Instance;
    return Instance;
}

// Call only from inside a catch block: the bare throw raises the error being handled again to
// learn its type, and with none active it would end the program.
void ReportCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const Exception& Error) {
            ShowReport(Error);
        } catch (const std::exception& Error) {
            ShowReport(Exception(Error.what()));
        } catch (...) {
            ShowReport(Exception(""));
        }
    } catch (...) {
        // The report itself failed (out of memory); the event still must not reach Qt.
        std::fprintf(stderr, "%s: an error could not be reported\n", State().TerminalTitle.c_str());
    }
}

}  // namespace

void DispatchEvent(const std::function<void(TObject*)>& Handler, TObject* Sender) noexcept {
    if (!Handler) {
        return;
    }
    try {
        Handler(Sender);
    } catch (...) {
        ReportCurrentException();
    }
}

void ShowReport(const Exception& Error) {
    const std::string Text = ReportText(Error.Message());
    if (QApplication::instance() == nullptr) {
        // Before the application is set up there is no screen to report on.
        std::fprintf(stderr, "%s: %s\n", State().TerminalTitle.c_str(),
                     Windows1254ToUtf8(Text).c_str());
        return;
    }
    // A widget holding the mouse grab would keep receiving the clicks meant for the box.
    if (QWidget* Grabber = QWidget::mouseGrabber()) {
        Grabber->releaseMouse();
    }
    ReportBox Box(QMessageBox::Critical, QStringLiteral("ErrorReport"), State().Title, Text);
    // A count, not a flag, because exec runs an event loop in which another handler may fail: with
    // two reports open, closing one takes Open from 2 to 1 and ReportOpen stays true. The
    // destructor keeps the count right even if exec throws.
    struct OpenReport {
        OpenReport() { ++State().Open; }
        ~OpenReport() {
            --State().Open;
            State().Closed = std::chrono::steady_clock::now();
        }
    } Open;
    Box.exec();
}

const std::string& ReportTitle() {
    return State().Title;
}

const std::string& ReportTerminalTitle() {
    return State().TerminalTitle;
}

void SetReportTitle(std::string Title) {
    State().Title = std::move(Title);
    // Converts the stored title, as the parameter has been moved from.
    State().TerminalTitle = Windows1254ToUtf8(State().Title);
}

bool ReportOpen() {
    return State().Open > 0;
}

std::chrono::steady_clock::time_point LastReportClosed() {
    return State().Closed;
}

bool RunEnding() {
    return State().Ending;
}

void SetRunEnding(bool Ending) {
    State().Ending = Ending;
}
