#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QString>
#include <cmath>

#include "Lettering.h"
#include "Pictures.h"
#include "core/Exception.h"

namespace {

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
};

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

QRect CellRect(Span Columns, Span Rows) {
    return QRect(Columns.First, Rows.First, Columns.Length(), Rows.Length());
}

int Blend(int From, int To, double T) {
    return static_cast<int>(std::lround(From + (To - From) * T));
}

void FillTitleBand(QPainter& Painter) {
    const int Steps = BandRows.Length() - 1;
    for (int Y = BandRows.First; Y <= BandRows.Last; ++Y) {
        const double T = static_cast<double>(Y - BandRows.First) / Steps;
        const QColor Line(Blend(BandTop.red(), BandBottom.red(), T),
                          Blend(BandTop.green(), BandBottom.green(), T),
                          Blend(BandTop.blue(), BandBottom.blue(), T));
        Painter.fillRect(QRect(BandColumns.First, Y, BandColumns.Length(), 1), Line);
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

void DrawHeading(QPainter& Painter, const Lettering& Words, const QString& Text, Span Columns) {
    const QPainterPath Outline = Words.Outline(Text);
    const double InkLeft = Columns.First + (Columns.Length() - Outline.boundingRect().width()) / 2;
    const QPainterPath Heading = Placed(Outline, InkLeft, CentredBaseline(Words, HeadingRow));
    RequireInside(Heading, CellRect(Columns, HeadingRow), Text);
    Painter.fillPath(Heading, TextGrey);
}

void DrawCurrency(QPainter& Painter, const Lettering& Words, const Lettering& Signs,
                  const QString& Sign, const QString& Name, Span Rows) {
    const double Baseline = CentredBaseline(Words, Rows);
    const QRect Room(CellColumns[0].First, Rows.First, ArrowsLeft - CellColumns[0].First,
                     Rows.Length());
    const QPainterPath SignPath =
        Placed(Signs.Outline(Sign), CellColumns[0].First + SignLeft, Baseline);
    RequireInside(SignPath, Room, Sign);
    Painter.fillPath(SignPath, SignRed);
    const double WordLeft = std::ceil(SignPath.boundingRect().right()) + SignToWordGap;
    const QPainterPath Word = Placed(Words.Outline(Name), WordLeft, Baseline);
    RequireInside(Word, Room, Name);
    Painter.fillPath(Word, TextGrey);
}

}  // namespace

QImage DrawTablePicture(const Lettering& Words, const Lettering& Signs) {
    QImage Picture(PictureWidth, PictureHeight, QImage::Format_RGB32);
    Picture.fill(Ground);

    QPainter Painter(&Picture);
    Painter.fillRect(QRect(PictureWidth - 1, 0, 1, PictureHeight), LastColumn);
    FillTitleBand(Painter);
    for (const Span Rows : {HeadingRow, DollarRow, EuroRow}) {
        for (const Span Columns : CellColumns) {
            Painter.fillRect(CellRect(Columns, Rows), CellFill);
        }
    }

    Painter.setRenderHint(QPainter::Antialiasing);
    DrawHeading(Painter, Words, QString::fromUtf8("Döviz Alış"), CellColumns[1]);
    DrawHeading(Painter, Words, QString::fromUtf8("Döviz Satış"), CellColumns[2]);
    DrawCurrency(Painter, Words, Signs, QStringLiteral("$"), QStringLiteral("Dolar"), DollarRow);
    DrawCurrency(Painter, Words, Signs, QString::fromUtf8("€"), QStringLiteral("Euro"), EuroRow);
    Painter.end();

    return Picture.convertToFormat(QImage::Format_RGB888);
}
