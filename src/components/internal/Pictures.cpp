#include "components/internal/Pictures.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/MulDiv.h"

namespace {

// The sizes the icon is also stored at, besides MAINICON's own 32 x 32: those a Linux
// desktop asks for in task bars, window lists and switchers.
constexpr int OtherIconSizes[] = {16, 22, 24, 48, 64, 128, 256};

// Where the ready-drawn scaled pictures lie: one folder per scale, named "m-d" for m / d.
const QString ScaledFolder = QStringLiteral(":/kur/scaled");

// Pictures drawn pixel by pixel: scaled only by repeating pixels, never by blending them.
constexpr std::string_view PixelArt[] = {"up", "down", "flat"};

struct StoredScale {
    int Multiplier;
    int Divisor;
    QString Folder;
};

QString FileName(std::string_view Name) {
    return QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())) +
           QStringLiteral(".png");
}

// Sign of a / b - c / d, for positive divisors.
int Compare(int A, int B, int C, int D) {
    const std::int64_t Left = static_cast<std::int64_t>(A) * D;
    const std::int64_t Right = static_cast<std::int64_t>(C) * B;
    return Left < Right ? -1 : (Left > Right ? 1 : 0);
}

std::optional<StoredScale> ParseScale(const QString& Folder) {
    const QStringList Parts = Folder.split(QLatin1Char('-'));
    bool MultiplierOk = false;
    bool DivisorOk = false;
    if (Parts.size() != 2) {
        return std::nullopt;
    }
    const int Multiplier = Parts[0].toInt(&MultiplierOk);
    const int Divisor = Parts[1].toInt(&DivisorOk);
    if (!MultiplierOk || !DivisorOk || Multiplier <= 0 || Divisor <= 0) {
        return std::nullopt;
    }
    return StoredScale{Multiplier, Divisor, Folder};
}

// The stored scale the picture at Multiplier / Divisor is made from: that scale itself, else
// the smallest larger one, else the largest. None when nothing is stored.
std::optional<StoredScale> SourceScale(int Multiplier, int Divisor) {
    std::optional<StoredScale> Larger;
    std::optional<StoredScale> Largest;
    for (const QString& Entry : QDir(ScaledFolder).entryList(QDir::Dirs)) {
        const std::optional<StoredScale> Stored = ParseScale(Entry);
        if (!Stored) {
            continue;
        }
        if (Compare(Stored->Multiplier, Stored->Divisor, Multiplier, Divisor) >= 0 &&
            (!Larger || Compare(Stored->Multiplier, Stored->Divisor, Larger->Multiplier,
                                Larger->Divisor) < 0)) {
            Larger = Stored;
        }
        if (!Largest || Compare(Stored->Multiplier, Stored->Divisor, Largest->Multiplier,
                                Largest->Divisor) > 0) {
            Largest = Stored;
        }
    }
    return Larger ? Larger : Largest;
}

}  // namespace

QImage StoredPicture(std::string_view Name) {
    return QImage(QStringLiteral(":/kur/") + FileName(Name));
}

QImage StoredPicture(std::string_view Name, int Multiplier, int Divisor) {
    const QImage Design = StoredPicture(Name);
    if (Design.isNull() || Multiplier == Divisor) {
        return Design;
    }
    const QSize Size(MulDiv(Design.width(), Multiplier, Divisor),
                     MulDiv(Design.height(), Multiplier, Divisor));
    const std::optional<StoredScale> Source = SourceScale(Multiplier, Divisor);
    if (Source && Compare(Source->Multiplier, Source->Divisor, Multiplier, Divisor) == 0) {
        const QImage Drawn(ScaledFolder + QLatin1Char('/') + Source->Folder + QLatin1Char('/') +
                           FileName(Name));
        if (Drawn.size() == Size) {
            return Drawn;
        }
    }
    if (std::find(std::begin(PixelArt), std::end(PixelArt), Name) != std::end(PixelArt)) {
        // Nearest pixel: solid colours, the shapes' proportions to a pixel.
        return Design.scaled(Size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    const QImage From = Source ? QImage(ScaledFolder + QLatin1Char('/') + Source->Folder +
                                        QLatin1Char('/') + FileName(Name))
                               : QImage();
    return (From.isNull() ? Design : From)
        .scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QIcon ApplicationIcon() {
    QIcon Icon;
    Icon.addFile(QStringLiteral(":/kur/mainicon.png"));
    for (const int Size : OtherIconSizes) {
        Icon.addFile(QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size));
    }
    return Icon;
}
