// The error report as the user sees it: the text rule, the caption, the icon, the button
// (in Turkish: this test runs with a Turkish desktop language), modality.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/Application.h"
#include "components/MessageBox.h"
#include "components/internal/Text.h"
#include "core/ErrorReport.h"
#include "core/Exception.h"
#include "support/ReportWatcher.h"

namespace {

using namespace std::string_literals;

// Shows real error reports and message boxes and checks them as they stood on the screen. A
// ReportWatcher is set up before the box is raised, and the expectations are read from its record
// afterwards, or from the BoxFacts that Inspect copies while the box is still open. The two title
// suites call the conversion functions directly and open no box. Text going into the program is
// Windows-1254 bytes, while expected text is Unicode built by Q from UTF-8 literals. The
// Application object is shared by the tests, so one that changes its title puts the old one back.
QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

struct TextCase {
    std::string Name;
    std::string Message;  // Windows-1254 bytes
    QString Shown;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so a
// failure names the row rather than dumping the struct.
void PrintTo(const TextCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ReportTextTest : public testing::TestWithParam<TextCase> {};

// The rows fix the rule by the message's last byte: one above the full stop (0x2E) gets a full
// stop added, others leave the text alone. So "a-" (0x2D) stays and "a/" (0x2F) becomes "a/.". The
// euro sign is byte 0x80, which counts as 128 and gets one; compared as a signed char it would be
// negative and get none.
TEST_P(ReportTextTest, ShowsTheMessageWithTheFullStopRule) {
    ReportWatcher Watcher;
    Application->ShowException(Exception(GetParam().Message));
    // An assertion rather than an expectation, because the next line indexes the first entry and
    // must not run on an empty record.
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Text, GetParam().Shown);
}

// Rows: message bytes, then the text the box shows.
const TextCase TextCases[] = {
    {"FullStop", "Connection refused.", Q("Connection refused.")},
    {"Space", "Connection refused ", Q("Connection refused ")},
    {"ClosingParenthesis", "Refused (10061)", Q("Refused (10061)")},
    {"LineBreak", "Socket Error # 11001\r\n", Q("Socket Error # 11001\r\n")},
    {"Letter", "404 Not Found", Q("404 Not Found.")},
    {"Digit", "Error 404", Q("Error 404.")},
    {"Colon", "Reason:", Q("Reason:.")},
    {"QuestionMark", "Ne oldu?", Q("Ne oldu?.")},
    {"DotlessI", "Ba\xF0lant\xFD", Q("Bağlantı.")},
    {"Empty", "", Q("")},
    {"HyphenJustBelowTheFullStop", "a-", Q("a-")},
    {"SlashJustAboveTheFullStop", "a/", Q("a/.")},
    {"EuroSignFromTheHighHalf", "5 \x80", Q("5 €.")},
    // The NUL byte is shown as a white square (see NulByteIsShownAndReadAsTheSameBox).
    {"NulBelowTheFullStop", "a\0"s, Q("a\u25A1")},
    {"MarkupShownAsItIs", "<b>bold</b>", Q("<b>bold</b>.")},
};

// The row's Name ends the test's name, as in
// Rows/ReportTextTest.ShowsTheMessageWithTheFullStopRule/Digit. GoogleTest therefore needs it
// unique within the table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ReportTextTest, testing::ValuesIn(TextCases),
                         [](const auto& Info) { return Info.param.Name; });

TEST(ErrorReport, IsAModalStopBoxWithOneTurkishOkButtonAndTheTitle) {
    ReportWatcher Watcher;
    Application->ShowException(Exception("Refused"));
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    const SeenReport& Report = Watcher.Seen()[0];
    // The executable is test_error_report.
    EXPECT_EQ(Report.Title, Q("test_error_report"));
    EXPECT_EQ(Report.Icon, QMessageBox::Critical);
    // Comparing the whole list also proves that there is no second button. The text depends on the
    // Turkish desktop language the test runs with.
    EXPECT_EQ(Report.Buttons, QStringList{Q("Tamam")});
    EXPECT_EQ(Report.Modality, Qt::ApplicationModal);
    // With this format a message such as "<b>bold</b>" appears with its tags instead of being
    // rendered as markup.
    EXPECT_EQ(Report.Format, Qt::PlainText);
}

TEST(ErrorReport, TitleIsDecodedLikeEveryCaption) {
    const std::string Saved = Application->Title();
    Application->SetTitle("D\xF6viz");
    ReportWatcher Watcher;
    Application->ShowException(Exception("x"));
    // Restored before the assertion, since a failed ASSERT leaves the test at once and later tests
    // would run with the changed title.
    Application->SetTitle(Saved);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Title, Q("Döviz"));
}

TEST(ErrorReport, ReleasesTheMouseFirst) {
    QWidget Window;
    Window.resize(50, 50);
    Window.show();
    Window.grabMouse();
    // Qt lets only a visible widget grab the mouse. Without this check a grab that never took hold
    // would make the last expectation pass for nothing.
    ASSERT_EQ(QWidget::mouseGrabber(), &Window);
    ReportWatcher Watcher;
    Application->ShowException(Exception("x"));
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_FALSE(Watcher.Seen()[0].MouseGrabbed);
}

// --- A box never larger than the screen -------------------------------------------------

// What a shown box looks like, read before its OK is pressed.
struct BoxFacts {
    // Stays false when the callback never ran, which tells an uninspected box from one whose facts
    // happen to be empty.
    bool Seen = false;
    QRect Frame;
    QRect Area;
    // In screen coordinates; left invalid when the box has no OK button or the button is hidden.
    QRect Ok;
    QString LabelText;
    QString AccessibleName;
    bool Scrolls = false;
};

// Must be called while the box is open. It copies values and keeps no pointers, so the facts can
// still be checked once the box is gone.
BoxFacts Inspect(QMessageBox& Box) {
    BoxFacts Facts;
    Facts.Seen = true;
    Facts.Frame = Box.frameGeometry();
    Facts.Area = Box.screen()->availableGeometry();
    if (QAbstractButton* Ok = Box.button(QMessageBox::Ok)) {
        // A button's own position is relative to its parent; mapping it to the screen makes it
        // comparable with Frame and Area.
        Facts.Ok = QRect(Ok->mapToGlobal(QPoint(0, 0)), Ok->size());
        if (!Ok->isVisible()) {
            // A hidden button still has a size and a place, so the rectangle is emptied to make
            // the isValid check fail.
            Facts.Ok = QRect();
        }
    }
    // This is the object name Qt itself gives the label that holds a QMessageBox's text.
    if (auto* Label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        Facts.LabelText = Label->text();
        if (QAccessibleInterface* Read = QAccessible::queryAccessibleInterface(Label)) {
            Facts.AccessibleName = Read->text(QAccessible::Name);
        }
    }
    auto* Scroll = Box.findChild<QScrollArea*>();
    if (Scroll != nullptr && Scroll->widget() != nullptr) {
        const QWidget* Viewport = Scroll->viewport();
        // A visible scroll bar alone is not enough: the content, wrapped at the viewport's width,
        // must also be taller than the viewport, so there is really something to scroll to.
        Facts.Scrolls = Scroll->isVisible() && Scroll->verticalScrollBar()->isVisible() &&
                        Scroll->widget()->heightForWidth(Viewport->width()) > Viewport->height();
    }
    return Facts;
}

// Numbers the words so that each differs: Words(3) gives "kelime0 kelime1 kelime2", and a count of
// 0 gives an empty string.
std::string Words(int Count) {
    std::string Text;
    for (int Word = 0; Word < Count; ++Word) {
        Text += (Word == 0 ? "" : " ") + std::string("kelime") + std::to_string(Word);
    }
    return Text;
}

struct BoxCase {
    std::string Name;
    std::function<void(const std::string&)> Show;
    int WordCount;
    bool Scrolls;
};

void PrintTo(const BoxCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class BoxSizeTest : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxSizeTest, StaysWithinTheScreenWithOkInView) {
    const std::string Text = Words(GetParam().WordCount);
    BoxFacts Facts;
    ReportWatcher Watcher([&](QMessageBox& Box) {
        Facts = Inspect(Box);
        return true;
    });
    // The facts are read right after this call, so the test relies on Show returning only once the
    // box has been inspected.
    GetParam().Show(Text);
    ASSERT_TRUE(Facts.Seen);
    EXPECT_TRUE(Facts.Area.contains(Facts.Frame))
        << Facts.Frame.height() << " high on " << Facts.Area.height();
    EXPECT_TRUE(Facts.Ok.isValid());
    EXPECT_TRUE(Facts.Area.contains(Facts.Ok));
    EXPECT_TRUE(Facts.Frame.contains(Facts.Ok));
    EXPECT_EQ(Facts.Scrolls, GetParam().Scrolls);
    // All of it, wrapped or scrolled, never cut.
    EXPECT_TRUE(Facts.LabelText.startsWith(QString::fromStdString(Text.substr(0, 40))));
    // At least as long, not equal, because the error report may add a full stop: five words make
    // 39 characters, and the report shows 40.
    EXPECT_GE(Facts.LabelText.size(), static_cast<qsizetype>(Text.size()));
}

const BoxCase BoxCases[] = {
    {"ErrorReportOf2000Words",
     [](const std::string& Text) { Application->ShowException(Exception(Text)); }, 2000, true},
    {"ShortErrorReport",
     [](const std::string& Text) { Application->ShowException(Exception(Text)); }, 5, false},
    {"MessageBoxOf2000Words", [](const std::string& Text) { ShowMessageBox("Yard\xFDm", Text); },
     2000, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, BoxSizeTest, testing::ValuesIn(BoxCases),
                         [](const auto& Info) { return Info.param.Name; });

TEST(ErrorReport, NulByteIsShownAndReadAsTheSameBox) {
    const std::string Saved = Application->Title();
    // The s suffix keeps the length of the literal; as a plain C string the title would end at the
    // NUL and be just "K".
    Application->SetTitle("K\0r"s);
    BoxFacts Facts;
    ReportWatcher Watcher([&](QMessageBox& Box) {
        Facts = Inspect(Box);
        return true;
    });
    Application->ShowException(Exception("Bad\0Request"s));
    Application->SetTitle(Saved);
    ASSERT_EQ(Watcher.Seen().size(), 1u);
    EXPECT_EQ(Watcher.Seen()[0].Title, Q("K\u25A1r"));
    EXPECT_EQ(Facts.LabelText, Q("Bad\u25A1Request."));
    EXPECT_EQ(Facts.AccessibleName, Facts.LabelText);
}

struct TitleCase {
    std::string Name;
    std::string Path;
    std::string Title;
};

void PrintTo(const TitleCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class TitleTest : public testing::TestWithParam<TitleCase> {};

// The rows describe these steps: take what follows the last slash, cut it at the first full stop,
// keep the first character and lower the rest. "C/RATES.EXE" goes through "RATES.EXE" and "RATES"
// to "Rates". A name that starts with a full stop, or a path that ends in a slash, leaves nothing
// and gives an empty title.
TEST_P(TitleTest, FollowsTheExecutablesName) {
    EXPECT_EQ(TitleFromExecutablePath(GetParam().Path), GetParam().Title);
}

// Rows: executable path, then the title.
const TitleCase TitleCases[] = {
    {"Plain", "/usr/local/bin/kur", "kur"},
    {"NoFolder", "kur", "kur"},
    {"CapitalsWithExtension", "C/RATES.EXE", "Rates"},
    {"FirstCharacterKeptLowerCase", "/opt/kUR", "kur"},
    {"CutAtTheFirstFullStop", "/opt/Kur.tar.gz", "Kur"},
    {"FullStopInTheFolderIgnored", "/opt/v1.2/KURLAR", "Kurlar"},
    {"LeadingFullStopGivesEmpty", "/home/u/.kur", ""},
    {"DigitsAndSignsUnchanged", "/bin/KUR-2_X", "Kur-2_x"},
    {"SpacesKept", "/opt/My Rates/DOVIZ KURU", "Doviz kuru"},
    {"TurkishCapitalsLowered",
     "/bin/\xC7"
     "A\xD0\xDE\xDC\xD6\xC7",
     "\xC7"
     "a\xF0\xFE\xFC\xF6\xE7"},
    {"DottedCapitalIGivesI", "/bin/\xDDZM\xDDR", "\xDDzmir"},
    {"TimesSignIsNoLetter",
     "/bin/A\xD7"
     "B",
     "A\xD7"
     "b"},
    {"SmallTurkishLettersUnchanged", "/bin/k\xFDr\xFD\xFE", "k\xFDr\xFD\xFE"},
    {"EndsInSlash", "/bin/", ""},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, TitleTest, testing::ValuesIn(TitleCases),
                         [](const auto& Info) { return Info.param.Name; });

struct FileNameCase {
    std::string Name;
    std::string Path;  // bytes as the file system holds them (UTF-8)
    QString Title;
};

void PrintTo(const FileNameCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ExecutableNameTest : public testing::TestWithParam<FileNameCase> {};

// The way the application's default title is made: the file name read in the file
// system's encoding, converted to the program's code page, then the title rule.
TEST_P(ExecutableNameTest, GivesTheTitleInTheProgramsCodePage) {
    // The conversion comes first because the title rule expects Windows-1254, where each letter is
    // one byte. In "K\xC3\x9CR" the two UTF-8 bytes become the single byte 0xDC, which the rule
    // can lower to 0xFC, giving "Kür". Characters the code page lacks have already turned into
    // question marks by then.
    const std::string Title = TitleFromExecutablePath(FileNameToWindows1254(GetParam().Path));
    EXPECT_EQ(FromWindows1254(Title), GetParam().Title);
}

// Rows: executable path (UTF-8 bytes), then the title as the report shows it.
const FileNameCase FileNameCases[] = {
    {"Ascii", "/usr/bin/RATES.EXE", Q("Rates")},
    {"SmallUmlaut", "/opt/K\xC3\xBCr.bin", Q("Kür")},
    {"CapitalCedillaFirst",
     "/opt/\xC3\x87"
     "AY",
     Q("Çay")},
    {"CapitalUmlautLowered", "/opt/K\xC3\x9CR", Q("Kür")},
    {"DottedAndDotlessI", "/opt/\xC4\xB0ST\xC4\xB0KLAL-\xC4\xB1", Q("İstiklal-ı")},
    {"EuroSignIsInTheCodePage",
     "/opt/\xE2\x82\xAC"
     "KUR",
     Q("€kur")},
    {"OutsideTheCodePageGivesQuestionMarks", "/opt/\xE6\x97\xA5\xE6\x9C\xAC.bin", Q("??")},
    {"InvalidBytesGiveQuestionMarks",
     "/opt/A\xFF\xC3"
     "B",
     Q("A??b")},
};

INSTANTIATE_TEST_SUITE_P(Rows, ExecutableNameTest, testing::ValuesIn(FileNameCases),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
