// The heap's free pages given back to the system: after the main window's first paint, and
// after each timer tick once the repaints it brought about are done; never before the
// window is on the screen. What a trim saves is measured in the benchmarks.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Label.h"
#include "components/Timer.h"
#include "components/internal/HeapTrim.h"
#include "components/internal/Widgets.h"
#include "support/ReportWatcher.h"

namespace {

// Bound on a run that never trims: the run ends then, and the test fails.
constexpr std::chrono::seconds RunBound{20};

// Counts the paint events of a window and of the widgets in it.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* Window) : Window(Window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int Paints = 0;
    int LabelPaints = 0;
    QWidget* Label = nullptr;

protected:
    bool eventFilter(QObject* Object, QEvent* Event) override {
        if (Event->type() == QEvent::Paint && Object->isWidgetType() &&
            static_cast<QWidget*>(Object)->window() == Window) {
            ++Paints;
            LabelPaints += Object == Label ? 1 : 0;
        }
        return false;
    }

private:
    QPointer<QWidget> Window;
};

class MainForm : public TForm {
public:
    explicit MainForm(TComponent* Owner) : TForm(Owner) {
        SetClientWidth(201);
        SetClientHeight(218);
        Label1 = new TLabel(this);
        Label1->SetParent(this);
        Label1->SetLeft(84);
        Label1->SetTop(39);
        Label1->SetCaption("0");
    }
    TLabel* Label1 = nullptr;
};

// What the window looked like at each trim.
struct Trim {
    bool Exposed = false;
    int Paints = 0;
    int LabelPaints = 0;
    int Ticks = 0;
};

class HeapTrimTest : public testing::Test {
protected:
    void TearDown() override {
        SetHeapTrimmer(nullptr);
        delete Form;
    }

    // Runs the application with Form as its main form until Done holds at a trim (or the
    // bound passes), recording every trim.
    void RunUntil(const std::function<bool()>& Done) {
        QWidget* Window = WidgetOf(*Form);
        PaintCounter Counter(Window);
        Counter.Label = WidgetOf(*Form->Label1);
        Counted = &Counter;
        SetHeapTrimmer([&] {
            Trims.push_back(
                {Window->windowHandle() != nullptr && Window->windowHandle()->isExposed(),
                 Counter.Paints, Counter.LabelPaints, Ticks});
            if (Done()) {
                Form->Close();
            }
        });
        QTimer Bound;
        Bound.setSingleShot(true);
        QObject::connect(&Bound, &QTimer::timeout, [this] { Form->Close(); });
        Bound.start(RunBound);
        Application->Run();
        Form = nullptr;  // freed by the run
        Counted = nullptr;
    }

    MainForm* Form = nullptr;
    PaintCounter* Counted = nullptr;
    std::vector<Trim> Trims;
    int Ticks = 0;
};

TEST_F(HeapTrimTest, MainWindowsFirstPaintIsFollowedByATrimAndNothingBeforeIt) {
    Application->CreateForm(Form);
    ASSERT_NE(Form, nullptr);
    RunUntil([] { return true; });
    ASSERT_EQ(Trims.size(), 1u);
    EXPECT_TRUE(Trims[0].Exposed);
    EXPECT_GE(Trims[0].Paints, 1);
}

// Each tick changes what the window shows; its trim comes once that has been painted.
TEST_F(HeapTrimTest, EachTickIsFollowedByATrimAfterTheRepaintItBroughtAbout) {
    Application->CreateForm(Form);
    ASSERT_NE(Form, nullptr);
    auto* Timer1 = new TTimer(Form);
    int LabelPaintsAtTick = -1;
    Timer1->OnTimer = [&](TObject*) {
        ++Ticks;
        LabelPaintsAtTick = Counted->LabelPaints;
        Form->Label1->SetCaption(std::to_string(Ticks));
    };
    Timer1->SetInterval(50);
    std::vector<bool> PaintedBeforeTrim;
    RunUntil([&] {
        if (Ticks > 0 && Trims.back().Ticks == Ticks) {
            PaintedBeforeTrim.push_back(Trims.back().LabelPaints > LabelPaintsAtTick);
        }
        return PaintedBeforeTrim.size() >= 3;
    });
    ASSERT_EQ(PaintedBeforeTrim.size(), 3u);
    EXPECT_EQ(PaintedBeforeTrim, std::vector<bool>(3, true));
    // One trim for each tick, and the first paint's.
    EXPECT_LE(Trims.size(), static_cast<std::size_t>(Ticks) + 1);
}

// A timer of a window that is not shown trims too: a tick's work is freed whether or not
// anything repaints.
TEST(HeapTrim, TickOfAHiddenFormTrims) {
    TForm Form(nullptr);
    TTimer Timer(&Form);
    int Ticks = 0;
    int Trims = 0;
    SetHeapTrimmer([&] { ++Trims; });
    Timer.OnTimer = [&](TObject*) { ++Ticks; };
    Timer.SetInterval(5);
    EXPECT_TRUE(WaitUntil([&] { return Trims >= 2; }));
    EXPECT_GE(Ticks, Trims);
    SetHeapTrimmer(nullptr);
}

}  // namespace
