#include "components/Application.h"

#include <unistd.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "components/Form.h"
#include "components/internal/Fonts.h"
#include "components/internal/Pictures.h"
#include "components/internal/ReportBox.h"
#include "components/internal/Text.h"
#include "core/ErrorReport.h"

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
} Startup;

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
    for (const HeldMessage& Message : Startup.Held) {
        if (Message.Text.contains(QLatin1String("could not connect to display"))) {
            std::fprintf(stderr,
                         "%s: cannot open the display; Kur needs a graphical desktop "
                         "(set DISPLAY).\n",
                         Startup.Title.c_str());
            std::fflush(stderr);
            // Qt cannot carry on from a fatal error; nothing of ours needs tearing down.
            ::_exit(TApplication::NoDisplayExitCode);
        }
    }
    ReplayHeldMessages();
    Startup.Previous(Type, Context, Text);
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
    std::unique_ptr<QTranslator> Translator;
};

// Never destroyed: Qt's object must not be torn down by static destructors after main.
TApplication* const Application = new TApplication;

TApplication::TApplication()
    : TComponent(nullptr),
      Data(std::make_unique<Private>()),
      ApplicationTitle(TitleFromExecutablePath(ExecutablePath())) {}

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
        Startup.Title = ApplicationTitle;
        Startup.Previous = qInstallMessageHandler(StartupMessageHandler);
        Data->OwnApplication = std::make_unique<QApplication>(Data->ArgumentCount, Data->Arguments);
        qInstallMessageHandler(Startup.Previous);
        ReplayHeldMessages();
    }
    // The main form's close ends the run, not the last window closing: an error report
    // closed before the main form shows must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    RegisterFonts();
    // MAINICON: the task bar's button and every window of the program show it.
    QApplication::setWindowIcon(ApplicationIcon());
    if (!Data->Translator) {
        // Qt's own texts (the report's OK button) in the desktop's language.
        Data->Translator = std::make_unique<QTranslator>();
        if (Data->Translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(Data->Translator.get());
        }
    }
}

void TApplication::Run() {
    if (Main != nullptr) {
        Main->Show();
        Running = true;
        QApplication::exec();
        Running = false;
    }
    Finish();
}

void TApplication::Finish() {
    DestroyComponents();
    if (Data->OwnApplication) {
        Data->Translator.reset();
        Data->OwnApplication.reset();
    }
}

void TApplication::ShowException(const Exception& Error) {
    const std::string Text = ReportText(Error.Message());
    if (QApplication::instance() == nullptr) {
        // Before the application is set up there is no screen to report on.
        std::fprintf(stderr, "%s: %s\n", ApplicationTitle.c_str(), Text.c_str());
        return;
    }
    if (QWidget* Grabber = QWidget::mouseGrabber()) {
        Grabber->releaseMouse();
    }
    ReportBox Box(QMessageBox::Critical, ReportBoxText(ApplicationTitle), ReportBoxText(Text));
    Box.setObjectName(QStringLiteral("ErrorReport"));
    // Messages come from servers too; none is markup.
    Box.setTextFormat(Qt::PlainText);
    Box.setWindowModality(Qt::ApplicationModal);
    struct OpenReport {
        int& Count;
        explicit OpenReport(int& Count) : Count(Count) { ++Count; }
        ~OpenReport() { --Count; }
    } Open(OpenReports);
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
        QApplication::exit(0);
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
        std::fprintf(stderr, "%s: an error could not be reported\n", ApplicationTitle.c_str());
    }
}
