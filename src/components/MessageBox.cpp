#include "components/MessageBox.h"

#include "components/internal/ReportBox.h"

void ShowMessageBox(std::string_view Caption, std::string_view Text) {
    ReportBox Box(QMessageBox::Information, ReportBoxText(Caption), ReportBoxText(Text));
    Box.setObjectName(QStringLiteral("MessageBox"));
    Box.setTextFormat(Qt::PlainText);
    Box.setWindowModality(Qt::ApplicationModal);
    Box.exec();
}
