// The component layer on Qt's offscreen platform: ownership, names, forms, the creation
// of forms, the run, the dispatch point, timers, buttons and labels.

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "components/Application.h"
#include "components/Button.h"
#include "components/Form.h"
#include "components/Label.h"
#include "components/Timer.h"
#include "components/internal/SessionSignals.h"
#include "support/ReportWatcher.h"

namespace {

using namespace std::string_literals;

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// --- Ownership ---------------------------------------------------------------------------

class Probe : public TComponent {
public:
    Probe(TComponent* Owner, std::string Name, std::vector<std::string>& Freed)
        : TComponent(Owner), Freed(Freed) {
        SetName(std::move(Name));
    }
    ~Probe() override { Freed.push_back(Name()); }

private:
    std::vector<std::string>& Freed;
};

TEST(Ownership, OwnerFreesWhatItOwnsLastCreatedFirst) {
    std::vector<std::string> Freed;
    auto* Owner = new Probe(nullptr, "Owner", Freed);
    new Probe(Owner, "A", Freed);
    auto* B = new Probe(Owner, "B", Freed);
    new Probe(B, "B1", Freed);
    new Probe(Owner, "C", Freed);
    ASSERT_EQ(Owner->ComponentCount(), 3);
    delete Owner;
    // Each destructor's own body runs before the components it owns are freed.
    EXPECT_EQ(Freed, (std::vector<std::string>{"Owner", "C", "B", "B1", "A"}));
}

TEST(Ownership, ComponentFreedEarlyLeavesItsOwner) {
    std::vector<std::string> Freed;
    auto* Owner = new Probe(nullptr, "Owner", Freed);
    new Probe(Owner, "A", Freed);
    auto* B = new Probe(Owner, "B", Freed);
    new Probe(Owner, "C", Freed);
    delete B;
    ASSERT_EQ(Owner->ComponentCount(), 2);
    EXPECT_EQ(Owner->Components(1)->Name(), "C");
    delete Owner;
    EXPECT_EQ(Freed, (std::vector<std::string>{"B", "Owner", "C", "A"}));
}

TEST(Ownership, FormFreesItsComponentsWithTheirQtObjects) {
    auto* Form = new TForm(nullptr);
    auto* Label = new TLabel(Form);
    Label->SetParent(Form);
    auto* Timer = new TTimer(Form);
    Timer->SetName("Timer1");
    QPointer<QWidget> LabelWidget = Label->Widget();
    QPointer<QTimer> QtTimer = Form->Widget()->findChild<QTimer*>("Timer1");
    QPointer<QWidget> Window = Form->Widget();
    ASSERT_TRUE(LabelWidget && QtTimer && Window);
    delete Form;
    EXPECT_FALSE(LabelWidget);
    EXPECT_FALSE(QtTimer);
    EXPECT_FALSE(Window);
}

TEST(Ownership, ParentFreedFirstLeavesItsChildrenAlone) {
    auto Owner = std::make_unique<TForm>(nullptr);
    auto* Panel = new TForm(Owner.get());
    auto* Label = new TLabel(Owner.get());
    Label->SetParent(Panel);
    delete Panel;
    EXPECT_EQ(Label->Parent(), nullptr);
    ASSERT_NE(Label->Widget(), nullptr);
    EXPECT_FALSE(Label->Widget()->isVisible());
}

// --- Names -------------------------------------------------------------------------------

TEST(Names, EveryQtObjectCarriesItsComponentsName) {
    TForm Form(nullptr);
    auto* Label = new TLabel(&Form);
    Label->SetParent(&Form);
    Label->SetName("Label1");
    auto* Button = new TButton(&Form);
    Button->SetParent(&Form);
    Button->SetName("Button1");
    auto* Timer = new TTimer(&Form);
    Timer->SetName("Timer1");
    Form.SetName("Form1");
    EXPECT_EQ(Form.Widget()->objectName(), Q("Form1"));
    EXPECT_EQ(Form.Widget()->findChild<QWidget*>("Label1"), Label->Widget());
    EXPECT_EQ(Form.Widget()->findChild<QPushButton*>("Button1"), Button->Widget());
    EXPECT_NE(Form.Widget()->findChild<QTimer*>("Timer1"), nullptr);
}

// --- Forms -------------------------------------------------------------------------------

class FormTest : public testing::Test {
protected:
    FormTest() {
        Form.SetClientWidth(201);
        Form.SetClientHeight(218);
    }
    void ShowAndWait() {
        Form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.Widget()));
    }

    TForm Form{nullptr};
};

TEST_F(FormTest, ClientAreaHasExactlyTheClientSize) {
    ShowAndWait();
    EXPECT_EQ(Form.ClientWidget()->size(), QSize(201, 218));
    EXPECT_EQ(Form.Widget()->size(), QSize(201, 218));
    EXPECT_TRUE(Form.Visible());
}

TEST_F(FormTest, MenuBarSitsAboveTheClientAreaWithoutShrinkingIt) {
    auto* Bar = new QMenuBar(Form.Widget());
    Bar->addMenu(Q("Seçenekler"));
    auto* Layout = qobject_cast<QVBoxLayout*>(Form.Widget()->layout());
    ASSERT_NE(Layout, nullptr);
    Layout->setMenuBar(Bar);
    ShowAndWait();
    EXPECT_EQ(Form.ClientWidget()->size(), QSize(201, 218));
    EXPECT_GT(Bar->height(), 0);
    EXPECT_GE(Form.ClientWidget()->y(), Bar->geometry().bottom() + 1);
    EXPECT_EQ(Form.Widget()->height(), Form.ClientWidget()->y() + 218);
}

TEST_F(FormTest, ControlsStandInTheClientArea) {
    auto* Label = new TLabel(&Form);
    Label->SetParent(&Form);
    Label->SetLeft(84);
    Label->SetTop(39);
    ShowAndWait();
    EXPECT_EQ(Label->Widget()->parentWidget(), Form.ClientWidget());
    EXPECT_EQ(Label->Widget()->pos(), QPoint(84, 39));
    EXPECT_TRUE(Label->Widget()->isVisible());
}

TEST_F(FormTest, HiddenControlStaysHiddenWhenTheFormShows) {
    auto* Button = new TButton(&Form);
    Button->SetVisible(false);
    Button->SetParent(&Form);
    ShowAndWait();
    EXPECT_FALSE(Button->Widget()->isVisible());
}

TEST_F(FormTest, CaptionIsDecodedFromWindows1254) {
    Form.SetCaption("Kur\xFD");
    EXPECT_EQ(Form.Widget()->windowTitle(), Q("Kurı"));
}

TEST_F(FormTest, AssistiveTechnologySeesAWindowNamedByTheCaption) {
    Form.SetCaption("Kur\xFD");
    ShowAndWait();
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Form.Widget());
    ASSERT_NE(Accessible, nullptr);
    EXPECT_EQ(Accessible->role(), QAccessible::Window);
    EXPECT_EQ(Accessible->text(QAccessible::Name), Q("Kurı"));
}

TEST_F(FormTest, ClosingHidesTheForm) {
    ShowAndWait();
    Form.Close();
    EXPECT_FALSE(Form.Visible());
    EXPECT_FALSE(Form.Widget()->isVisible());
}

// --- Creating forms and running ----------------------------------------------------------

// A form that records what its constructor saw and when its creation event ran.
class RecordingForm : public TForm {
public:
    explicit RecordingForm(TComponent* Owner) : TForm(Owner) {
        ReferenceWasSet = Reference != nullptr && *Reference == this;
        new TLabel(this);
        OnCreate = [this](TObject* Sender) {
            CreatedAfterConstruction = Constructed && Sender == this;
            if (ThrowOnCreate) {
                throw Exception("Creation event failed");
            }
        };
        if (ThrowInConstructor) {
            throw std::runtime_error("constructor failed");
        }
        Constructed = true;
    }

    static inline RecordingForm** Reference = nullptr;
    static inline bool ThrowInConstructor = false;
    static inline bool ThrowOnCreate = false;
    bool ReferenceWasSet = false;
    bool Constructed = false;
    bool CreatedAfterConstruction = false;
};

class CreateFormTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Application->MainForm(), nullptr);
        RecordingForm::Reference = &Form;
        RecordingForm::ThrowInConstructor = false;
        RecordingForm::ThrowOnCreate = false;
    }
    void TearDown() override { delete Form; }

    RecordingForm* Form = nullptr;
};

TEST_F(CreateFormTest, ReferencePointsAtTheFormBeforeItsConstructorRuns) {
    Application->CreateForm(Form);
    ASSERT_NE(Form, nullptr);
    EXPECT_TRUE(Form->ReferenceWasSet);
    EXPECT_EQ(Form->Owner(), Application);
    EXPECT_EQ(Application->MainForm(), Form);
}

TEST_F(CreateFormTest, ReferenceIsClearedWhenTheConstructorFails) {
    RecordingForm::ThrowInConstructor = true;
    const int FormsBefore = Application->ComponentCount();
    EXPECT_THROW(Application->CreateForm(Form), std::runtime_error);
    EXPECT_EQ(Form, nullptr);
    EXPECT_EQ(Application->ComponentCount(), FormsBefore);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(CreateFormTest, CreationEventRunsAfterConstructionThroughTheDispatchPoint) {
    RecordingForm::ThrowOnCreate = true;
    ReportWatcher Watcher;
    Application->CreateForm(Form);
    ASSERT_NE(Form, nullptr);
    EXPECT_TRUE(Form->CreatedAfterConstruction);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Creation event failed."));
    EXPECT_FALSE(Form->Visible());
}

TEST_F(CreateFormTest, RunShowsTheMainFormAndEndsWhenItIsClosedThenFreesIt) {
    Application->CreateForm(Form);
    QPointer<QWidget> Window = Form->Widget();
    bool WasShown = false;
    QTimer Closer;
    QObject::connect(&Closer, &QTimer::timeout, [&] {
        if (Window && Window->isVisible()) {
            WasShown = true;
            Form->Close();
        }
    });
    Closer.start(ReportWatcher::PollInterval);
    Application->Run();
    EXPECT_TRUE(WasShown);
    EXPECT_FALSE(Window);
    EXPECT_EQ(Application->MainForm(), nullptr);
    Form = nullptr;  // freed by the run
}

// The session's end while a handler's error report is open in the loop: the report closes
// with the loop, the run ends and frees the form, and the handler's timer raises no more.
TEST_F(CreateFormTest, SessionEndClosesTheOpenReportAndEndsTheRun) {
    Application->CreateForm(Form);
    QPointer<QWidget> Window = Form->Widget();
    auto* Timer = new TTimer(Form);
    Timer->SetInterval(static_cast<int>(ReportWatcher::PollInterval.count()));
    int Ticks = 0;
    Timer->OnTimer = [&](TObject*) {
        ++Ticks;
        throw Exception("Refresh failed");
    };
    bool ReportSeen = false;
    // Never pressed: only the session's end can close it.
    ReportWatcher Watcher([&](QMessageBox&) {
        if (!ReportSeen) {
            ReportSeen = true;
            QTimer::singleShot(0, [] { Application->EndSession(); });
        }
        return false;
    });
    Application->Run();
    EXPECT_TRUE(ReportSeen);
    EXPECT_EQ(Ticks, 1);
    EXPECT_FALSE(Window);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Form = nullptr;  // freed by the run
}

// --- The dispatch point ------------------------------------------------------------------

struct DispatchCase {
    std::string Name;
    std::function<void()> Throw;
    QString Shown;
};

void PrintTo(const DispatchCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DispatchTest : public testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, ReportsTheErrorAndCarriesOn) {
    ReportWatcher Watcher;
    TObject Sender;
    TObject* SeenSender = nullptr;
    Application->Dispatch(
        [&](TObject* From) {
            SeenSender = From;
            GetParam().Throw();
        },
        &Sender);
    EXPECT_EQ(SeenSender, &Sender);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, GetParam().Shown);
}

const DispatchCase DispatchCases[] = {
    {"OurException", [] { throw Exception("Connection refused"); }, Q("Connection refused.")},
    {"StandardException", [] { throw std::runtime_error("bad_alloc"); }, Q("bad_alloc.")},
    {"AnythingElse", [] { throw 42; }, Q("")},
};

INSTANTIATE_TEST_SUITE_P(Rows, DispatchTest, testing::ValuesIn(DispatchCases),
                         [](const auto& Info) { return Info.param.Name; });

TEST(Dispatch, HandlerThatThrowsNothingShowsNoReport) {
    ReportWatcher Watcher;
    bool Ran = false;
    Application->Dispatch([&](TObject*) { Ran = true; }, nullptr);
    EXPECT_TRUE(Ran);
    EXPECT_TRUE(Watcher.Seen().empty());
    Application->Dispatch(TNotifyEvent{}, nullptr);
}

// --- Buttons and timers ------------------------------------------------------------------

TEST(Button, QtClickRunsOnClickThroughTheDispatchPoint) {
    TForm Form(nullptr);
    auto* Button = new TButton(&Form);
    Button->SetParent(&Form);
    Button->SetCaption("&Yenile");
    TObject* SeenSender = nullptr;
    Button->OnClick = [&](TObject* Sender) {
        SeenSender = Sender;
        throw Exception("Refresh failed");
    };
    ReportWatcher Watcher;
    static_cast<QPushButton*>(Button->Widget())->click();
    EXPECT_EQ(SeenSender, Button);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Refresh failed."));
    EXPECT_EQ(static_cast<QPushButton*>(Button->Widget())->text(), Q("&Yenile"));
}

TEST(Timer, TicksThroughTheDispatchPointAndKeepsTicksAfterAnError) {
    TTimer Timer(nullptr);
    int Ticks = 0;
    TObject* SeenSender = nullptr;
    Timer.OnTimer = [&](TObject* Sender) {
        SeenSender = Sender;
        if (++Ticks == 1) {
            throw Exception("Tick failed");
        }
    };
    ReportWatcher Watcher;
    Timer.SetInterval(5);
    ASSERT_TRUE(WaitUntil([&] { return Ticks >= 3; }));
    EXPECT_EQ(SeenSender, &Timer);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, Q("Tick failed."));
}

TEST(Timer, DisabledTimerDoesNotTick) {
    TTimer Timer(nullptr);
    int Ticks = 0;
    Timer.OnTimer = [&](TObject*) { ++Ticks; };
    Timer.SetInterval(5);
    ASSERT_TRUE(WaitUntil([&] { return Ticks >= 1; }));
    Timer.SetEnabled(false);
    const int TicksWhenDisabled = Ticks;
    // A second timer of the same interval shows that ticks would have fallen due.
    TTimer Witness(nullptr);
    int WitnessTicks = 0;
    Witness.OnTimer = [&](TObject*) { ++WitnessTicks; };
    Witness.SetInterval(5);
    ASSERT_TRUE(WaitUntil([&] { return WitnessTicks >= 5; }));
    EXPECT_EQ(Ticks, TicksWhenDisabled);
}

TEST(Timer, TicksFallingDueWhileAReportIsOpenRaiseNothing) {
    TTimer Timer(nullptr);
    int Ticks = 0;
    Timer.OnTimer = [&](TObject*) { ++Ticks; };
    Timer.SetInterval(5);
    int WitnessTicks = 0;
    int TicksWhileOpen = -1;
    // The report stays open until a witness timer of the same interval has ticked often.
    QTimer Witness;
    QObject::connect(&Witness, &QTimer::timeout, [&] { ++WitnessTicks; });
    ReportWatcher Watcher([&](QMessageBox&) {
        if (!Witness.isActive()) {
            TicksWhileOpen = Ticks;
            Witness.start(5);
        }
        if (WitnessTicks < 10) {
            return false;
        }
        TicksWhileOpen = Ticks - TicksWhileOpen;
        return true;
    });
    Application->ShowException(Exception("Not from the timer"));
    EXPECT_EQ(TicksWhileOpen, 0);
    const int TicksAfter = Ticks;
    EXPECT_TRUE(WaitUntil([&] { return Ticks > TicksAfter; }));
    EXPECT_TRUE(Timer.Enabled());
}

// A handler that blocks the thread for 2.5 intervals on the first tick. The rhythm keeps
// to the timer's start: of the two ticks that fell due meanwhile one comes at once, and the
// next at the start + 4 intervals, not an interval after the block (+ 4.5 intervals).
// A handler may end its timer's life (closing the form that owns it does): nothing of the
// timer is touched after that.
TEST(Timer, HandlerMayFreeItsOwnTimer) {
    auto* Timer = new TTimer(nullptr);
    int Ticks = 0;
    Timer->SetInterval(10);
    Timer->OnTimer = [&Ticks, Timer](TObject*) {
        TTimer* const Doomed = Timer;
        ++Ticks;
        delete Doomed;  // last: the handler itself goes with the timer
    };
    // Under AddressSanitizer a write to the freed timer fails the run here.
    EXPECT_TRUE(WaitUntil([&] { return Ticks == 1; }));
}

TEST(Timer, KeepsItsRhythmAfterAHandlerBlocksPastTwoIntervals) {
    using namespace std::chrono;
    // Long enough that a loaded machine's delays stay well inside the half interval that
    // tells the kept rhythm from a re-timed one.
    constexpr milliseconds Interval{1000};
    TTimer Timer(nullptr);
    std::vector<steady_clock::duration> Ticks;
    steady_clock::time_point Start;
    steady_clock::time_point BlockEnd;
    Timer.OnTimer = [&](TObject*) {
        Ticks.push_back(steady_clock::now() - Start);
        if (Ticks.size() == 1) {
            std::this_thread::sleep_for(Interval * 5 / 2);
            BlockEnd = steady_clock::now();
        }
    };
    Timer.SetEnabled(false);
    Timer.SetInterval(static_cast<int>(Interval.count()));
    Start = steady_clock::now();
    Timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Ticks.size() >= 3; }));
    // The one tick for the missed ones: right after the block, before the next is due.
    EXPECT_GE(Ticks[1], BlockEnd - Start);
    EXPECT_LT(Ticks[1], 4 * Interval);
    // The next: due at the start + 4 intervals; Qt's own repeating timer would have waited
    // a whole interval from the block's end, half an interval later than that.
    EXPECT_GE(Ticks[2], 4 * Interval);
    EXPECT_LT(Ticks[2], 4 * Interval + Interval / 2)
        << duration_cast<milliseconds>(Ticks[2]).count() << " ms after the start";
}

// An error report, raised at the first tick or at once by another event, stays open until
// 3.5 intervals after the timer's start, past the ticks due at 2 and 3 intervals. Once it closes,
// the next tick comes at the next mark of the rhythm (4 intervals), not at once for the ticks
// missed meanwhile: whether the report came from the tick's own handler or from another event (as a
// menu item's).
struct ReportAcrossTicksCase {
    const char* Name;
    bool FromTick;
};

class TimerReportTest : public testing::TestWithParam<ReportAcrossTicksCase> {};

TEST_P(TimerReportTest, NextTickAfterTheReportClosesKeepsToTheRhythm) {
    using namespace std::chrono;
    // Long enough that a loaded machine's delays stay inside the half interval between the
    // report's close and the next mark.
    constexpr milliseconds Interval{200};
    TTimer Timer(nullptr);
    std::vector<steady_clock::time_point> Ticks;
    Timer.OnTimer = [&](TObject*) {
        Ticks.push_back(steady_clock::now());
        if (GetParam().FromTick && Ticks.size() == 1) {
            throw Exception("Tick failed");
        }
    };
    Timer.SetEnabled(false);
    Timer.SetInterval(static_cast<int>(Interval.count()));
    const steady_clock::time_point Start = steady_clock::now();
    const steady_clock::time_point CloseAt = Start + Interval * 7 / 2;
    steady_clock::time_point Closed;
    std::size_t TicksAtOpen = 0;
    std::size_t TicksAtClose = 0;
    bool Seen = false;
    ReportWatcher Watcher([&](QMessageBox&) {
        if (!Seen) {
            Seen = true;
            TicksAtOpen = Ticks.size();
        }
        if (steady_clock::now() < CloseAt) {
            return false;
        }
        Closed = steady_clock::now();
        TicksAtClose = Ticks.size();
        return true;
    });
    Timer.SetEnabled(true);
    if (!GetParam().FromTick) {
        QTimer::singleShot(0, [] {
            Application->Dispatch([](TObject*) { throw Exception("Refresh failed"); }, nullptr);
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return Closed != steady_clock::time_point{}; }));
    ASSERT_TRUE(WaitUntil([&] { return Ticks.size() > TicksAtClose; }));
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(TicksAtClose, TicksAtOpen) << "ticks raised while the report was open";
    // Times after the start, in microseconds (the timer may tick a little after its mark,
    // never before it).
    const auto Since = [&](steady_clock::time_point Time) {
        return duration_cast<microseconds>(Time - Start).count();
    };
    const auto IntervalUs = duration_cast<microseconds>(Interval).count();
    const auto NextMark = (Since(Closed) / IntervalUs + 1) * IntervalUs;
    EXPECT_GE(Since(Ticks[TicksAtClose]), NextMark)
        << "the first tick after the report, which closed " << Since(Closed)
        << " us after the start";
}

const ReportAcrossTicksCase ReportAcrossTicksCases[] = {
    {"ReportOfTheTicksOwnHandler", true},
    {"ReportOfAnotherEvent", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, TimerReportTest, testing::ValuesIn(ReportAcrossTicksCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// While a handler blocks, an event is queued that brings about another (as a click brings
// a repaint). The tick that fell due meanwhile waits until both are handled.
TEST(Timer, OverdueTickWaitsForTheEventsThatWaited) {
    constexpr int IntervalMs = 50;
    TTimer Timer(nullptr);
    std::vector<std::string> Order;
    struct Receiver : QObject {
        std::vector<std::string>* Order = nullptr;
        bool event(QEvent* Event) override {
            if (Event->type() == QEvent::User) {
                Order->push_back("input");
                QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + 1)));
                return true;
            }
            if (Event->type() == QEvent::User + 1) {
                Order->push_back("paint");
                return true;
            }
            return QObject::event(Event);
        }
    } Input;
    Input.Order = &Order;
    Timer.OnTimer = [&](TObject*) {
        Order.push_back("tick");
        if (Order.size() == 1) {
            QCoreApplication::postEvent(&Input, new QEvent(QEvent::User));
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * IntervalMs));
        }
    };
    Timer.SetInterval(IntervalMs);
    ASSERT_TRUE(WaitUntil([&] { return Order.size() >= 4; }));
    EXPECT_EQ(Order[0], "tick");
    EXPECT_EQ(Order[1], "input");
    EXPECT_EQ(Order[2], "paint");
    EXPECT_EQ(Order[3], "tick");
}

// --- The session's end by signal ---------------------------------------------------------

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

// --- Labels ------------------------------------------------------------------------------

// Counts the paint and resize events a widget receives.
class EventCounter : public QObject {
public:
    explicit EventCounter(QWidget* Widget) { Widget->installEventFilter(this); }
    int Paints = 0;
    int Resizes = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            ++Paints;
        } else if (Event->type() == QEvent::Resize) {
            ++Resizes;
        }
        return false;
    }
};

class LabelTest : public FormTest {
protected:
    LabelTest() { Label = NewLabel(84, 39); }
    TLabel* NewLabel(int Left, int Top) {
        auto* NewOne = new TLabel(&Form);
        NewOne->SetParent(&Form);
        NewOne->SetFont(TFont{"Tahoma", 13, false});
        NewOne->SetLeft(Left);
        NewOne->SetTop(Top);
        NewOne->SetCaption("0");
        return NewOne;
    }
    // The label drawn on its own over Ground.
    static QImage Render(const TLabel& Shown, QColor Ground = Qt::white) {
        QImage Image(Shown.Widget()->size(), QImage::Format_ARGB32);
        Image.fill(Ground);
        Shown.Widget()->render(&Image, QPoint(), QRegion(), QWidget::DrawChildren);
        return Image;
    }
    // Text drawn plainly (no ampersand rule) in the label's font and colour.
    static QImage Reference(const TLabel& Like, const QString& Text, QSize Size) {
        QImage Image(Size, QImage::Format_ARGB32);
        Image.fill(Qt::white);
        QPainter Painter(&Image);
        Painter.setFont(Like.Widget()->font());
        Painter.setPen(Like.Widget()->palette().color(QPalette::WindowText));
        Painter.drawText(QRect(QPoint(), Size), Qt::AlignLeft | Qt::AlignTop, Text);
        return Image;
    }
    static bool IsBlank(const QImage& Image, QColor Ground) {
        for (int Y = 0; Y < Image.height(); ++Y) {
            for (int X = 0; X < Image.width(); ++X) {
                if (QColor(Image.pixel(X, Y)) != Ground) {
                    return false;
                }
            }
        }
        return true;
    }
    // The size of one line of text, by its advance.
    QSize PlainSize(const QString& Text) const {
        const QFontMetrics Metrics(Label->Widget()->font());
        return QSize(Metrics.horizontalAdvance(Text), Metrics.height());
    }

    TLabel* Label = nullptr;
};

TEST_F(LabelTest, CaptionIsKeptAsTheBytesGiven) {
    const std::string Bytes = "1,2\xFD&\0\x81x"s;
    Label->SetCaption(Bytes);
    EXPECT_EQ(Label->Caption(), Bytes);
}

TEST_F(LabelTest, ChangedCaptionResizesToTheTextGrowingToTheRightAndRepaints) {
    ShowAndWait();
    EventCounter Counter(Label->Widget());
    const int HeightBefore = Label->Height();
    Label->SetCaption("123456789,123456789");
    ASSERT_TRUE(WaitUntil([&] { return Counter.Paints > 0; }));
    EXPECT_GT(Counter.Resizes, 0);
    EXPECT_EQ(Label->Left(), 84);
    EXPECT_EQ(Label->Top(), 39);
    EXPECT_EQ(Label->Height(), HeightBefore);
    EXPECT_EQ(Label->Widget()->geometry(), QRect(84, 39, Label->Width(), Label->Height()));
    // Nothing of the text is cut off.
    EXPECT_GE(Label->Width(), PlainSize(Q("123456789,123456789")).width());
    // Past its cell and the window's right edge: only the window cuts it off.
    EXPECT_GT(Label->Left() + Label->Width(), Form.ClientWidth());
}

TEST_F(LabelTest, EqualCaptionLeavesTheLabelUntouched) {
    TLabel* Neighbour = NewLabel(148, 39);
    ShowAndWait();
    Label->SetCaption("34,5678");
    ASSERT_TRUE(WaitUntil([&] { return Label->Caption() == "34,5678"; }));
    QApplication::processEvents();
    EventCounter Counter(Label->Widget());
    EventCounter NeighbourCounter(Neighbour->Widget());
    const QRect Before = Label->Widget()->geometry();
    Label->SetCaption("34,5678");
    // The neighbour's change shows that pending repaints have been delivered.
    Neighbour->SetCaption("35,0000");
    ASSERT_TRUE(WaitUntil([&] { return NeighbourCounter.Paints > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(Counter.Paints, 0);
    EXPECT_EQ(Counter.Resizes, 0);
    EXPECT_EQ(Label->Widget()->geometry(), Before);
}

TEST_F(LabelTest, DoubleAmpersandDrawsOneAmpersand) {
    Label->SetCaption("&&");
    EXPECT_EQ(Label->Widget()->size(), PlainSize(Q("&")));
    EXPECT_EQ(Render(*Label), Reference(*Label, Q("&"), Label->Widget()->size()));
    EXPECT_EQ(Label->Widget()->accessibleName(), Q("&"));
}

TEST_F(LabelTest, SingleAmpersandIsNotDrawnAndUnderlinesTheNextCharacter) {
    Label->SetCaption("&x");
    ASSERT_EQ(Label->Widget()->size(), PlainSize(Q("x")));
    const QImage Shown = Render(*Label);
    const QImage Plain = Reference(*Label, Q("x"), Shown.size());
    const int Baseline = QFontMetrics(Label->Widget()->font()).ascent();
    int Differing = 0;
    for (int Y = 0; Y < Shown.height(); ++Y) {
        for (int X = 0; X < Shown.width(); ++X) {
            if (Shown.pixel(X, Y) != Plain.pixel(X, Y)) {
                ++Differing;
                // Only an underline is added: nothing changes above the baseline.
                EXPECT_GE(Y, Baseline) << "at " << X << "," << Y;
            }
        }
    }
    EXPECT_GT(Differing, 0);
    EXPECT_EQ(Label->Widget()->accessibleName(), Q("x"));
}

TEST_F(LabelTest, Windows1254ByteDrawsAsTheTurkishLetter) {
    Label->SetCaption("\xFD");
    const QImage Shown = Render(*Label);
    EXPECT_EQ(Shown, Reference(*Label, Q("ı"), Shown.size()));
    // The same byte read as Latin-1 would be "ý".
    EXPECT_NE(Shown, Reference(*Label, Q("ý"), Shown.size()));
    EXPECT_EQ(Label->Widget()->accessibleName(), Q("ı"));
}

TEST_F(LabelTest, BackgroundIsTransparent) {
    Label->SetCaption("   ");
    EXPECT_TRUE(IsBlank(Render(*Label, Qt::magenta), Qt::magenta));
    Label->SetCaption("0");
    const QImage Shown = Render(*Label, Qt::magenta);
    EXPECT_FALSE(IsBlank(Shown, Qt::magenta));
    EXPECT_EQ(QColor(Shown.pixel(0, 0)), QColor(Qt::magenta));
}

TEST_F(LabelTest, EmptyCaptionDrawsNothingAndKeepsALineHigh) {
    const int LineHeight = Label->Height();
    Label->SetCaption("");
    EXPECT_EQ(Label->Height(), LineHeight);
    EXPECT_TRUE(IsBlank(Render(*Label, Qt::magenta), Qt::magenta));
}

TEST_F(LabelTest, AssistiveTechnologySeesStaticTextWithTheShownTextAndDescription) {
    Label->SetCaption("Kur\xFD && &x");
    Label->SetAccessibleDescription("Euro satış");
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Label->Widget());
    ASSERT_NE(Accessible, nullptr);
    EXPECT_EQ(Accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(Accessible->text(QAccessible::Name), Q("Kurı & x"));
    EXPECT_EQ(Accessible->text(QAccessible::Description), Q("Euro satış"));
}

// A NUL byte is drawn as a white square, and assistive technology reads that square too,
// not a text that ends at the NUL.
TEST_F(LabelTest, NulIsDrawnAndReadAsAWhiteSquare) {
    Label->SetCaption(
        "1.2\0"
        "3   x"s);
    const QString Shown = Q("1.2\u25A13   x");
    const QImage Drawn = Render(*Label);
    EXPECT_EQ(Drawn, Reference(*Label, Shown, Drawn.size()));
    EXPECT_EQ(Label->Width(), PlainSize(Shown).width());
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Label->Widget());
    ASSERT_NE(Accessible, nullptr);
    EXPECT_EQ(Accessible->text(QAccessible::Name), Shown);
}

TEST_F(LabelTest, FixedSizeLabelKeepsItsBounds) {
    Label->SetAutoSize(false);
    Label->SetBounds(1, 5, 184, 13);
    Label->SetCaption("Merkez Bankas\xFD  Kurlar\xFD");
    EXPECT_EQ(Label->Widget()->geometry(), QRect(1, 5, 184, 13));
}

}  // namespace
