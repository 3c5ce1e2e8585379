// The application object: creating forms, the run, the session's end and the dispatch
// point, which reports an error and carries on.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Label.h"
#include "components/Timer.h"
#include "components/internal/Widgets.h"
#include "core/Exception.h"
#include "support/FormFixture.h"
#include "support/ReportWatcher.h"

namespace {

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

// Where Qt's application object is there already (as here, made by the test's main), the
// work given to run while Qt connects runs once, at the end of the set-up.
int RunsGiven = 0;
void CountRun() {
    ++RunsGiven;
}

TEST(Initialize, WorkGivenRunsOnceWhereQtsObjectIsThereAlready) {
    Application->Initialize(&CountRun);
    EXPECT_EQ(RunsGiven, 1);
    Application->Initialize();
    EXPECT_EQ(RunsGiven, 1);
}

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
    QPointer<QWidget> Window = WidgetOf(*Form);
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
    QPointer<QWidget> Window = WidgetOf(*Form);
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

}  // namespace
