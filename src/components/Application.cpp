#include "components/Application.h"

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "components/Form.h"
#include "components/internal/DeferredIcons.h"
#include "components/internal/Dispatch.h"
#include "components/internal/Fonts.h"
#include "components/internal/HeapTrim.h"
#include "components/internal/Pictures.h"
#include "components/internal/Platform.h"
#include "components/internal/QtMessages.h"
#include "components/internal/SessionSignals.h"
#include "components/internal/StartupWork.h"
#include "components/internal/Text.h"
#include "components/internal/Widgets.h"
#include "core/ErrorReport.h"
#include "core/StartupTrace.h"

namespace {

// The window's icon goes to the X server at every size it has as the window shows: the sizes
// up to 48 px, which frames and task bars draw. A desktop that shows a larger one (a window
// switcher) takes it from the installed icon theme, matching the window to its desktop
// entry, or scales the 48 px one up.
constexpr int WindowIconLargest = 48;

std::string ExecutablePath() {
    std::error_code Error;
    const std::filesystem::path Path = std::filesystem::read_symlink("/proc/self/exe", Error);
    return Error ? std::string() : Path.string();
}

}  // namespace

struct TApplication::Private {
    // Qt keeps references to the argument count and vector for the application's life.
    // The program takes no command line, so Qt only sees the executable's path.
    int ArgumentCount = 1;
    std::string ProgramPath;
    char* Arguments[2] = {nullptr, nullptr};
    // Set when Initialize made Qt's application object (tests bring their own).
    std::unique_ptr<QApplication> OwnApplication;
    bool StyleSet = false;
    // The session's end by signal, while Initialize's application object lives.
    std::unique_ptr<SessionSignals> Signals;
};

// Never destroyed: Qt's object must not be torn down by static destructors after main.
TApplication* const Application = new TApplication;

TApplication::TApplication() : TComponent(nullptr), Data(std::make_unique<Private>()) {
    SetReportTitle(TitleFromExecutablePath(FileNameToWindows1254(ExecutablePath())));
}

TApplication::~TApplication() = default;

void TApplication::Initialize(void (*WhileConnecting)()) {
    bool Ran = false;
    if (QApplication::instance() == nullptr) {
        // Forms fit their designs to the screen's resolution themselves
        // (TForm::ScaleToScreen); Qt's own scaling would do it a second time.
        if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) {
            qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        }
        Data->ProgramPath = ExecutablePath();
        Data->Arguments[0] = Data->ProgramPath.data();
        const std::string& Title = ReportTerminalTitle();
        const PlatformEnvironment Environment = CurrentPlatformEnvironment();
        const PlatformChoice Platform = ChoosePlatform(Environment);
        if (!Platform.Missing.empty()) {
            EndWithoutDisplay(Title, Platform.Missing, NoDisplayExitCode);
        }
        if (!Platform.Platform.empty()) {
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(Platform.Platform));
        }
        // What needs no application object runs beside Qt's connecting to the display.
        BeginStartupWork();
        if (WhileConnecting != nullptr) {
            WhileConnecting();
            Ran = true;
            KUR_STARTUP_MARK("before the form");
        }
        ConnectReadingQtMessages(
            Title, Environment.Requested, Platform.Platform, NoDisplayExitCode, [this] {
                Data->OwnApplication =
                    std::make_unique<QApplication>(Data->ArgumentCount, Data->Arguments);
            });
        EndOnDisplayLoss(Title, DisplayLostExitCode);
        // Only for the program's own application object: tests keep the signals' defaults.
        Data->Signals = std::make_unique<SessionSignals>([this] { EndSession(); });
        KUR_STARTUP_MARK("qt application and platform plugin");
    }
    // The main form's close ends the run, not the last window closing: an error report
    // closed before the main form shows must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!Data->StyleSet) {
        QApplication::setStyle(NewDeferredIconStyle());
        Data->StyleSet = true;
    }
    FinishStartupWork();
    RegisterFonts();
    // MAINICON: the task bar's button and every window of the program show it.
    QApplication::setWindowIcon(ApplicationIcon(WindowIconLargest));
    KUR_STARTUP_MARK("application icon");
    if (WhileConnecting != nullptr && !Ran) {
        WhileConnecting();
        KUR_STARTUP_MARK("before the form");
    }
}

void TApplication::Run() {
    if (Data->Signals && Data->Signals->TakePending()) {
        // The session ended while the main form was being built: it is never shown.
        SessionEnded = true;
    }
    if (Main != nullptr && !SessionEnded) {
        Main->Show();
        KUR_STARTUP_MARK("show");
        // What start-up freed goes back to the system once the window is on the screen.
        TrimHeapAfterFirstPaint(WidgetOf(*Main));
        Running = true;
        SetRunEnding(false);
        QApplication::exec();
        Running = false;
        SetRunEnding(false);
    }
    SessionEnded = false;
    Finish();
}

void TApplication::Finish() {
    DestroyComponents();
    if (Data->OwnApplication) {
        Data->Signals.reset();
        Data->OwnApplication.reset();
    }
}

void TApplication::ShowException(const Exception& Error) {
    ShowReport(Error);
}

void TApplication::Dispatch(const TNotifyEvent& Handler, TObject* Sender) noexcept {
    DispatchEvent(Handler, Sender);
}

const std::string& TApplication::Title() const {
    return ReportTitle();
}

bool TApplication::ReportOpen() const {
    return ::ReportOpen();
}

std::chrono::steady_clock::time_point TApplication::LastReportClosed() const {
    return ::LastReportClosed();
}

bool TApplication::Terminated() const {
    return RunEnding();
}

void TApplication::SetTitle(std::string Title) {
    SetReportTitle(std::move(Title));
}

void TApplication::FormCreated(TForm* Form) {
    if (Main == nullptr) {
        Main = Form;
    }
    // The application's hold on its main form: the main form's close ends the run.
    Form->SetOwnerWatch([this, Form] { FormClosed(Form); }, [this, Form] { FormDestroyed(Form); });
    Dispatch(Form->OnCreate, Form);
}

void TApplication::FormClosed(TForm* Form) {
    // Outside the loop there is nothing to end; telling Qt to quit then would make the
    // next modal box return at once.
    if (Form == Main && Running) {
        SetRunEnding(true);
        QApplication::exit(0);
    }
}

void TApplication::EndSession() {
    SessionEnded = true;
    if (!Running) {
        // Before the loop runs (a report of the first refresh, or of a failed start), the
        // open boxes are closed, as their OK would: nothing else would end them.
        for (QWidget* Modal = QApplication::activeModalWidget(); Modal != nullptr;) {
            Modal->close();
            QWidget* Next = QApplication::activeModalWidget();
            Modal = Next != Modal ? Next : nullptr;
        }
    }
    // The main form closes as its close box closes it: in the loop, that ends the loop,
    // with every box still open in it, and the icon goes with the loop.
    if (Main != nullptr) {
        Main->Close();
    }
}

void TApplication::FormDestroyed(TForm* Form) {
    if (Form == Main) {
        Main = nullptr;
    }
}
