/*
 * Converts between the layer's Windows-1254 byte strings and Qt text, by way of UTF-8 in both
 * directions, and prepares captions for display.
 */
#include "components/internal/Text.h"

#include <QFile>

#include "core/Windows1254.h"

QString FromWindows1254(std::string_view Bytes) {
    const std::string Utf8 = Windows1254ToUtf8(Bytes);
    return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
}

QString ShownText(std::string_view Bytes) {
    QString Text = FromWindows1254(Bytes);
    Text.replace(QChar(u'\0'), QChar(0x25A1));
    return Text;
}

std::string FileNameToWindows1254(std::string_view Bytes) {
    const QString Name =
        QFile::decodeName(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
    return Utf8ToWindows1254(Name.toStdString());
}

QString WithoutMnemonics(const QString& Text) {
    QString Shown;
    Shown.reserve(Text.size());
    for (qsizetype Index = 0; Index < Text.size(); ++Index) {
        if (Text[Index] == u'&') {
            // Skipping the '&' and copying whatever follows covers both cases: "&Open" gives
            // "Open" and "A&&B" gives "A&B". A lone '&' at the end is dropped.
            ++Index;
            if (Index == Text.size()) {
                break;
            }
        }
        Shown += Text[Index];
    }
    return Shown;
}
