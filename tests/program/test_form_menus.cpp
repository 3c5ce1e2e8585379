// The main form's notification-area icon and menus against a scripted rates server on
// 127.0.0.1: their design, the menu bar's fit, and what each menu command does, also
// through the program's entry point.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Program.h"
#include "RatesPageUrl.h"
#include "Unit1.h"
#include "components/Application.h"
#include "components/internal/TrayHosts.h"
#include "components/internal/Widgets.h"
#include "support/ReportWatcher.h"
#include "support/ScriptedServer.h"
#include "support/TestRatesUrl.h"

// The program's global main form, as its entry point defines it.
TForm1* Form1 = nullptr;

namespace {

// Decodes the bytes as UTF-8, so that expected Turkish text can be compared with what Qt shows.
// Component captions are compared as Windows-1254 bytes instead and do not go through here.
QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// Content-Length is counted from the body in bytes, so a page can be edited without touching the
// header: "yok" gives 3. The Connection: close header matches RatesServer, which closes after each
// answer.
std::string Answer(const std::string& Status, const std::string& Body) {
    return "HTTP/1.1 " + Status + "\r\nContent-Length: " + std::to_string(Body.size()) +
           "\r\nConnection: close\r\n\r\n" + Body;
}

// The two pages differ in all four figures, so the captions tell which page was applied last.
const std::string FirstPage = Answer("200 OK",
                                     "ABD DOLARI 34.567800 34.678900\r\n"
                                     "EURO       37.123400 37.234500\r\n");
const std::string SecondPage = Answer("200 OK",
                                      "ABD DOLARI 35.000100 35.000200\r\n"
                                      "EURO       38.000300 38.000400\r\n");
const std::string NotFound = Answer("404 Not Found", "yok");

// Serves Answers[i] on the i-th connection (the last one from then on).
class RatesServer {
public:
    // In the initialiser the member is filled from the parameter of the same name. The body points
    // TestRatesUrl at this server, so a RatesServer has to exist before the form or program that
    // fetches from it.
    explicit RatesServer(std::vector<std::string> Answers) : Answers(std::move(Answers)) {
        TestRatesUrl = Server.Url();
    }
    std::size_t Connections() const { return Server.ConnectionCount(); }

private:
    // Must stay above Server: members are built in this order and destroyed in reverse, so the
    // list the handler reads is ready before the server exists and goes only after it.
    std::vector<std::string> Answers;
    ScriptedServer Server{[this](ScriptedConnection& Connection) {
        Connection.ReadRequest();
        // With three answers, indexes 0, 1 and 2 get their own, and index 5 gets min(5, 2) = 2,
        // the last. The list must not be empty, since size() - 1 would then wrap round.
        Connection.Send(Answers[std::min(Connection.Index(), Answers.size() - 1)]);
        Connection.Close();
    }};
};

// One expected menu entry seen from both sides: Caption is what the component holds, Shown is the
// text of its QAction. Name serves as the component's name and as the action's object name.
struct Entry {
    std::string Name;
    std::string Caption;  // Windows-1254
    QString Shown;
    bool Separator = false;
};

// The "-" caption stands for a separator: its action has no text and reports isSeparator().
const std::vector<Entry> PopupEntries = {
    {"Yenile1", "Yenile", Q("Yenile")},         {"Yardm1", "Yard\xFDm", Q("Yardım")},
    {"Hakknda1", "Hakk\xFDnda", Q("Hakkında")}, {"N1", "-", QString(), true},
    {"k1", "\xC7\xFDk\xFD\xFE", Q("Çıkış")},
};
// The first caption is split in two because a hex escape takes in every hex digit that follows:
// unsplit, the "e" of "enekler" would be read as part of \xE7. N2 is 27 spaces, an ordinary entry
// and not a separator.
const std::vector<Entry> BarEntries = {
    {"Seenekler1",
     "Se\xE7"
     "enekler",
     Q("Seçenekler")},
    {"N2", std::string(27, ' '), QString(27, u' ')},
    {"k2", "\xC7\xFDk\xFD\xFE", Q("Çıkış")},
};

class FormMenusTest : public testing::Test {
protected:
    // Creating the form already fetches the rates once, before any event loop runs. Tests
    // therefore count connections from 1, and FirstPage is used up when their body starts.
    void SetUp() override {
        Application->CreateForm(Form);
        ASSERT_NE(Form, nullptr);
        ASSERT_EQ(Server.Connections(), 1u);
    }
    // Closes whatever a failed test may have left open before the form goes. Deleting a null Form,
    // after a failed SetUp, does nothing.
    void TearDown() override {
        QApplication::closeAllWindows();
        delete Form;
    }

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void ShowAndWait() {
        Form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form)));
    }
    // Shows the window and waits for its icon, which is added after the window's first paint.
    QSystemTrayIcon* ShowAndWaitForIcon() {
        Form->Show();
        QSystemTrayIcon* Tray = nullptr;
        // Looks the icon up again on every poll, as it may not exist yet when Show() returns.
        // After qWaitFor's time limit the result is null, which callers must check.
        const bool Added = QTest::qWaitFor([&] {
            Tray = WidgetOf(*Form)->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
            return Tray != nullptr && Tray->isVisible();
        });
        return Added ? Tray : nullptr;
    }
    // Works only while each QAction's object name equals its component's Name(). ExpectItems also
    // checks that the action found this way is the one standing at that position in the menu.
    QAction* ActionOf(const TMenuItem* Item) const {
        return WidgetOf(*Form)->findChild<QAction*>(QString::fromStdString(Item->Name()));
    }
    QMenu* PopupWidget() const { return qobject_cast<QMenu*>(WidgetOf(*Form->PopupMenu1)); }
    QMenuBar* Bar() const {
        return WidgetOf(*Form)->findChild<QMenuBar*>(QStringLiteral("MainMenu1"));
    }
    // Ordered as on the page: the dollar line's two figures, then the euro line's two.
    std::vector<std::string> Captions() const {
        return {Form->Label1->Caption(), Form->Label2->Caption(), Form->Label3->Caption(),
                Form->Label4->Caption()};
    }

    // Compares three views of one menu entry by entry: the component's items, the form's own
    // members and the Qt actions. Both counts are asserted first so that the loop stays in range;
    // Members must be as long as Expected.
    void ExpectItems(const TMenu* Menu, const std::vector<TMenuItem*>& Members,
                     const std::vector<Entry>& Expected) {
        ASSERT_EQ(Menu->Count(), static_cast<int>(Expected.size()));
        const QList<QAction*> Actions = WidgetOf(*Menu)->actions();
        ASSERT_EQ(Actions.size(), static_cast<qsizetype>(Expected.size()));
        for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
            const Entry& Want = Expected[Index];
            TMenuItem* Item = Menu->Items(static_cast<int>(Index));
            SCOPED_TRACE(Want.Name);
            EXPECT_EQ(Item, Members[Index]);
            EXPECT_EQ(Item->Name(), Want.Name);
            EXPECT_EQ(Item->Caption(), Want.Caption);
            EXPECT_EQ(Actions[static_cast<qsizetype>(Index)], ActionOf(Item));
            EXPECT_EQ(Actions[static_cast<qsizetype>(Index)]->text(), Want.Shown);
            EXPECT_EQ(Actions[static_cast<qsizetype>(Index)]->isSeparator(), Want.Separator);
            EXPECT_EQ(Actions[static_cast<qsizetype>(Index)]->menu<QMenu*>(), nullptr);
        }
    }

    // Used up in order: creating the form takes FirstPage, the first refresh SecondPage, and every
    // later one the 404.
    RatesServer Server{{FirstPage, SecondPage, NotFound}};
    ReportWatcher Watcher;
    TForm1* Form = nullptr;
};

// --- The menus as the form builds them -------------------------------------------------

TEST_F(FormMenusTest, PopupMenuHasItsFiveEntriesInOrder) {
    EXPECT_EQ(Form->PopupMenu1->Name(), "PopupMenu1");
    ExpectItems(Form->PopupMenu1, {Form->Yenile1, Form->Yardm1, Form->Hakknda1, Form->N1, Form->k1},
                PopupEntries);
}

TEST_F(FormMenusTest, MenuBarHasItsThreeEntriesInOrder) {
    EXPECT_EQ(Form->MainMenu1->Name(), "MainMenu1");
    EXPECT_EQ(Form->Menu(), Form->MainMenu1);
    ExpectItems(Form->MainMenu1, {Form->Seenekler1, Form->N2, Form->k2}, BarEntries);
}

// The component's settings are checked before the window is shown; the Qt icon can be checked only
// after, once it has been added.
TEST_F(FormMenusTest, IconIsInTheNotificationAreaWithTheDesignsSettings) {
    EXPECT_EQ(Form->TrayIcon1->Name(), "TrayIcon1");
    EXPECT_TRUE(Form->TrayIcon1->Visible());
    EXPECT_EQ(Form->TrayIcon1->PopupMenuOn(), imRightClickUp);
    EXPECT_EQ(Form->TrayIcon1->RestoreOn(), imDoubleClick);
    EXPECT_EQ(Form->TrayIcon1->Hint(), "");
    QSystemTrayIcon* Tray = ShowAndWaitForIcon();
    ASSERT_NE(Tray, nullptr);
    EXPECT_TRUE(Tray->isVisible());
    EXPECT_FALSE(Tray->icon().isNull());
}

TEST_F(FormMenusTest, IconAndWindowOpenOneAndTheSameMenu) {
    EXPECT_EQ(Form->TrayIcon1->PopupMenu(), Form->PopupMenu1);
    EXPECT_EQ(Form->PopupMenu(), Form->PopupMenu1);
    // Where the menus have room on the offscreen screen, so neither is moved to fit.
    Form->SetLeft(10);
    Form->SetTop(10);
    QSystemTrayIcon* Tray = ShowAndWaitForIcon();
    ASSERT_NE(Tray, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(*Form)));
    // The menu is expected at the mouse pointer, so the pointer is placed before the icon's signal
    // is emitted by hand.
    QCursor::setPos(400, 30);
    emit Tray->activated(QSystemTrayIcon::Context);
    QApplication::processEvents();
    QWidget* FromIcon = QApplication::activePopupWidget();
    ASSERT_NE(FromIcon, nullptr);
    EXPECT_EQ(FromIcon->pos(), QPoint(400, 30));
    // Closed before the second route is tried, so that activePopupWidget() cannot still report
    // this opening.
    FromIcon->close();

    // A right-click on a value field, anywhere in the client area.
    QWidget* Field = WidgetOf(*Form->Label3);
    const QPoint Global = Field->mapToGlobal(QPoint(2, 2));
    QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(2, 2), Global);
    // The event goes to the label, not the window: the menu opens only if the request gets from
    // the field to the form's popup menu.
    QApplication::sendEvent(Field, &Event);
    QWidget* FromWindow = QApplication::activePopupWidget();
    ASSERT_NE(FromWindow, nullptr);
    EXPECT_EQ(FromWindow->pos(), Global);
    EXPECT_EQ(FromWindow, FromIcon);
    EXPECT_EQ(FromWindow, PopupWidget());
    FromWindow->close();
}

TEST_F(FormMenusTest, MenuBarHoldsItsEntriesInOneRowAboveTheClientArea) {
    ShowAndWait();
    QMenuBar* Shown = Bar();
    ASSERT_NE(Shown, nullptr);
    // The form's client area: 201 x 218 at 96 dpi, scaled on other screens.
    const QSize Client(Form->ClientWidth(), Form->ClientHeight());
    // The bar speaks the window's font, not a style's own.
    EXPECT_EQ(Shown->font(), WidgetOf(*Form)->font());
    const QList<QAction*> Actions = Shown->actions();
    ASSERT_EQ(Actions.size(), 3);
    // The first column still free. An entry covering columns 0 to 59 moves it to 60, so the next
    // entry must start at 60 or later; this catches overlaps and a wrong order.
    int Right = 0;
    for (QAction* Action : Actions) {
        const QRect Place = Shown->actionGeometry(Action);
        SCOPED_TRACE(Action->objectName().toStdString());
        EXPECT_FALSE(Place.isEmpty());
        EXPECT_EQ(Place.top(), Shown->actionGeometry(Actions[0]).top());
        EXPECT_GE(Place.left(), Right);
        EXPECT_LT(Place.right(), Client.width());
        Right = Place.right() + 1;
    }
    // QMenuBar puts entries that do not fit behind an extension button, so a visible one would
    // mean that the row is too narrow.
    auto* Extension = Shown->findChild<QToolButton*>();
    EXPECT_TRUE(Extension == nullptr || !Extension->isVisible());
    EXPECT_EQ(Shown->width(), Client.width());
    EXPECT_EQ(ClientWidgetOf(*Form)->size(), Client);
    EXPECT_EQ(ClientWidgetOf(*Form)->y(), Shown->height());
    // The bar adds to the window's height and takes nothing from the client area: at 96 dpi the
    // window is 201 wide and 218 plus the bar's height high.
    EXPECT_EQ(WidgetOf(*Form)->size(), QSize(Client.width(), Shown->height() + Client.height()));
}

// --- The commands ------------------------------------------------------------------------

TEST_F(FormMenusTest, YenileRefreshesAtOnce) {
    ActionOf(Form->Yenile1)->trigger();
    // No event loop runs between the trigger and this check, so the fetch has to be finished when
    // trigger() returns.
    EXPECT_EQ(Server.Connections(), 2u);
    EXPECT_EQ(Captions(),
              (std::vector<std::string>{"35.000100", "35.000200", "38.000300", "38.000400"}));
    EXPECT_TRUE(Watcher.Seen().empty());
}

// The first refresh succeeds with SecondPage and the second gets the 404. Label1 must then still
// show SecondPage's figure: a failed refresh leaves the old value standing.
TEST_F(FormMenusTest, YenileThatFailsGoesThroughTheErrorReport) {
    ActionOf(Form->Yenile1)->trigger();
    ActionOf(Form->Yenile1)->trigger();
    EXPECT_EQ(Server.Connections(), 3u);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("404 Not Found."));
    EXPECT_EQ(Watcher.Seen()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Form->Label1->Caption(), "35.000100");
}

TEST_F(FormMenusTest, HakkindaShowsNameVersionSourceAndLicence) {
    ActionOf(Form->Hakknda1)->trigger();
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    const SeenReport& Box = Watcher.Seen()[0];
    EXPECT_EQ(Box.Title, Q("Hakkında"));
    EXPECT_EQ(Box.Icon, QMessageBox::Information);
    EXPECT_EQ(Box.Modality, Qt::ApplicationModal);
    EXPECT_EQ(Box.Buttons.size(), 1);
    EXPECT_TRUE(Box.Text.startsWith(Q("Kur\n")));
    EXPECT_TRUE(Box.Text.contains(Q("Sürüm " KUR_VERSION)));
    // RatesServer has set TestRatesUrl to its own address, so the box must show the address really
    // in use and not a fixed text.
    EXPECT_TRUE(Box.Text.contains(QString::fromStdString(TestRatesUrl)));
    EXPECT_TRUE(Box.Text.contains(Q("Lisans: MIT")));
    EXPECT_EQ(Server.Connections(), 1u);
}

TEST_F(FormMenusTest, YardimExplainsTheFiguresTheRhythmAndTheIcon) {
    ActionOf(Form->Yardm1)->trigger();
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    const SeenReport& Box = Watcher.Seen()[0];
    EXPECT_EQ(Box.Title, Q("Yardım"));
    EXPECT_EQ(Box.Icon, QMessageBox::Information);
    // Only these fragments are required, so the wording around them may change freely.
    for (const char* Told : {"ABD dolarının", "euronun", "alış ve satış", "her 20 saniyede",
                             "bildirim alanındaki simgeye", "çift tıklayınca"}) {
        EXPECT_TRUE(Box.Text.contains(Q(Told))) << Told;
    }
}

// The parameter is a name and not an item, because the values are made before any form exists.
class InertEntryTest : public FormMenusTest, public testing::WithParamInterface<std::string> {};

TEST_P(InertEntryTest, DoesNothing) {
    ShowAndWait();
    // Any name other than "Seenekler1" selects N2, so a new row needs a change here too.
    TMenuItem* Item = GetParam() == "Seenekler1" ? Form->Seenekler1 : Form->N2;
    ActionOf(Item)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(Watcher.Seen().empty());
    EXPECT_EQ(Server.Connections(), 1u);
    EXPECT_TRUE(WidgetOf(*Form)->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, InertEntryTest, testing::Values("Seenekler1", "N2"),
                         [](const auto& Info) { return Info.param; });

// --- Through the entry point -------------------------------------------------------------

// Runs the program as its entry point does while Steps run one after another from the
// event loop, each once the one before has returned true; gives up after the report
// watcher's bound so that a test never hangs.
struct ProgramRun {
    // Stays -1 until RunProgram has returned.
    int ExitCode = -1;
    std::size_t StepsDone = 0;
    bool TimedOut = false;
};

// RunProgram blocks until the program ends, so a timer started beforehand drives the steps. A step
// that returns false is called again at the next tick, which lets it serve as a wait; a step that
// acts must return true, or it acts again.
ProgramRun RunProgramWith(std::vector<std::function<bool()>> Steps) {
    ProgramRun Run;
    QTimer Driver;
    const auto Started = std::chrono::steady_clock::now();
    bool InStep = false;  // a step that opens a modal box runs the loop inside itself
    QObject::connect(&Driver, &QTimer::timeout, [&] {
        // Ticks also arrive in the nested loop of a modal box. StepsDone has not moved on by then,
        // so without this guard the same step would start again and open another box.
        if (InStep) {
            return;
        }
        // The limit covers the whole run, not each step. Once it is passed no further step runs,
        // and the form is asked to close so that RunProgram can return.
        if (std::chrono::steady_clock::now() - Started > ReportWatcher::MaxOpen) {
            Run.TimedOut = true;
            if (Form1 != nullptr) {
                Form1->Close();
            }
            return;
        }
        InStep = true;
        // The range check comes first: ticks after the last step find nothing to call.
        if (Run.StepsDone < Steps.size() && Steps[Run.StepsDone]()) {
            ++Run.StepsDone;
        }
        InStep = false;
    });
    Driver.start(ReportWatcher::PollInterval);
    Run.ExitCode = RunProgram(Form1);
    return Run;
}

// The first steps may poll before the form exists, hence the null check. It works only if each
// test sets Form1 back to null after its run, since the pointer would otherwise still name the
// freed form.
bool MainWindowShown() {
    return Form1 != nullptr && WidgetOf(*Form1)->isVisible();
}

class EntryPointTest : public testing::TestWithParam<std::string> {
protected:
    void TearDown() override {
        SetTrayAvailabilityCheck([] { return true; });
    }
    // A single page answers every connection, however many refreshes the run makes.
    RatesServer Server{{FirstPage}};
};

TEST_P(EntryPointTest, CikisEndsTheRunWithZero) {
    ReportWatcher Watcher;
    const ProgramRun Run = RunProgramWith({
        [] { return MainWindowShown(); },
        [&] {
            TMenuItem* Item = GetParam() == "k1" ? Form1->k1 : Form1->k2;
            WidgetOf(*Form1)->findChild<QAction*>(QString::fromStdString(Item->Name()))->trigger();
            return true;
        },
    });
    EXPECT_FALSE(Run.TimedOut);
    // The step that ends the program counts as well: it returns true before the event loop is
    // left.
    EXPECT_EQ(Run.StepsDone, 2u);
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_TRUE(Watcher.Seen().empty());
    EXPECT_EQ(Application->MainForm(), nullptr);
    Form1 = nullptr;  // freed by the run
}

INSTANTIATE_TEST_SUITE_P(Rows, EntryPointTest, testing::Values("k1", "k2"),
                         [](const auto& Info) { return Info.param; });

// With the main window hidden, the About box is the last visible window. By default Qt quits when
// such a window closes, and the run has to survive that.
TEST(EntryPoint, WhileHiddenInTheIconClosingTheAboutBoxKeepsTheProgramRunning) {
    RatesServer Server{{FirstPage}};
    ReportWatcher Watcher;
    bool StillRunningAfterTheBox = false;
    const ProgramRun Run = RunProgramWith({
        [] { return MainWindowShown(); },
        [] {
            WidgetOf(*Form1)->showMinimized();
            return true;
        },
        [] { return !WidgetOf(*Form1)->isVisible(); },
        [] {
            // Opens the box and returns once the watcher has closed it.
            Form1->Hakknda1->Click();
            return true;
        },
        [&] {
            // Checked in a step of its own, at a later tick, so the event loop has had a turn in
            // which a wrongly requested quit would take effect.
            StillRunningAfterTheBox = Application->MainForm() == Form1 && !MainWindowShown();
            Form1->TrayIcon1->Restore();
            return true;
        },
        [] { return MainWindowShown(); },
        [] {
            Form1->k1->Click();
            return true;
        },
    });
    EXPECT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.StepsDone, 7u);
    EXPECT_TRUE(StillRunningAfterTheBox);
    EXPECT_EQ(Run.ExitCode, 0);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Title, Q("Hakkında"));
    Form1 = nullptr;
}

// Whether the desktop has a tray host, for the run below.
bool HostThere = false;

TEST(EntryPoint, WithoutTrayHostTheWindowRunsAndTheIconComesWithTheHost) {
    // Reset here because the run sets it to true, which would otherwise carry over when the tests
    // are repeated in one process.
    HostThere = false;
    // Installed before the run so that the program already starts without a host. The check reads
    // the variable at each call, so a step can change the answer midway.
    SetTrayAvailabilityCheck([] { return HostThere; });
    RatesServer Server{{FirstPage}};
    ReportWatcher Watcher;
    bool MinimisedAndShown = false;
    const ProgramRun Run = RunProgramWith({
        [] { return MainWindowShown(); },
        [] {
            WidgetOf(*Form1)->showMinimized();
            return true;
        },
        [&] {
            // Nothing to hide in: an ordinary minimised window.
            MinimisedAndShown = MainWindowShown() && WidgetOf(*Form1)->isMinimized();
            Form1->TrayIcon1->Restore();
            // Set before the change is reported, so that a check made in response already finds
            // the host. The window has been restored just above, so the next step minimises it
            // afresh, this time into the icon.
            HostThere = true;
            ReportTrayHostChange();
            return true;
        },
        [] {
            WidgetOf(*Form1)->showMinimized();
            return true;
        },
        [] { return !WidgetOf(*Form1)->isVisible(); },
        [] {
            Form1->k1->Click();
            return true;
        },
    });
    // This test has no fixture to put the check back, so it does so itself for the tests that
    // follow.
    SetTrayAvailabilityCheck([] { return true; });
    EXPECT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.StepsDone, 6u);
    EXPECT_TRUE(MinimisedAndShown);
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_TRUE(Watcher.Seen().empty()) << "no report";
    // Only a lower bound, as the number of refreshes depends on how long the run takes.
    EXPECT_GE(Server.Connections(), 1u);
    Form1 = nullptr;
}

}  // namespace
