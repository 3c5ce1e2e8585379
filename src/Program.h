#pragma once

#include "components/Application.h"
#include "core/Exception.h"
#include "core/StartupTrace.h"

// The body of the entry point: set up the application, with BeforeForm (work the form will
// take up once made) run while Qt connects to the display, create the main form into MainForm, run
// until it is closed. Whatever escapes is reported here (errors inside events never do: the
// dispatch point reports them). The exit code is always 0.
template <class TMainForm>
int RunProgram(TMainForm*& MainForm, void (*BeforeForm)() = nullptr) {
    KUR_STARTUP_MARK("main");
    try {
        Application->Initialize(BeforeForm);
        Application->CreateForm(MainForm);
        Application->Run();
    } catch (const Exception& Error) {
        Application->ShowException(Error);
    } catch (...) {
        // An error of another kind is reported as one of ours with no message.
        try {
            throw Exception("");
        } catch (const Exception& Error) {
            Application->ShowException(Error);
        }
    }
    // After a failure the report needed Qt; now it may go.
    Application->Finish();
    return 0;
}
