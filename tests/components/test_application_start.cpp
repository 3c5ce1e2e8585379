// The application's start as the program makes it, with Qt's application object made by
// Initialize: the program's work given to run while Qt connects runs once, before Qt's
// object exists, and what a thread prepares beside Qt's start (the window's faces, its
// stored pictures, the icon's sizes) comes out exactly as when read where first needed. A
// process of its own: Qt's object and the faces are made once.

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "components/Application.h"
#include "components/Font.h"
#include "components/internal/Fonts.h"
#include "components/internal/Pictures.h"
#include "components/internal/StartupWork.h"

namespace {

int RunsWhileConnecting = 0;
bool QtObjectThereWhileConnecting = true;

// Also lets the prepared work end before Qt's object is made, as a slow start would.
void WhileConnecting() {
    ++RunsWhileConnecting;
    QtObjectThereWhileConnecting = QCoreApplication::instance() != nullptr;
    FinishStartupWork();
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

// What the process writes to its standard error while Run runs.
std::string StandardErrorOf(const std::function<void()>& Run) {
    std::FILE* Captured = std::tmpfile();
    if (Captured == nullptr) {
        ADD_FAILURE() << "no temporary file";
        Run();
        return {};
    }
    std::fflush(stderr);
    const int Saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(Captured), STDERR_FILENO);
    Run();
    std::fflush(stderr);
    ::dup2(Saved, STDERR_FILENO);
    ::close(Saved);
    std::string Text;
    std::rewind(Captured);
    for (int Byte = std::fgetc(Captured); Byte != EOF; Byte = std::fgetc(Captured)) {
        Text.push_back(static_cast<char>(Byte));
    }
    std::fclose(Captured);
    return Text;
}

TEST(ApplicationStart, GivenWorkRunsBeforeQtConnectsAndWhatIsPreparedIsAsStored) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const std::string Said = StandardErrorOf([] { Application->Initialize(&WhileConnecting); });
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // The prepared work's thread did not become Qt's main thread.
    EXPECT_EQ(Said.find("main() thread"), std::string::npos) << Said;
    EXPECT_EQ(RunsWhileConnecting, 1);
    EXPECT_FALSE(QtObjectThereWhileConnecting);
    for (const Face& Expected : Faces) {
        const QFont Font = ToQFont(Expected.Font);
        EXPECT_EQ(QFontInfo(Font).family().toStdString(), Expected.Family) << Expected.Font.Name;
        EXPECT_EQ(QFontMetrics(Font).height(), Expected.LineHeight) << Expected.Font.Name;
    }
    for (const char* Name : {"table", "up", "down", "flat"}) {
        const QImage Stored(QStringLiteral(":/kur/%1.png").arg(QLatin1StringView(Name)));
        ASSERT_FALSE(Stored.isNull()) << Name;
        // Taken twice, as the window's two tables take theirs.
        for (int Take = 0; Take < 2; ++Take) {
            EXPECT_EQ(StoredPicture(Name, 1, 1), Stored) << Name;
        }
    }
    const QIcon Icon = ApplicationIcon(48);
    for (const int Size : {16, 22, 24, 32, 48}) {
        const QString File = Size == 32 ? QStringLiteral(":/kur/mainicon.png")
                                        : QStringLiteral(":/kur/icons/%1x%1/kur.png").arg(Size);
        EXPECT_EQ(Icon.pixmap(Size).toImage(),
                  QImage(File).convertToFormat(Icon.pixmap(Size).toImage().format()))
            << Size;
    }
    Application->Finish();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
