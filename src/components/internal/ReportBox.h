#pragma once

// Inside the component layer only: the message boxes the layer shows (the error report and
// the program's own boxes).

#include <QMessageBox>

#include <string_view>

// A message box with an OK button, modal to the whole application, showing its caption and
// text (Windows-1254 bytes) as plain text, never as markup: messages come from servers too.
// A NUL byte is shown as U+25A1 (white square), as in every caption (ShownText). An empty
// caption is shown empty, not replaced by the application's name. Qt's own texts
// (the OK button) are in the desktop's language, loaded when the first box opens rather than at
// start-up, and kept for the application object's life.
//
// It never grows past the available area of its screen: where its text would make it
// taller, the text wraps as before and scrolls in what room is left, and the buttons stay
// in view.
class ReportBox : public QMessageBox {
public:
    // Name: the box's object name.
    ReportBox(Icon BoxIcon, const QString& Name, std::string_view Caption, std::string_view Text);

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FitToScreen();

    // The text has moved into a scroll area and the box has its fixed size.
    bool Fitted = false;
};
