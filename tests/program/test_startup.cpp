// The entry point's path, run in-process as the program runs it: set up, begin the first
// refresh, create the main form, run until it is closed, and the top-level guard.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Program.h"
#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/internal/Widgets.h"
#include "support/ClosedPort.h"
#include "support/ReportWatcher.h"
#include "support/ScriptedServer.h"
#include "support/ServerScripts.h"
#include "support/TestRatesUrl.h"

// The program's global main form, as its entry point defines it.
TForm1* Form1 = nullptr;

namespace {

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

using namespace std::chrono_literals;

// What the entry point runs before the form (main.cpp's), and what a test adds after it.
std::function<void()> AfterFirstRefreshBegun;
void BeginFirstRefreshAsMainDoes() {
    TForm1::BeginFirstRefresh();
    if (AfterFirstRefreshBegun) {
        AfterFirstRefreshBegun();
    }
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

    const int ExitCode = RunProgram(Form1, &BeginFirstRefreshAsMainDoes);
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

// The first refresh's fetch runs before the form is made (the server has answered before
// the form's constructor starts), and its figures are what each value field first paints.
TEST(Startup, FirstRefreshBegunBeforeTheFormIsInTheFieldsFirstPaint) {
    ScriptedServer Server(
        ServerScripts::Answer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
                              "<pre>\r\nABD DOLARI 34.567800 34.678900\r\n"
                              "EURO       37.123400 37.234500\r\n</pre>\r\n",
                              ServerScripts::Ending::Close));
    TestRatesUrl = Server.Url();
    bool AnsweredBeforeTheForm = false;
    std::map<std::string, std::string> FirstPainted;
    // Records each value field's caption at its first paint, and closes the window once
    // all four have painted.
    struct PaintSpy : QObject {
        std::map<std::string, std::string>& Painted;
        explicit PaintSpy(std::map<std::string, std::string>& Painted) : Painted(Painted) {}
        bool eventFilter(QObject* Object, QEvent* Event) override {
            const std::string Name = Object->objectName().toStdString();
            if (Event->type() == QEvent::Paint && Form1 != nullptr && Painted.size() < 4) {
                for (TLabel* Field : {Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4}) {
                    if (WidgetOf(*Field) == Object && !Painted.count(Name)) {
                        Painted[Name] = Field->Caption();
                        if (Painted.size() == 4) {
                            QTimer::singleShot(0, [] { Form1->Close(); });
                        }
                    }
                }
            }
            return false;
        }
    };
    std::unique_ptr<PaintSpy> Spy;
    AfterFirstRefreshBegun = [&] {
        AnsweredBeforeTheForm = Server.WaitClosed(0, 5s);
        Spy = std::make_unique<PaintSpy>(FirstPainted);
        qApp->installEventFilter(Spy.get());
    };
    ReportWatcher Watcher;
    const int ExitCode = RunProgram(Form1, &BeginFirstRefreshAsMainDoes);
    AfterFirstRefreshBegun = nullptr;

    EXPECT_EQ(ExitCode, 0);
    EXPECT_TRUE(AnsweredBeforeTheForm);
    EXPECT_TRUE(Watcher.Seen().empty());
    EXPECT_EQ(FirstPainted, (std::map<std::string, std::string>{{"Label1", "34.567800"},
                                                                {"Label2", "34.678900"},
                                                                {"Label3", "37.123400"},
                                                                {"Label4", "37.234500"}}));
    // The form's first refresh took the begun fetch's answer: one request in all.
    EXPECT_EQ(Server.ConnectionCount(), 1u);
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
