#pragma once

// Inside the component layer only.

#include <QPainterPath>
#include <QRawFont>
#include <QString>

// Text as filled outlines taken straight from one font file. Filling outlines with Qt's own
// rasteriser gives the same pixels on every machine that has the file, whatever the local
// fontconfig says about hinting, subpixel order or substitutes.
class Lettering {
public:
    Lettering(const QString& FontFile, double PixelSize);

    // The outline of Text with the pen starting at (0, 0) on the baseline.
    QPainterPath Outline(const QString& Text) const;
    // Height of a capital letter above the baseline, in pixels.
    double CapHeight() const;

private:
    QRawFont Font;
};
