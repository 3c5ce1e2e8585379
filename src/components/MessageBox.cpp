#include "components/MessageBox.h"

#include <QMessageBox>

#include "components/internal/Text.h"

void ShowMessageBox(std::string_view Caption, std::string_view Text) {
    QMessageBox Box(QMessageBox::Information, FromWindows1254(Caption), FromWindows1254(Text),
                    QMessageBox::Ok);
    Box.setObjectName(QStringLiteral("MessageBox"));
    Box.setTextFormat(Qt::PlainText);
    Box.setWindowModality(Qt::ApplicationModal);
    Box.exec();
}
