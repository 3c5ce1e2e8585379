// The notification-area icon on Qt's offscreen platform, where Qt has no notification area:
// the tests say whether one is there, and stand in for the tray host by raising the
// reports Qt would pass on from it.

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Menu.h"
#include "components/TrayIcon.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayMouse.h"
#include "support/ReportWatcher.h"

namespace {

// The literals here are UTF-8, so expected text outside ASCII goes through this rather than
// through a cast that might assume another encoding.
QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// Whether the tests' desktop has a notification area; on by default (see the test main).
bool TrayThere = true;

// Wires one form, one icon and one popup menu together afresh for each test. The icon starts
// unshown, so a test calls SetVisible first, then ShowAndWait if it needs the window, and then
// Report or Minimise. The form is passed as owner to the icon, the menu and its item, and the
// fixture deletes none of them itself.
class TrayIconTest : public testing::Test {
protected:
    void SetUp() override {
        // The flag outlives a test, so one that switched the area off would otherwise leave it off
        // for the next.
        TrayThere = true;
        // The check reads the flag at the time of the call, so a test can take the notification
        // area away later, even after the icon is shown, without installing another check.
        SetTrayAvailabilityCheck([] { return TrayThere; });
        Form.SetName("Form");
        Form.SetClientWidth(201);
        Form.SetClientHeight(218);
        Icon = new TTrayIcon(&Form);
        Icon->SetName("TrayIcon1");
        // These two settings are the commands that the reports must map to: imRightClickUp opens
        // the menu, imDoubleClick brings the window back.
        Icon->SetPopupMenuOn(imRightClickUp);
        Icon->SetRestoreOn(imDoubleClick);
        Menu = new TPopupMenu(&Form);
        Menu->SetName("PopupMenu1");
        auto* Item = new TMenuItem(&Form);
        Item->SetCaption("Yenile");
        Menu->Add(Item);
        Icon->SetPopupMenu(Menu);
    }
    void TearDown() override {
        QApplication::closeAllWindows();
        // Puts back a check that no longer depends on TrayThere.
        SetTrayAvailabilityCheck([] { return true; });
    }

    QSystemTrayIcon* Tray() const {
        // Finds Qt's icon by object name below the form's widget, so it relies on the SetName call
        // in SetUp; without a match it yields null.
        return Form.Widget()->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    }
    QMenu* MenuWidget() const { return qobject_cast<QMenu*>(Menu->Widget()); }

    void ShowAndWait() {
        Form.Show();
        // A failed ASSERT leaves just this helper; the calling test carries on with its next line.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.Widget()));
    }
    void Report(QSystemTrayIcon::ActivationReason Reason) {
        ASSERT_NE(Tray(), nullptr);
        // Emitting the signal directly takes the place of a tray host; the event pass after it
        // lets queued reactions run before the test looks at the result.
        emit Tray()->activated(Reason);
        QApplication::processEvents();
    }
    // Minimises the window as the window manager would and lets the icon react.
    void Minimise() {
        Form.Widget()->showMinimized();
        QApplication::processEvents();
        // A second pass picks up events posted while the first batch was being handled, such as a
        // hide that follows the state change.
        QApplication::processEvents();
    }
    // Qt counts a minimised window as visible, so isVisible alone would not tell a restored window
    // from a minimised one; the form's own Visible must agree as well.
    bool WindowShownNormally() const {
        return Form.Visible() && Form.Widget()->isVisible() && !Form.Widget()->isMinimized();
    }

    TForm Form{nullptr};
    TTrayIcon* Icon = nullptr;
    TPopupMenu* Menu = nullptr;
};

// --- What Qt's reports stand for ---------------------------------------------------------

struct MouseCase {
    // Becomes the test's name suffix, so it must be unique in the table and made of letters and
    // digits.
    std::string Name;
    QSystemTrayIcon::ActivationReason Reason;
    // Decides what Trigger stands for: with true it is merely the first press of a possible
    // double-click, with false it is the activation itself.
    bool SeesDoubleClicks;
    TTrayIconMouse Command;
};

// GoogleTest finds this by argument type and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const MouseCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class TrayMouseTest : public testing::TestWithParam<MouseCase> {};

TEST_P(TrayMouseTest, ReportStandsForTheCommand) {
    EXPECT_EQ(TrayMouseCommandOf(GetParam().Reason, GetParam().SeesDoubleClicks),
              GetParam().Command);
}

// Trigger appears twice with different outcomes: (Trigger, true) gives imNone, since restoring on
// the first press would act before the double-click arrives, while (Trigger, false) gives
// imDoubleClick, since no DoubleClick report will follow.
const MouseCase MouseCases[] = {
    // XEmbed: a double-click comes as Trigger (the first press), then DoubleClick.
    {"XEmbedLeftPressDoesNothing", QSystemTrayIcon::Trigger, true, imNone},
    {"XEmbedLeftDoubleClick", QSystemTrayIcon::DoubleClick, true, imDoubleClick},
    {"XEmbedRightButton", QSystemTrayIcon::Context, true, imRightClickUp},
    {"XEmbedMiddleButtonDoesNothing", QSystemTrayIcon::MiddleClick, true, imNone},
    // StatusNotifierItem: the host's own requests, never a double-click.
    {"SniActivateIsTheWayBack", QSystemTrayIcon::Trigger, false, imDoubleClick},
    {"SniContextMenu", QSystemTrayIcon::Context, false, imRightClickUp},
    {"SniSecondaryActivateDoesNothing", QSystemTrayIcon::MiddleClick, false, imNone},
    {"UnknownDoesNothing", QSystemTrayIcon::Unknown, true, imNone},
};

INSTANTIATE_TEST_SUITE_P(Rows, TrayMouseTest, testing::ValuesIn(MouseCases),
                         [](const auto& Info) { return Info.param.Name; });

// --- Adding the icon ---------------------------------------------------------------------

TEST_F(TrayIconTest, VisibleShowsTheApplicationsIconWithoutTooltip) {
    // Qt's icon object exists as soon as the component is built; SetVisible merely shows it.
    ASSERT_NE(Tray(), nullptr);
    EXPECT_FALSE(Tray()->isVisible());
    Icon->SetVisible(true);
    EXPECT_TRUE(Icon->Visible());
    EXPECT_TRUE(Tray()->isVisible());
    EXPECT_EQ(Tray()->toolTip(), QString());
    // MAINICON at its own size, and the desktop's drawn sizes beside it.
    const auto Pixels = [](const QImage& Image) {
        // Both images are brought to one format, so the comparison turns on their pixels and not
        // on how each was stored.
        return Image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage MainIcon(QStringLiteral(":/kur/mainicon.png"));
    // A resource that fails to load gives an empty image, which this catches before the pixels are
    // compared.
    ASSERT_EQ(MainIcon.size(), QSize(32, 32));
    EXPECT_TRUE(Pixels(Tray()->icon().pixmap(QSize(32, 32)).toImage()) == Pixels(MainIcon));
    const QImage Small(QStringLiteral(":/kur/icons/22x22/kur.png"));
    ASSERT_EQ(Small.size(), QSize(22, 22));
    EXPECT_TRUE(Pixels(Tray()->icon().pixmap(QSize(22, 22)).toImage()) == Pixels(Small));
}

TEST_F(TrayIconTest, HintIsTheTooltipDecodedFromWindows1254) {
    // In Windows-1254 byte FD is ı and FE is ş; read as Latin-1 they would come out as ý and þ.
    Icon->SetHint("Kur \xFD\xFE");
    EXPECT_EQ(Tray()->toolTip(), Q("Kur ış"));
}

TEST_F(TrayIconTest, WithoutNotificationAreaVisibleFailsAndStaysOff) {
    TrayThere = false;
    try {
        Icon->SetVisible(true);
        // Reached only if SetVisible returns normally, which would otherwise let the test pass
        // without checking the message.
        ADD_FAILURE() << "no failure";
    } catch (const Exception& Error) {
        EXPECT_EQ(Error.Message(), "Cannot Create System Shell Notification Icon");
    }
    EXPECT_FALSE(Icon->Visible());
    EXPECT_FALSE(Tray()->isVisible());
}

// A form whose design adds its icon, as the program's main form does.
class FormWithIcon : public TForm {
public:
    // The name is set before Visible because the expected error text contains it, and the
    // exception leaves from inside the constructor, so no finished form ever exists.
    explicit FormWithIcon(TComponent* Owner) : TForm(Owner) {
        auto* Icon = new TTrayIcon(this);
        Icon->SetName("TrayIcon1");
        Icon->SetVisible(true);
    }
};

TEST_F(TrayIconTest, WithoutNotificationAreaBuildingADesignFailsInTermsOfTheSetting) {
    TrayThere = false;
    FormWithIcon* Built = nullptr;
    try {
        Application->CreateForm(Built);
        ADD_FAILURE() << "no failure";
    } catch (const Exception& Error) {
        EXPECT_EQ(Error.Message(),
                  "Error reading TrayIcon1.Visible: Cannot Create System Shell Notification Icon");
    }
    // A failed build must leave the caller's pointer null and must not register the half-built
    // form as the main form.
    EXPECT_EQ(Built, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
    // The next failure outside a design is worded plainly again.
    EXPECT_FALSE(Application->BuildingDesign());
}

// --- The mouse ---------------------------------------------------------------------------

TEST_F(TrayIconTest, ContextRequestOpensTheMenuAtTheCursor) {
    Icon->SetVisible(true);
    // The cursor is placed before the report, because the menu is expected to open wherever the
    // cursor is then.
    QCursor::setPos(300, 200);
    Report(QSystemTrayIcon::Context);
    ASSERT_TRUE(MenuWidget()->isVisible());
    EXPECT_EQ(MenuWidget()->pos(), QPoint(300, 200));
    MenuWidget()->close();
}

TEST_F(TrayIconTest, MenuOpensOnlyOnceTheRightButtonIsReleased) {
    Icon->SetVisible(true);
    ShowAndWait();
    QWidget* Window = Form.Widget();
    QTest::mousePress(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    // The report arrives while the right button is still down, so the menu has to wait for the
    // release.
    Report(QSystemTrayIcon::Context);
    EXPECT_FALSE(MenuWidget()->isVisible());
    QTest::mouseRelease(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(WaitUntil([&] { return MenuWidget()->isVisible(); }));
    MenuWidget()->close();
}

TEST_F(TrayIconTest, PressElsewhereBeforeTheReleaseCancelsTheMenu) {
    Icon->SetVisible(true);
    ShowAndWait();
    QWidget* Window = Form.Widget();
    QTest::mousePress(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    Report(QSystemTrayIcon::Context);
    // The left press comes between the right button's press and its release, so the later right
    // release must no longer open the menu.
    QTest::mousePress(Window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(Window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_FALSE(MenuWidget()->isVisible());
}

TEST_F(TrayIconTest, MenuFreedFirstLeavesTheIconWithoutMenu) {
    Icon->SetVisible(true);
    // From here the fixture's Menu pointer dangles, so MenuWidget must not be called; the test
    // asks Qt for any active popup instead.
    delete Menu;
    EXPECT_EQ(Icon->PopupMenu(), nullptr);
    Report(QSystemTrayIcon::Context);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// --- Minimising to the icon and restoring ------------------------------------------------

TEST_F(TrayIconTest, MinimisingHidesTheWindowAndADoubleClickBringsItBack) {
    Icon->SetVisible(true);
    ShowAndWait();
    Minimise();
    EXPECT_FALSE(Form.Visible());
    EXPECT_FALSE(Form.Widget()->isVisible());
    Report(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(WindowShownNormally());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.Widget()));
}

TEST_F(TrayIconTest, DoubleClickOnAnOpenWindowKeepsItOpen) {
    Icon->SetVisible(true);
    ShowAndWait();
    Report(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(WindowShownNormally());
}

TEST_F(TrayIconTest, WhereQtCannotSeeDoubleClicksTheActivationRestores) {
    Icon->SetVisible(true);
    ShowAndWait();
    Minimise();
    ASSERT_FALSE(Form.Widget()->isVisible());
    // Offscreen, like a StatusNotifierItem host, Qt has no window of the icon's own.
    ASSERT_FALSE(Tray()->geometry().isValid());
    // With no valid icon geometry this Trigger counts as imDoubleClick, which is the RestoreOn
    // value chosen in SetUp.
    Report(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WindowShownNormally());
}

TEST_F(TrayIconTest, MiddleClickDoesNothing) {
    Icon->SetVisible(true);
    ShowAndWait();
    Minimise();
    Report(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(Form.Widget()->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

struct MinimiseCase {
    std::string Name;
    bool IconVisible;
    bool TrayThereWhenMinimised;
    bool Hidden;
};

void PrintTo(const MinimiseCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// TrayIconTest is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class MinimiseTest : public TrayIconTest, public testing::WithParamInterface<MinimiseCase> {};

TEST_P(MinimiseTest, HidesInTheIconOnlyWhereItCanComeBack) {
    Icon->SetVisible(GetParam().IconVisible);
    ShowAndWait();
    // Changed after the icon is shown, so SetVisible still succeeds and the missing area is first
    // met when minimising. For NotificationAreaGone that means true, then false, and the window
    // stays visible.
    TrayThere = GetParam().TrayThereWhenMinimised;
    Minimise();
    EXPECT_EQ(Form.Widget()->isVisible(), !GetParam().Hidden);
    EXPECT_EQ(Form.Visible(), !GetParam().Hidden);
    // The minimised state is separate from visibility, so it holds for hidden windows too.
    EXPECT_TRUE(Form.Widget()->isMinimized());
}

const MinimiseCase MinimiseCases[] = {
    {"IconShown", true, true, true},
    {"IconNotShown", false, true, false},
    {"NotificationAreaGone", true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, MinimiseTest, testing::ValuesIn(MinimiseCases),
                         [](const auto& Info) { return Info.param.Name; });

// --- The session's end -------------------------------------------------------------------

// How the end reaches the program: the session manager's request to save (log-off,
// shut-down; the log-off may then be cancelled), or the end of Qt's loop (the program ends).
struct SessionEndCase {
    std::string Name;
    std::function<void()> Announce;
    // True where the program may go on running after the announcement, so a hidden window needs to
    // be reachable again; false where the program is ending.
    bool HiddenWindowComesBack;
};

void PrintTo(const SessionEndCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SessionEndTest : public TrayIconTest, public testing::WithParamInterface<SessionEndCase> {};

TEST_P(SessionEndTest, RemovesTheIconForGood) {
    Icon->SetVisible(true);
    ShowAndWait();
    // An ASSERT that fails inside Announce returns from the lambda alone, and the expectations
    // below still run.
    GetParam().Announce();
    EXPECT_FALSE(Icon->Visible());
    EXPECT_FALSE(Tray()->isVisible());
    // Without the icon there is nothing to hide in: minimising leaves the window listed.
    Minimise();
    EXPECT_TRUE(Form.Widget()->isVisible());
    EXPECT_FALSE(Tray()->isVisible());
}

TEST_P(SessionEndTest, WindowHiddenInTheIconIsNotLost) {
    Icon->SetVisible(true);
    ShowAndWait();
    Minimise();
    ASSERT_FALSE(Form.Widget()->isVisible());
    GetParam().Announce();
    EXPECT_FALSE(Tray()->isVisible());
    EXPECT_EQ(Form.Widget()->isVisible(), GetParam().HiddenWindowComesBack);
    EXPECT_EQ(Form.Visible(), GetParam().HiddenWindowComesBack);
    // A window that comes back does so minimised, not opened over the user's work.
    EXPECT_TRUE(Form.Widget()->isMinimized());
}

const SessionEndCase SessionEndCases[] = {
    {"SessionManagerAsksToSave",
     [] {
         // Qt's own session manager object, which it hands to this signal.
         auto* Manager = qApp->findChild<QSessionManager*>();
         ASSERT_NE(Manager, nullptr);
         emit qApp->commitDataRequest(*Manager);
     },
     true},
    {"LoopEnds",
     [] {
         // Queued before exec starts, so the loop has something to end it; exec then returns the 0
         // given to exit, and Qt emits aboutToQuit on the way out.
         QTimer::singleShot(0, [] { QApplication::exit(0); });
         ASSERT_EQ(QApplication::exec(), 0);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Rows, SessionEndTest, testing::ValuesIn(SessionEndCases),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
