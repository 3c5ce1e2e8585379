#pragma once

// Inside the component layer only: the message boxes the layer shows (the error report and
// the program's own boxes).

#include <QMessageBox>

#include <string_view>

// A caption's or a report's bytes (Windows-1254) as the box shows them. A NUL byte, which
// Qt would draw as an empty box but which ends a text that reaches assistive technology,
// is shown as U+25A1 (white square), so what is drawn and what is read are the same.
QString ReportBoxText(std::string_view Bytes);

// A message box that never grows past the available area of its screen: where its text
// would make it taller, the text wraps as before and scrolls in what room is left, and the
// buttons stay in view.
class ReportBox : public QMessageBox {
public:
    ReportBox(Icon BoxIcon, const QString& Title, const QString& Text);

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void FitToScreen();

    bool Fitted = false;
};
