#pragma once

#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "components/Component.h"
#include "core/Exception.h"

class TForm;

// The application object: one per process (the global Application). It sets up Qt, owns
// the forms created through it, runs the event loop, and is the one place where errors
// raised inside event handlers are caught and reported.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Sets up the application: Qt's application object on the display (unless one exists
    // already), Qt's translations for the desktop's language. Qt runs on the platform
    // ChoosePlatform picks (through X11 wherever an X display is there, also next to a
    // Wayland compositor). Without a display, or without a platform that can open it, the
    // process prints one line saying so and exits with NoDisplayExitCode.
    // WhileConnecting (when given) runs once the display is known to be there and before Qt
    // connects to it, so that work of the program's own overlaps Qt's start; where Qt's
    // application object exists already, it runs at the end.
    void Initialize(void (*WhileConnecting)() = nullptr);

    // Creates a form owned by the application. Reference points at the form before its
    // constructor runs and is cleared again if the constructor throws (the error then
    // goes on to the caller). The first form created becomes the main form. Once built,
    // the form's creation event runs through Dispatch.
    template <class TFormClass>
    void CreateForm(TFormClass*& Reference);

    // Shows the main form and runs the event loop until the main form is closed; then
    // frees every form (Finish). Returns at once when there is no main form.
    void Run();

    // Frees every form and, when Initialize made it, Qt's application object, so that
    // nothing of Qt's outlives the entry point. Run ends with it; the entry point calls it
    // too, for a failure that kept Run from running.
    void Finish();

    // The error report: the message, with a full stop when it does not end in one,
    // in a modal box with the title as caption, the stop icon and one OK button.
    // Returns when the user has dismissed it.
    void ShowException(const Exception& Error);

    // Runs an event handler. Any error that leaves it is reported with ShowException
    // (an error of another kind as an Exception with its what(), or with an empty
    // message if it has none), and the program carries on. Nothing leaves this call.
    void Dispatch(const TNotifyEvent& Handler, TObject* Sender) noexcept;

    // Caption of every error report; by default the executable's file name by
    // TitleFromExecutablePath. Windows-1254 like every caption.
    const std::string& Title() const;
    void SetTitle(std::string Title);

    TForm* MainForm() const { return Main; }

    // Whether an error report is open right now. Timers skip their ticks meanwhile, so
    // reports cannot stack up behind the one waiting for the user.
    bool ReportOpen() const;

    // When the last error report was dismissed (the clock's earliest time if none was). A
    // timer's tick that fell due before then raises nothing: after a report the rhythm's
    // next mark comes first.
    std::chrono::steady_clock::time_point LastReportClosed() const;

    // Whether the run is ending: the main form was closed while the loop ran, and the loop
    // returns once the event being handled is done. Timers raise no more ticks.
    bool Terminated() const;

    // Whether a form's design is being built right now (CreateForm running the form's
    // constructor). A setting that fails then is reported as a failure to read it.
    bool BuildingDesign() const { return DesignsBuilding > 0; }

    // Ends the run as the desktop session's end does (SIGTERM, SIGHUP, SIGINT): open boxes
    // outside the loop are closed, the main form is closed as its close box closes it,
    // which ends the loop, and a main form not yet shown never shows.
    void EndSession();

    static constexpr int NoDisplayExitCode = 1;
    // The display went away while Kur ran: not a request to end that Kur could answer, but
    // the same failure as a display that cannot be opened.
    static constexpr int DisplayLostExitCode = 1;

private:
    void FormCreated(TForm* Form);
    void FormClosed(TForm* Form);
    void FormDestroyed(TForm* Form);

    struct Private;
    std::unique_ptr<Private> Data;
    TForm* Main = nullptr;
    int DesignsBuilding = 0;
    bool Running = false;
    bool SessionEnded = false;
};

// The process's application object. It lives until the process exits.
extern TApplication* const Application;

template <class TFormClass>
void TApplication::CreateForm(TFormClass*& Reference) {
    static_assert(alignof(TFormClass) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // Raw storage first, so Reference can point at the form while it is being built.
    void* Storage = ::operator new(sizeof(TFormClass));
    Reference = static_cast<TFormClass*>(Storage);
    ++DesignsBuilding;
    try {
        new (Storage) TFormClass(this);
    } catch (...) {
        --DesignsBuilding;
        Reference = nullptr;
        ::operator delete(Storage);
        throw;
    }
    --DesignsBuilding;
    FormCreated(Reference);
}
