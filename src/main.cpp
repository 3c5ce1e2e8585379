#include "Program.h"
#include "Unit1.h"

TForm1* Form1 = nullptr;

int main() {
    // The first refresh's fetch runs while Qt connects to the display and the window is
    // built (once a display is known to be there, so that a start without one sends
    // nothing).
    return RunProgram(Form1, &TForm1::BeginFirstRefresh);
}
