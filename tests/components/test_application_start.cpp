// The application's start as the program makes it, with Qt's application object made by
// Initialize: the program's work given to run while Qt connects runs once, before Qt's
// object exists, and the window's faces, whose start runs in a thread beside Qt's, come out
// exactly as designed. A process of its own: Qt's object and the faces are made once.

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <string>

#include "components/Application.h"
#include "components/Font.h"
#include "components/internal/Fonts.h"

namespace {

int RunsWhileConnecting = 0;
bool QtObjectThereWhileConnecting = true;

void WhileConnecting() {
    ++RunsWhileConnecting;
    QtObjectThereWhileConnecting = QCoreApplication::instance() != nullptr;
}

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

TEST(ApplicationStart, WorkGivenRunsOnceBeforeQtConnectsAndTheFacesAreTheWindows) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    Application->Initialize(&WhileConnecting);
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(RunsWhileConnecting, 1);
    EXPECT_FALSE(QtObjectThereWhileConnecting);
    for (const Face& Expected : Faces) {
        const QFont Font = ToQFont(Expected.Font);
        EXPECT_EQ(QFontInfo(Font).family().toStdString(), Expected.Family) << Expected.Font.Name;
        EXPECT_EQ(QFontMetrics(Font).height(), Expected.LineHeight) << Expected.Font.Name;
    }
    Application->Finish();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
