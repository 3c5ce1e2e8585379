/*
 * Runs a stack-built information box in a nested event loop until dismissed.
 */
#include "components/MessageBox.h"

#include "components/internal/ReportBox.h"

void ShowMessageBox(std::string_view Caption, std::string_view Text) {
    ReportBox Box(QMessageBox::Information, QStringLiteral("MessageBox"), Caption, Text);
    Box.exec();
}
