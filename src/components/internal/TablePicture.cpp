#include <QColor>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QString>
#include <cmath>

#include "components/internal/Lettering.h"
#include "components/internal/WindowPictures.h"
#include "core/Exception.h"

namespace {

// Tahoma look-alikes from Debian's fonts-wine, loaded by path so that no other font on the
// machine can stand in for them: the words, and the bold currency signs.
const QString WordsFont = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
const QString SignsFont = QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf");
constexpr int WordsPixelSize = 11;
constexpr int SignsPixelSize = 12;

constexpr int PictureWidth = 201;
constexpr int PictureHeight = 79;

const QColor Ground(239, 239, 247);
const QColor LastColumn(255, 255, 255);
const QColor CellFill(255, 255, 247);
const QColor TextGrey(68, 73, 82);
const QColor SignRed(255, 0, 0);
const QColor BandTop(207, 215, 214);
const QColor BandBottom(238, 240, 235);

// Inclusive pixel ranges, as the table is laid out.
struct Span {
    int First;
    int Last;
    int Length() const { return Last - First + 1; }
    // The same pixels at another scale: from the scaled left edge of the first pixel to
    // the scaled right edge of the last one, with the edges rounded where they land in the
    // window when the picture's first pixel lies at Offset there.
    Span At(Scale S, int Offset = 0) const {
        return {S.Of(Offset + First) - S.Of(Offset), S.Of(Offset + Last + 1) - S.Of(Offset) - 1};
    }
};

// The central bank's table lies one pixel down in the window, and its value fields and
// marks are placed at their own scaled coordinates: rows rounded from there meet them exactly.
constexpr int WindowTop = 1;
Span Rows(Span Design, Scale At) {
    return Design.At(At, WindowTop);
}

constexpr Span BandColumns{2, 197};
constexpr Span BandRows{1, 17};
constexpr Span CellColumns[] = {{2, 71}, {74, 131}, {134, 197}};
constexpr Span HeadingRow{20, 35};
constexpr Span DollarRow{38, 55};
constexpr Span EuroRow{58, 75};

// The currency sign starts a little in from the cell's left edge, and the name follows the
// sign after a small gap; both must stay left of x 54, where the trend arrows lie over the cell.
constexpr int SignLeft = 4;
constexpr int SignToWordGap = 3;
constexpr int ArrowsLeft = 54;
constexpr Span LastColumnSpan{PictureWidth - 1, PictureWidth - 1};

QRect CellRect(Span Columns, Span Rows) {
    return QRect(Columns.First, Rows.First, Columns.Length(), Rows.Length());
}

int Blend(int From, int To, double T) {
    return static_cast<int>(std::lround(From + (To - From) * T));
}

// One line of colour per pixel row, from the top colour to the bottom one, so the band
// stays a smooth gradient at every scale.
void FillTitleBand(QPainter& Painter, Scale At) {
    const Span Band = Rows(BandRows, At);
    const Span Columns = BandColumns.At(At);
    const int Steps = Band.Length() - 1;
    for (int Y = Band.First; Y <= Band.Last; ++Y) {
        const double T = static_cast<double>(Y - Band.First) / Steps;
        const QColor Line(Blend(BandTop.red(), BandBottom.red(), T),
                          Blend(BandTop.green(), BandBottom.green(), T),
                          Blend(BandTop.blue(), BandBottom.blue(), T));
        Painter.fillRect(QRect(Columns.First, Y, Columns.Length(), 1), Line);
    }
}

// The baseline that centres a capital letter of Words vertically in Rows.
double CentredBaseline(const Lettering& Words, Span Rows) {
    return Rows.First + std::round((Rows.Length() + Words.CapHeight()) / 2.0);
}

// Moves Outline so that its ink starts at whole pixel InkLeft and its pen sits on Baseline.
QPainterPath Placed(const QPainterPath& Outline, double InkLeft, double Baseline) {
    return Outline.translated(std::round(InkLeft - Outline.boundingRect().left()), Baseline);
}

// Text that does not fit its cell would run into a gutter or under a trend arrow: refuse it
// rather than write a wrong picture.
void RequireInside(const QPainterPath& Placed, const QRect& Room, const QString& Text) {
    if (!QRectF(Room).contains(Placed.boundingRect())) {
        throw Exception("\"" + Text.toStdString() + "\" does not fit its cell");
    }
}

void DrawHeading(QPainter& Painter, const Lettering& Words, const QString& Text, Span Columns,
                 Scale At) {
    const Span Heading = Rows(HeadingRow, At);
    Columns = Columns.At(At);
    const QPainterPath Outline = Words.Outline(Text);
    const double InkLeft = Columns.First + (Columns.Length() - Outline.boundingRect().width()) / 2;
    const QPainterPath Placing = Placed(Outline, InkLeft, CentredBaseline(Words, Heading));
    RequireInside(Placing, CellRect(Columns, Heading), Text);
    Painter.fillPath(Placing, TextGrey);
}

void DrawCurrency(QPainter& Painter, const Lettering& Words, const Lettering& Signs,
                  const QString& Sign, const QString& Name, Span Row, Scale At) {
    Row = Rows(Row, At);
    const Span Cell = CellColumns[0].At(At);
    const double Baseline = CentredBaseline(Words, Row);
    const QRect Room(Cell.First, Row.First, At.Of(ArrowsLeft) - Cell.First, Row.Length());
    const QPainterPath SignPath =
        Placed(Signs.Outline(Sign), Cell.First + SignLeft * At.Factor(), Baseline);
    RequireInside(SignPath, Room, Sign);
    Painter.fillPath(SignPath, SignRed);
    const double WordLeft =
        std::ceil(SignPath.boundingRect().right()) + std::round(SignToWordGap * At.Factor());
    const QPainterPath Word = Placed(Words.Outline(Name), WordLeft, Baseline);
    RequireInside(Word, Room, Name);
    Painter.fillPath(Word, TextGrey);
}

}  // namespace

bool TableLetteringAvailable() {
    return QFileInfo::exists(WordsFont) && QFileInfo::exists(SignsFont);
}

QImage DrawTablePicture(Scale At) {
    const Lettering Words(WordsFont, WordsPixelSize * At.Factor());
    const Lettering Signs(SignsFont, SignsPixelSize * At.Factor());
    const int Height = At.Of(PictureHeight);
    QImage Picture(At.Of(PictureWidth), Height, QImage::Format_RGB32);
    Picture.fill(Ground);

    QPainter Painter(&Picture);
    const Span Last = LastColumnSpan.At(At);
    Painter.fillRect(QRect(Last.First, 0, Last.Length(), Height), LastColumn);
    FillTitleBand(Painter, At);
    for (const Span Row : {HeadingRow, DollarRow, EuroRow}) {
        for (const Span Columns : CellColumns) {
            Painter.fillRect(CellRect(Columns.At(At), Rows(Row, At)), CellFill);
        }
    }

    // The lettering is drawn at the scaled size from the outlines, never stretched.
    Painter.setRenderHint(QPainter::Antialiasing);
    DrawHeading(Painter, Words, QString::fromUtf8("Döviz Alış"), CellColumns[1], At);
    DrawHeading(Painter, Words, QString::fromUtf8("Döviz Satış"), CellColumns[2], At);
    DrawCurrency(Painter, Words, Signs, QStringLiteral("$"), QStringLiteral("Dolar"), DollarRow,
                 At);
    DrawCurrency(Painter, Words, Signs, QString::fromUtf8("€"), QStringLiteral("Euro"), EuroRow,
                 At);
    Painter.end();

    return Picture.convertToFormat(QImage::Format_RGB888);
}
