#include "components/Application.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "components/Form.h"
#include "components/internal/DeferredIcons.h"
#include "components/internal/Fonts.h"
#include "components/internal/Pictures.h"
#include "components/internal/Platform.h"
#include "components/internal/ReportBox.h"
#include "components/internal/SessionSignals.h"
#include "components/internal/Text.h"
#include "core/ErrorReport.h"
#include "core/StartupTrace.h"
#include "core/Windows1254.h"

namespace {

std::string ExecutablePath() {
    std::error_code Error;
    const std::filesystem::path Path = std::filesystem::read_symlink("/proc/self/exe", Error);
    return Error ? std::string() : Path.string();
}

// What Qt says while its application object connects to the display is held back: if
// the connection fails, Qt's own words (a warning, then a fatal error that aborts) give
// way to one plain line and an ordinary exit status.
struct HeldMessage {
    QtMsgType Type;
    std::string Category;
    QString Text;
};

struct DisplayStartup {
    QtMessageHandler Previous = nullptr;
    std::vector<HeldMessage> Held;
    std::string Title;
    // The platform the user asked for, and Kur's own choice (ChoosePlatform).
    std::optional<std::string> Requested;
    std::string Chosen;
} Startup;

[[noreturn]] void EndWithoutDisplay(const std::string& Missing) {
    std::fprintf(stderr, "%s: cannot open the display; %s.\n", Startup.Title.c_str(),
                 Missing.c_str());
    std::fflush(stderr);
    // Qt cannot carry on from a fatal error; nothing of ours needs tearing down.
    ::_exit(TApplication::NoDisplayExitCode);
}

void ReplayHeldMessages() {
    for (const HeldMessage& Message : Startup.Held) {
        const QMessageLogContext Context(nullptr, 0, nullptr, Message.Category.c_str());
        Startup.Previous(Message.Type, Context, Message.Text);
    }
    Startup.Held.clear();
}

void StartupMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Type != QtFatalMsg) {
        Startup.Held.push_back(
            {Type, Context.category != nullptr ? Context.category : "default", Text});
        return;
    }
    std::vector<std::string> Said;
    for (const HeldMessage& Message : Startup.Held) {
        Said.push_back(Message.Text.toStdString());
    }
    Said.push_back(Text.toStdString());
    if (const std::string Missing = DisplayFailure(Startup.Requested, Startup.Chosen, Said);
        !Missing.empty()) {
        EndWithoutDisplay(Missing);
    }
    ReplayHeldMessages();
    Startup.Previous(Type, Context, Text);
}

// Once Qt's application object is up: losing the display (the X server ended or dropped
// the connection) makes Qt end the process from its event loop. Kur says so in one line
// and ends at once with DisplayLostExitCode; nothing of its own needs tearing down, and
// the icon went with the display.
QtMessageHandler RunningPrevious = nullptr;

void RunningMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Text.startsWith(QLatin1String("The X11 connection broke"))) {
        std::fprintf(stderr, "%s: lost the connection to the display; Kur ends.\n",
                     Startup.Title.c_str());
        std::fflush(stderr);
        ::_exit(TApplication::DisplayLostExitCode);
    }
    RunningPrevious(Type, Context, Text);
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
    // The title as the terminal shows it (UTF-8), for the lines written to stderr.
    std::string TerminalTitle;
    // The session's end by signal, while Initialize's application object lives.
    std::unique_ptr<SessionSignals> Signals;
};

// Never destroyed: Qt's object must not be torn down by static destructors after main.
TApplication* const Application = new TApplication;

TApplication::TApplication()
    : TComponent(nullptr),
      Data(std::make_unique<Private>()),
      ApplicationTitle(TitleFromExecutablePath(FileNameToWindows1254(ExecutablePath()))) {
    Data->TerminalTitle = Windows1254ToUtf8(ApplicationTitle);
}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    if (QApplication::instance() == nullptr) {
        // Forms fit their designs to the screen's resolution themselves
        // (TForm::ScaleToScreen); Qt's own scaling would do it a second time.
        if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) {
            qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        }
        Data->ProgramPath = ExecutablePath();
        Data->Arguments[0] = Data->ProgramPath.data();
        Startup.Title = Data->TerminalTitle;
        const PlatformEnvironment Environment = CurrentPlatformEnvironment();
        const PlatformChoice Platform = ChoosePlatform(Environment);
        if (!Platform.Missing.empty()) {
            EndWithoutDisplay(Platform.Missing);
        }
        if (!Platform.Platform.empty()) {
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(Platform.Platform));
        }
        Startup.Requested = Environment.Requested;
        Startup.Chosen = Platform.Platform;
        Startup.Previous = qInstallMessageHandler(StartupMessageHandler);
        Data->OwnApplication = std::make_unique<QApplication>(Data->ArgumentCount, Data->Arguments);
        qInstallMessageHandler(Startup.Previous);
        ReplayHeldMessages();
        RunningPrevious = Startup.Previous;
        qInstallMessageHandler(RunningMessageHandler);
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
    RegisterFonts();
    // MAINICON: the task bar's button and every window of the program show it.
    QApplication::setWindowIcon(ApplicationIcon());
    KUR_STARTUP_MARK("application icon");
}

void TApplication::Run() {
    if (Data->Signals && Data->Signals->TakePending()) {
        // The session ended while the main form was being built: it is never shown.
        SessionEnded = true;
    }
    if (Main != nullptr && !SessionEnded) {
        Main->Show();
        KUR_STARTUP_MARK("show");
        Running = true;
        Ending = false;
        QApplication::exec();
        Running = false;
        Ending = false;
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
    const std::string Text = ReportText(Error.Message());
    if (QApplication::instance() == nullptr) {
        // Before the application is set up there is no screen to report on.
        std::fprintf(stderr, "%s: %s\n", Data->TerminalTitle.c_str(),
                     Windows1254ToUtf8(Text).c_str());
        return;
    }
    if (QWidget* Grabber = QWidget::mouseGrabber()) {
        Grabber->releaseMouse();
    }
    ReportBox Box(QMessageBox::Critical, QStringLiteral("ErrorReport"), ApplicationTitle, Text);
    struct OpenReport {
        TApplication& Owner;
        explicit OpenReport(TApplication& Owner) : Owner(Owner) { ++Owner.OpenReports; }
        ~OpenReport() {
            --Owner.OpenReports;
            Owner.ReportClosed = std::chrono::steady_clock::now();
        }
    } Open(*this);
    Box.exec();
}

void TApplication::Dispatch(const TNotifyEvent& Handler, TObject* Sender) noexcept {
    if (!Handler) {
        return;
    }
    try {
        Handler(Sender);
    } catch (...) {
        ReportCurrentException();
    }
}

void TApplication::SetTitle(std::string Title) {
    ApplicationTitle = std::move(Title);
    Data->TerminalTitle = Windows1254ToUtf8(ApplicationTitle);
}

void TApplication::FormCreated(TForm* Form) {
    if (Main == nullptr) {
        Main = Form;
    }
    Dispatch(Form->OnCreate, Form);
}

void TApplication::FormClosed(TForm* Form) {
    // Outside the loop there is nothing to end; telling Qt to quit then would make the
    // next modal box return at once.
    if (Form == Main && Running) {
        Ending = true;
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

void TApplication::ReportCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const Exception& Error) {
            ShowException(Error);
        } catch (const std::exception& Error) {
            ShowException(Exception(Error.what()));
        } catch (...) {
            ShowException(Exception(""));
        }
    } catch (...) {
        // The report itself failed (out of memory); the event still must not reach Qt.
        std::fprintf(stderr, "%s: an error could not be reported\n", Data->TerminalTitle.c_str());
    }
}
