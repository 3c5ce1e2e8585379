// TForm: fitting a design to the screen's resolution.

#include <QGuiApplication>
#include <QScreen>

#include "components/Form.h"
#include "components/internal/Fonts.h"
#include "core/MulDiv.h"

namespace {

// Used when Qt has no screen to ask: the resolution a design is made at on a standard
// desktop.
constexpr int StandardPixelsPerInch = 96;

}  // namespace

int TForm::ScreenPixelsPerInch() {
    const QScreen* Screen = QGuiApplication::primaryScreen();
    return Screen != nullptr ? qRound(Screen->logicalDotsPerInchY()) : StandardPixelsPerInch;
}

int TForm::TextHeight() const {
    return ::TextHeight(Font());
}

void TForm::ScaleToScreen(int DesignPixelsPerInch, int DesignTextHeight) {
    const int PixelsPerInch = ScreenPixelsPerInch();
    if (PixelsPerInch == DesignPixelsPerInch) {
        return;
    }
    TFont WindowFont = Font();
    WindowFont.Height = MulDiv(WindowFont.Height, PixelsPerInch, DesignPixelsPerInch);
    SetFont(WindowFont);
    const int NewTextHeight = TextHeight();
    if (NewTextHeight != DesignTextHeight) {
        ChangeScale(NewTextHeight, DesignTextHeight);
    }
}

void TForm::ChangeScale(int Multiplier, int Divisor) {
    for (int Index = 0; Index < ControlCount(); ++Index) {
        Controls(Index)->ChangeScale(Multiplier, Divisor);
    }
    SetClientWidth(MulDiv(ClientWidth(), Multiplier, Divisor));
    SetClientHeight(MulDiv(ClientHeight(), Multiplier, Divisor));
}
