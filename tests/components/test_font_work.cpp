// The fonts' start begun in a thread before Qt's application object exists, as the program
// begins it: what it registers afterwards is the window's faces, exactly as when nothing
// was begun. A process of its own, since the faces are registered once per process.

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <string>

#include "components/Font.h"
#include "components/internal/Fonts.h"

namespace {

struct Face {
    TFont Font;
    const char* Family;
    int LineHeight;
};

// Tahoma's look-alike with its full line height (16 pixels at 13, from the copy whose line
// metrics were changed while Qt started), and the window font's stand-in, found by its
// family in fontconfig's list.
const Face Faces[] = {
    {TFont{"Tahoma", 13, false}, "Tahoma", 16},
    {TFont{"Tahoma", 13, true}, "Tahoma", 16},
    {TFont{"MS Sans Serif", 11, false}, "DejaVu Sans Condensed", 13},
};

TEST(FontWork, FacesPreparedWhileQtStartsAreTheWindowsFaces) {
    BeginFontWork();
    int ArgumentCount = 1;
    char Name[] = "test_font_work";
    char* Arguments[] = {Name, nullptr};
    QApplication QtApplication(ArgumentCount, Arguments);
    RegisterFonts();
    for (const Face& Expected : Faces) {
        const QFont Font = ToQFont(Expected.Font);
        EXPECT_EQ(QFontInfo(Font).family().toStdString(), Expected.Family)
            << Expected.Font.Name;
        EXPECT_EQ(QFontMetrics(Font).height(), Expected.LineHeight) << Expected.Font.Name;
    }
}

}  // namespace
