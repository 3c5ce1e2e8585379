// The entry point's path, run in-process as the program runs it: set up, create the main
// form, run until it is closed, and the top-level guard.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Program.h"
#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/internal/Widgets.h"
#include "support/ClosedPort.h"
#include "support/ReportWatcher.h"
#include "support/TestRatesUrl.h"

// The program's global main form, as its entry point defines it.
TForm1* Form1 = nullptr;

namespace {

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

bool AnyWindowShownBut(const QWidget* Except) {
    for (QWidget* Window : QApplication::topLevelWidgets()) {
        if (Window != Except && Window->isVisible()) {
            return true;
        }
    }
    return false;
}

TEST(Startup, UnreachableServerIsReportedBeforeTheWindowWhichThenShowsZeros) {
    const ClosedLoopbackPort Refusing;
    TestRatesUrl = Refusing.Url();
    std::vector<std::string> Events;
    bool WindowShownDuringReport = true;
    ReportWatcher Watcher([&](QMessageBox& Box) {
        Events.push_back("report");
        WindowShownDuringReport = AnyWindowShownBut(&Box);
        return true;
    });
    std::vector<std::string> CaptionsShown;
    bool Closed = false;
    QTimer WindowWatcher;
    QObject::connect(&WindowWatcher, &QTimer::timeout, [&] {
        if (Closed || Form1 == nullptr || !WidgetOf(*Form1)->isVisible()) {
            return;
        }
        Events.push_back("window");
        for (TLabel* Field : {Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4}) {
            CaptionsShown.push_back(Field->Caption());
        }
        Closed = true;
        Form1->Close();
    });
    WindowWatcher.start(ReportWatcher::PollInterval);

    const int ExitCode = RunProgram(Form1);
    WindowWatcher.stop();

    EXPECT_EQ(ExitCode, 0);
    EXPECT_EQ(Events, (std::vector<std::string>{"report", "window"}));
    EXPECT_FALSE(WindowShownDuringReport);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Socket Error # 10061\r\nConnection refused."));
    EXPECT_EQ(Watcher.Seen()[0].Title, Q("test_startup"));
    EXPECT_EQ(CaptionsShown, std::vector<std::string>(4, "0"));
    // The run freed the form.
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
}

// A main form whose design fails to build, as Fail says.
class FailingForm : public TForm {
public:
    explicit FailingForm(TComponent* Owner) : TForm(Owner) {
        new TLabel(this);
        Fail();
    }
    static inline std::function<void()> Fail;
};

TEST(Startup, FailureToCreateTheMainFormIsReportedAndNoWindowOpens) {
    FailingForm::Fail = [] { throw Exception("Tray icon could not be added"); };
    FailingForm* MainForm = nullptr;
    bool WindowShown = false;
    ReportWatcher Watcher([&](QMessageBox& Box) {
        WindowShown = AnyWindowShownBut(&Box);
        return true;
    });
    EXPECT_EQ(RunProgram(MainForm), 0);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_FALSE(WindowShown);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Tray icon could not be added."));
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_EQ(Application->ComponentCount(), 0);
}

TEST(Startup, ErrorOfAnotherKindIsReportedAsAnEmptyBox) {
    FailingForm::Fail = [] { throw 42; };
    FailingForm* MainForm = nullptr;
    ReportWatcher Watcher;
    EXPECT_EQ(RunProgram(MainForm), 0);
    EXPECT_EQ(MainForm, nullptr);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q(""));
    EXPECT_EQ(Watcher.Seen()[0].Title, Q("test_startup"));
    EXPECT_EQ(Watcher.Seen()[0].Icon, QMessageBox::Critical);
}

}  // namespace
