#include "components/internal/Lettering.h"

#include <QList>
#include <QPointF>

#include "core/Exception.h"

Lettering::Lettering(const QString& FontFile, double PixelSize)
    // Unhinted outlines: FreeType's hinting differs between releases, the outlines do not.
    : Font(FontFile, PixelSize, QFont::PreferNoHinting) {
    if (!Font.isValid()) {
        throw Exception("cannot load the font " + FontFile.toStdString() +
                        " (install the Debian package that ships it)");
    }
}

QPainterPath Lettering::Outline(const QString& Text) const {
    const QList<quint32> Glyphs = Font.glyphIndexesForString(Text);
    const QList<QPointF> Advances = Font.advancesForGlyphIndexes(Glyphs);
    QPainterPath Result;
    QPointF Pen(0, 0);
    for (qsizetype I = 0; I < Glyphs.size(); ++I) {
        // Glyph 0 is the font's "missing character" box; a picture with one is wrong.
        if (Glyphs[I] == 0) {
            throw Exception("the font " + Font.familyName().toStdString() + " has no glyph for \"" +
                            Text.toStdString() + "\"");
        }
        Result.addPath(Font.pathForGlyph(Glyphs[I]).translated(Pen));
        Pen += Advances[I];
    }
    return Result;
}

double Lettering::CapHeight() const {
    return Font.capHeight();
}
