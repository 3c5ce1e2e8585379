#include "Program.h"
#include "Unit1.h"

TForm1* Form1 = nullptr;

int main() {
    // The first refresh's fetch runs while the window is built (once the display is open,
    // so that a start without one sends nothing).
    return RunProgram(Form1, &TForm1::BeginFirstRefresh);
}
