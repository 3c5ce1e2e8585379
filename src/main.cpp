/*
 * Passes Form1, initially null, to RunProgram, whose result becomes the exit status.
 */
#include "Program.h"
#include "Unit1.h"

TForm1* Form1 = nullptr;

int main() {
    return RunProgram(Form1);
}
