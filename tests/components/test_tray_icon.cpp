// The notification-area icon on Qt's offscreen platform, where Qt has no notification area:
// the tests say whether one is there, and stand in for the tray host by raising the
// reports Qt would pass on from it.

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSessionManager>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "components/Application.h"
#include "components/Form.h"
#include "components/Menu.h"
#include "components/TrayIcon.h"
#include "components/internal/MenuPlacement.h"
#include "components/internal/TrayAvailability.h"
#include "components/internal/TrayHostRequests.h"
#include "components/internal/TrayHosts.h"
#include "components/internal/TrayMouse.h"
#include "components/internal/Widgets.h"
#include "support/ReportWatcher.h"

namespace {

// The icon's reactions to the mouse run at once or as queued calls; once the queue has been
// run, a reaction that did not happen will not happen.
void RunQueuedCalls() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString Q(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

// Whether the tests' desktop has a notification area; on by default (see the test main).
bool TrayThere = true;

class TrayIconTest : public testing::Test {
protected:
    void SetUp() override {
        TrayThere = true;
        SetTrayAvailabilityCheck([] { return TrayThere; });
        SetIconHostedCheck([] { return TrayThere; });
        Form.SetName("Form");
        Form.SetClientWidth(201);
        Form.SetClientHeight(218);
        Icon = new TTrayIcon(&Form);
        Icon->SetName("TrayIcon1");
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
        SetTrayAvailabilityCheck([] { return true; });
        SetIconHostedCheck([] { return true; });
        SetTrayGeometryCheck(nullptr);
        SetIconOpensMenuForHostCheck(nullptr);
    }

    QSystemTrayIcon* Tray() const {
        return WidgetOf(Form)->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    }
    QMenu* MenuWidget() const { return qobject_cast<QMenu*>(WidgetOf(*Menu)); }

    void ShowAndWait() {
        Form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form)));
    }
    void Report(QSystemTrayIcon::ActivationReason Reason) {
        ASSERT_NE(Tray(), nullptr);
        emit Tray()->activated(Reason);
        QApplication::processEvents();
    }
    // Minimises the window as the window manager would and lets the icon react.
    void Minimise() {
        WidgetOf(Form)->showMinimized();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    bool WindowShownNormally() const {
        return Form.Visible() && WidgetOf(Form)->isVisible() && !WidgetOf(Form)->isMinimized();
    }

    TForm Form{nullptr};
    TTrayIcon* Icon = nullptr;
    TPopupMenu* Menu = nullptr;
};

// --- What Qt's reports stand for ---------------------------------------------------------

struct MouseCase {
    std::string Name;
    QSystemTrayIcon::ActivationReason Reason;
    bool SeesDoubleClicks;
    TTrayIconMouse Command;
};

void PrintTo(const MouseCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class TrayMouseTest : public testing::TestWithParam<MouseCase> {};

TEST_P(TrayMouseTest, ReportStandsForTheCommand) {
    EXPECT_EQ(TrayMouseCommandOf(GetParam().Reason, GetParam().SeesDoubleClicks),
              GetParam().Command);
}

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

// --- Telling double-clicks from single presses -------------------------------------------

struct PressCase {
    std::string Name;
    struct Press {
        Qt::MouseButton Button;
        QPoint At;
        unsigned long long Time;
    };
    std::vector<Press> Presses;
    std::vector<bool> Doubles;
};

void PrintTo(const PressCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DoubleClickTest : public testing::TestWithParam<PressCase> {};

TEST_P(DoubleClickTest, SecondPressOfTheSameButtonNearbyInTime) {
    TrayDoubleClicks Clicks;
    std::vector<bool> Doubles;
    for (const auto& Press : GetParam().Presses) {
        Doubles.push_back(Clicks.Press(Press.Button, Press.At, Press.Time, 400, 5) !=
                          TrayPress::First);
    }
    EXPECT_EQ(Doubles, GetParam().Doubles);
}

const PressCase PressCases[] = {
    {"Left", {{Qt::LeftButton, {10, 10}, 1000}, {Qt::LeftButton, {10, 10}, 1200}}, {false, true}},
    {"Right", {{Qt::RightButton, {10, 10}, 1000}, {Qt::RightButton, {12, 8}, 1400}}, {false, true}},
    {"Middle",
     {{Qt::MiddleButton, {10, 10}, 1000}, {Qt::MiddleButton, {15, 5}, 1001}},
     {false, true}},
    {"TooLate",
     {{Qt::LeftButton, {10, 10}, 1000}, {Qt::LeftButton, {10, 10}, 1401}},
     {false, false}},
    {"TooFar",
     {{Qt::LeftButton, {10, 10}, 1000}, {Qt::LeftButton, {16, 10}, 1100}},
     {false, false}},
    {"OtherButton",
     {{Qt::LeftButton, {10, 10}, 1000}, {Qt::RightButton, {10, 10}, 1100}},
     {false, false}},
    // The same press handed on twice by Qt is no double-click.
    {"SameTimeStamp",
     {{Qt::LeftButton, {10, 10}, 1000}, {Qt::LeftButton, {10, 10}, 1000}},
     {false, false}},
    // Qt hands the second press on twice, as a press and as a double-click.
    {"SecondPressTwice",
     {{Qt::LeftButton, {10, 10}, 1000},
      {Qt::LeftButton, {10, 10}, 1100},
      {Qt::LeftButton, {10, 10}, 1100},
      {Qt::LeftButton, {10, 10}, 1200}},
     {false, true, true, false}},
    // Three presses are one double-click and the first press of the next.
    {"ThreeAndFour",
     {{Qt::LeftButton, {10, 10}, 1000},
      {Qt::LeftButton, {10, 10}, 1100},
      {Qt::LeftButton, {10, 10}, 1200},
      {Qt::LeftButton, {10, 10}, 1300}},
     {false, true, false, true}},
    // A late second press starts a double-click of its own.
    {"LatePressStartsAgain",
     {{Qt::LeftButton, {10, 10}, 1000},
      {Qt::LeftButton, {10, 10}, 2000},
      {Qt::LeftButton, {10, 10}, 2100}},
     {false, false, true}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DoubleClickTest, testing::ValuesIn(PressCases),
                         [](const auto& Info) { return Info.param.Name; });

// A press Qt hands on again keeps its kind; a second press's repeat is told apart, so that
// the double-click acts once.
TEST(DoubleClickRepeatTest, SamePressAgainKeepsItsKind) {
    TrayDoubleClicks Clicks;
    const auto Press = [&Clicks](unsigned long long Time) {
        return Clicks.Press(Qt::LeftButton, {10, 10}, Time, 400, 5);
    };
    EXPECT_EQ(Press(1000), TrayPress::First);
    EXPECT_EQ(Press(1000), TrayPress::First);
    EXPECT_EQ(Press(1100), TrayPress::Second);
    EXPECT_EQ(Press(1100), TrayPress::SecondAgain);
    EXPECT_EQ(Press(1200), TrayPress::First);
}

// --- Adding the icon ---------------------------------------------------------------------

TEST_F(TrayIconTest, VisibleShowsTheApplicationsIconWithoutTooltip) {
    // No icon of Qt's is made before one is asked for.
    EXPECT_EQ(Tray(), nullptr);
    Icon->SetVisible(true);
    EXPECT_TRUE(Icon->Visible());
    ASSERT_NE(Tray(), nullptr);
    EXPECT_TRUE(Tray()->isVisible());
    EXPECT_EQ(Tray()->toolTip(), QString());
    // MAINICON at its own size, and the desktop's drawn sizes beside it.
    const auto Pixels = [](const QImage& Image) {
        return Image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage MainIcon(QStringLiteral(":/kur/mainicon.png"));
    ASSERT_EQ(MainIcon.size(), QSize(32, 32));
    EXPECT_TRUE(Pixels(Tray()->icon().pixmap(QSize(32, 32)).toImage()) == Pixels(MainIcon));
    const QImage Small(QStringLiteral(":/kur/icons/22x22/kur.png"));
    ASSERT_EQ(Small.size(), QSize(22, 22));
    EXPECT_TRUE(Pixels(Tray()->icon().pixmap(QSize(22, 22)).toImage()) == Pixels(Small));
}

TEST_F(TrayIconTest, HintIsTheTooltipDecodedFromWindows1254) {
    // Given before the icon is there, and after.
    Icon->SetHint("Kur \xFD");
    Icon->SetVisible(true);
    ASSERT_NE(Tray(), nullptr);
    EXPECT_EQ(Tray()->toolTip(), Q("Kur ı"));
    Icon->SetHint("Kur \xFD\xFE");
    EXPECT_EQ(Tray()->toolTip(), Q("Kur ış"));
}

// --- No tray host at first -------------------------------------------------------------

TEST_F(TrayIconTest, WithoutTrayHostTheWindowRunsAndMinimisesAsAnOrdinaryOne) {
    TrayThere = false;
    Icon->SetVisible(true);
    EXPECT_TRUE(Icon->Visible());
    EXPECT_EQ(Tray(), nullptr) << "Qt is not asked before a host is there";
    ShowAndWait();
    Minimise();
    EXPECT_TRUE(Form.Visible());
    EXPECT_TRUE(WidgetOf(Form)->isVisible());
    EXPECT_TRUE(WidgetOf(Form)->isMinimized());
}

TEST_F(TrayIconTest, HostComingLaterTakesTheIconAndMinimisingHidesInIt) {
    TrayThere = false;
    Icon->SetVisible(true);
    ShowAndWait();
    // A report of a change with still no host changes nothing.
    ReportTrayHostChange();
    RunQueuedCalls();
    EXPECT_EQ(Tray(), nullptr);
    TrayThere = true;
    ReportTrayHostChange();
    RunQueuedCalls();
    ASSERT_NE(Tray(), nullptr);
    EXPECT_TRUE(Tray()->isVisible());
    EXPECT_EQ(Tray()->contextMenu(), MenuWidget());
    Minimise();
    EXPECT_FALSE(Form.Visible());
    EXPECT_FALSE(WidgetOf(Form)->isVisible());
    Report(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WindowShownNormally());
}

TEST_F(TrayIconTest, HostComingAfterTheIconWasTakenAwayAddsNothing) {
    TrayThere = false;
    Icon->SetVisible(true);
    Icon->SetVisible(false);
    TrayThere = true;
    ReportTrayHostChange();
    RunQueuedCalls();
    EXPECT_EQ(Tray(), nullptr);
    EXPECT_FALSE(Icon->Visible());
}

// A panel offering both protocols, announcing its XEmbed tray first: the icon waits for its
// StatusNotifierItem host a while (Qt would take XEmbed for good), and takes the XEmbed
// tray once the wait is over.
TrayHosts PanelHosts;

class BothProtocolsTest : public TrayIconTest {
protected:
    void SetUp() override {
        TrayIconTest::SetUp();
        PanelHosts = {};
        PanelHosts.XEmbed = true;
        PanelHosts.StatusNotifierWatcher = true;
        SetTrayHostsCheck([] { return PanelHosts; });
    }
    void TearDown() override {
        SetTrayHostsCheck(nullptr);
        TrayIconTest::TearDown();
    }
};

TEST_F(BothProtocolsTest, StatusNotifierHostRegisteringSoonIsWaitedFor) {
    Icon->SetVisible(true);
    RunQueuedCalls();
    EXPECT_EQ(Tray(), nullptr);
    PanelHosts.StatusNotifierHost = true;
    ReportTrayHostChange();
    RunQueuedCalls();
    ASSERT_NE(Tray(), nullptr);
    EXPECT_TRUE(Tray()->isVisible());
}

TEST_F(BothProtocolsTest, WithoutTheHostTheXEmbedTrayTakesTheIconAfterTheWait) {
    Icon->SetVisible(true);
    RunQueuedCalls();
    EXPECT_EQ(Tray(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Tray() != nullptr; }));
    EXPECT_TRUE(Tray()->isVisible());
}

TEST_F(BothProtocolsTest, XEmbedTrayAloneTakesTheIconAtOnce) {
    PanelHosts.StatusNotifierWatcher = false;
    Icon->SetVisible(true);
    ASSERT_NE(Tray(), nullptr);
    EXPECT_TRUE(Tray()->isVisible());
}

// --- Hosts on a session bus of the test's own ----------------------------------------------
//
// Registered to run under dbus-run-session (test_tray_icon_bus). A watcher and a host stand
// in on connections of their own: the watcher answers what the test tells it to (or holds
// the question), the host reads the program's item (as hosts do: Properties.GetAll) and
// leaves the bus when told. Whether the icon is hosted is the program's own finding here.

const QString WatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Answers on a thread of its own, as a watcher in another program would, also while the
// program's main thread waits.
class WatcherStandIn : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override {
        if (Message.member() == QLatin1String("Get") && Message.arguments().size() == 2 &&
            Message.arguments().at(1).toString() ==
                QLatin1String("IsStatusNotifierHostRegistered")) {
            const std::lock_guard<std::mutex> Hold(Lock);
            ++Asked;
            if (!Claim) {
                Held.push_back(Message);
                return true;
            }
            Connection.send(Message.createReply(QVariant::fromValue(QDBusVariant(*Claim))));
            return true;
        }
        // Registering an item, and whatever else is asked: taken, with an empty answer.
        Connection.send(Message.createReply());
        return true;
    }
    // Whether it claims a registered host; unset: it holds the question unanswered. The
    // questions held are answered with the new claim.
    void SetClaim(std::optional<bool> Host, const QDBusConnection& Connection) {
        const std::lock_guard<std::mutex> Hold(Lock);
        Claim = Host;
        if (Claim) {
            for (const QDBusMessage& Message : Held) {
                Connection.send(Message.createReply(QVariant::fromValue(QDBusVariant(*Claim))));
            }
            Held.clear();
        }
    }
    int Questions() {
        const std::lock_guard<std::mutex> Hold(Lock);
        return Asked;
    }

private:
    std::mutex Lock;
    std::optional<bool> Claim = true;
    std::vector<QDBusMessage> Held;
    int Asked = 0;
};

class TrayBusTest : public TrayIconTest {
protected:
    void SetUp() override {
        TrayIconTest::SetUp();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "runs on a session bus of its own (dbus-run-session)";
        // The desktop claims a StatusNotifierItem host, and Qt a notification area, as a
        // watcher that outlives its host has them claim; whether the icon is hosted is
        // left to who reads it.
        SetTrayHostsCheck([] {
            TrayHosts Claimed;
            Claimed.StatusNotifierWatcher = Claimed.StatusNotifierHost = true;
            return Claimed;
        });
        SetIconHostedCheck(nullptr);
        WatcherThread.start();
        Watcher.moveToThread(&WatcherThread);
        WatcherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                   QStringLiteral("kur-test-watcher"));
        ASSERT_TRUE(WatcherBus.registerVirtualObject(WatcherPath, &Watcher));
        ASSERT_TRUE(WatcherBus.registerService(WatcherName));
    }
    void TearDown() override {
        HostLeaves();
        WatcherLeaves();
        WatcherThread.quit();
        WatcherThread.wait();
        SetTrayHostsCheck(nullptr);
        TrayIconTest::TearDown();
    }

    // The stand-in host reads the program's item, as hosts do once it is registered.
    void HostReadsTheItem() {
        HostBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                QStringLiteral("kur-test-host"));
        ASSERT_TRUE(HostBus.isConnected());
        ReadTheItem(HostBus);
    }
    static void ReadTheItem(const QDBusConnection& Reader) {
        QDBusMessage GetAll = QDBusMessage::createMethodCall(
            QDBusConnection::sessionBus().baseService(), QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        GetAll << QStringLiteral("org.kde.StatusNotifierItem");
        QDBusPendingCall Read = Reader.asyncCall(GetAll);
        // Answered once the program has seen the request.
        ASSERT_TRUE(WaitUntil([&] { return Read.isFinished(); }));
    }
    void HostLeaves() {
        if (HostBus.isConnected()) {
            QDBusConnection::disconnectFromBus(QStringLiteral("kur-test-host"));
            HostBus = QDBusConnection(QString());
        }
    }
    void WatcherLeaves() {
        if (WatcherBus.isConnected()) {
            WatcherBus.unregisterObject(WatcherPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("kur-test-watcher"));
            WatcherBus = QDBusConnection(QString());
        }
    }
    void AddIconWhereTheWatcherClaimsAHost() {
        Icon->SetVisible(true);
        ASSERT_TRUE(WaitUntil([&] { return Tray() != nullptr && Tray()->isVisible(); }));
        ShowAndWait();
    }
    bool BackMinimised() const {
        return Form.Visible() && WidgetOf(Form)->isVisible() && WidgetOf(Form)->isMinimized();
    }

    QThread WatcherThread;
    WatcherStandIn Watcher;
    QDBusConnection WatcherBus{QString()};
    QDBusConnection HostBus{QString()};
};

// QtDBus's spy hook is a detail of Qt's, not its API: it fires on a call from the bus to the
// program, before the call is answered. The tray's own check finds it firing, and a host's
// reading of the item is seen through it.
TEST_F(TrayBusTest, QtsSpyHookSeesCallsFromTheBus) {
    StartWatchingHostRequests();
    ASSERT_TRUE(WaitUntil([] { return HostRequestHook() != HostRequestHookState::Unknown; }));
    EXPECT_EQ(HostRequestHook(), HostRequestHookState::Fires);
    EXPECT_FALSE(ItemRead());
    HostReadsTheItem();
    EXPECT_TRUE(ItemRead());
}

TEST_F(TrayBusTest, SlowWatcherHoldsUpNeitherTheIconNorTheWindow) {
    // The desktop is asked, not the test.
    SetTrayHostsCheck(nullptr);
    SetTrayAvailabilityCheck(nullptr);
    Watcher.SetClaim(std::nullopt, WatcherBus);
    QElapsedTimer Taken;
    Taken.start();
    Icon->SetVisible(true);
    ShowAndWait();
    // The watcher has the question and has not answered it: nothing waited for the answer.
    ASSERT_TRUE(WaitUntil([&] { return Watcher.Questions() > 0; }));
    EXPECT_LT(Taken.elapsed(), 1000) << "the watcher is given 2 s to answer";
    EXPECT_EQ(Tray(), nullptr);
    // Its answer, when it comes, counts.
    Watcher.SetClaim(true, WatcherBus);
    ASSERT_TRUE(WaitUntil([&] { return Tray() != nullptr && Tray()->isVisible(); }));
}

TEST_F(TrayBusTest, WatcherClaimingAHostNobodyReadsTheItemFor) {
    // The watcher outlives its host (kded's after plasmashell ended) and still claims one.
    AddIconWhereTheWatcherClaimsAHost();
    Minimise();
    EXPECT_TRUE(WidgetOf(Form)->isVisible()) << "an ordinary minimised window: no icon is shown";
    EXPECT_TRUE(Form.Visible());
}

// Once a host has read the item, the window hides in the icon; when the host leaves, or the
// watcher it read the item for, the window comes back as a minimised one, whatever the
// watcher goes on claiming.
struct HostLeavingCase {
    std::string Name;
    bool HostLeaves;
    bool WatcherLeaves;
};

void PrintTo(const HostLeavingCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class HostLeavingTest : public TrayBusTest, public testing::WithParamInterface<HostLeavingCase> {};

TEST_P(HostLeavingTest, WindowHiddenInTheIconComesBackMinimised) {
    AddIconWhereTheWatcherClaimsAHost();
    HostReadsTheItem();
    Minimise();
    ASSERT_FALSE(WidgetOf(Form)->isVisible()) << "hidden in the icon the host read";
    if (GetParam().HostLeaves) {
        HostLeaves();
    }
    if (GetParam().WatcherLeaves) {
        WatcherLeaves();
    }
    EXPECT_FALSE(WidgetOf(Form)->isVisible()) << "at once: another host may take the icon";
    ASSERT_TRUE(WaitUntil([&] { return BackMinimised(); }));
    EXPECT_TRUE(Icon->Visible());
}

const HostLeavingCase HostLeavingCases[] = {
    {"HostLeavesTheWatcherStays", true, false},
    {"WatcherLeavesTheHostStays", false, true},
    {"BothLeave", true, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostLeavingTest, testing::ValuesIn(HostLeavingCases),
                         [](const auto& Info) { return Info.param.Name; });

// Where Qt's spy hook never fires (a Qt that dropped it; the hook is added as a no-op here,
// in a process of its own, test_tray_icon_bus_silent_hook), the tray's check finds it
// silent, and the item counts as read while the watcher is on the bus: the window hides in
// the icon, and comes back minimised once the watcher goes.
class SilentSpyHookTest : public TrayBusTest {};

TEST_F(SilentSpyHookTest, ItemCountsAsReadWhileTheWatcherIsThere) {
    SetSpyHookAdder([](void (*)(const QDBusMessage&)) {});
    AddIconWhereTheWatcherClaimsAHost();
    ASSERT_TRUE(WaitUntil([] { return HostRequestHook() != HostRequestHookState::Unknown; }));
    EXPECT_EQ(HostRequestHook(), HostRequestHookState::Silent);
    EXPECT_TRUE(ItemRead()) << "nobody was seen reading it: the watcher's being there counts";
    Minimise();
    ASSERT_FALSE(WidgetOf(Form)->isVisible()) << "hidden in the icon";
    WatcherLeaves();
    ASSERT_TRUE(WaitUntil([&] { return BackMinimised(); }));
    EXPECT_FALSE(ItemRead());
    EXPECT_TRUE(Icon->Visible());
}

// XApp's watcher (Cinnamon's xapp-sn-watcher) reads the item itself and shows it only
// through the panel's XApp status icon monitors; it stays on the bus when the panel goes.
class XAppWatcherTest : public TrayBusTest {
protected:
    void SetUp() override {
        TrayBusTest::SetUp();
        ASSERT_TRUE(WatcherBus.registerService(QStringLiteral("org.x.StatusNotifierWatcher")));
    }
    void TearDown() override {
        MonitorLeaves();
        TrayBusTest::TearDown();
    }
    void MonitorComes() {
        MonitorBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                   QStringLiteral("kur-test-monitor"));
        ASSERT_TRUE(
            MonitorBus.registerService(QStringLiteral("org.x.StatusIconMonitor.cinnamon_0")));
    }
    void MonitorLeaves() {
        if (MonitorBus.isConnected()) {
            QDBusConnection::disconnectFromBus(QStringLiteral("kur-test-monitor"));
            MonitorBus = QDBusConnection(QString());
        }
    }

    QDBusConnection MonitorBus{QString()};
};

TEST_F(XAppWatcherTest, WithoutAMonitorTheWatchersReadingHostsNothing) {
    AddIconWhereTheWatcherClaimsAHost();
    ReadTheItem(WatcherBus);
    // A name merely like a monitor's is none.
    QDBusConnection Other = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          QStringLiteral("kur-test-other"));
    ASSERT_TRUE(Other.registerService(QStringLiteral("org.x.StatusIconMonitorX")));
    // Once the program has seen who owns the names.
    ASSERT_TRUE(WaitUntil([] { return !ItemRead(); }));
    Minimise();
    EXPECT_TRUE(WidgetOf(Form)->isVisible()) << "an ordinary minimised window: no icon is shown";
    QDBusConnection::disconnectFromBus(QStringLiteral("kur-test-other"));
}

TEST_F(XAppWatcherTest, MonitorLeavingBringsTheHiddenWindowBackWhileTheWatcherStays) {
    AddIconWhereTheWatcherClaimsAHost();
    MonitorComes();
    ReadTheItem(WatcherBus);
    ASSERT_TRUE(WaitUntil([] { return ItemRead(); })) << "shown through the monitor";
    Minimise();
    ASSERT_FALSE(WidgetOf(Form)->isVisible()) << "hidden in the icon the monitor shows";
    // The panel ends; the watcher that read the item stays and still claims a host.
    MonitorLeaves();
    EXPECT_FALSE(WidgetOf(Form)->isVisible()) << "at once: another monitor may come";
    ASSERT_TRUE(WaitUntil([&] { return BackMinimised(); }));
    EXPECT_TRUE(WatcherBus.isConnected());
    EXPECT_TRUE(Icon->Visible());
}

// A form whose design adds its icon, as the program's main form does.
class FormWithIcon : public TForm {
public:
    explicit FormWithIcon(TComponent* Owner) : TForm(Owner) {
        auto* Icon = new TTrayIcon(this);
        Icon->SetName("TrayIcon1");
        Icon->SetVisible(true);
    }
};

TEST_F(TrayIconTest, WithoutTrayHostADesignWithItsIconIsBuilt) {
    TrayThere = false;
    std::unique_ptr<FormWithIcon> Built;
    EXPECT_NO_THROW(Built = std::make_unique<FormWithIcon>(nullptr));
    ASSERT_NE(Built, nullptr);
    ASSERT_EQ(Built->ComponentCount(), 1);
    const auto* BuiltIcon = dynamic_cast<const TTrayIcon*>(Built->Components(0));
    ASSERT_NE(BuiltIcon, nullptr);
    EXPECT_TRUE(BuiltIcon->Visible());
}

// Built as the program builds its main form, the design's icon is added only once the
// window has painted: the window's first paint does not wait for the tray.
TEST_F(TrayIconTest, DesignsIconIsAddedAfterTheWindowsFirstPaint) {
    FormWithIcon* Built = nullptr;
    Application->CreateForm(Built);
    ASSERT_NE(Built, nullptr);
    Built->SetClientWidth(201);
    Built->SetClientHeight(218);
    const auto TrayOf = [Built] {
        return WidgetOf(*Built)->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    };
    bool PaintedBeforeTheIcon = false;
    struct FirstPaint : QObject {
        std::function<void()> Painted;
        QWidget* Window = nullptr;
        bool eventFilter(QObject* Object, QEvent* Event) override {
            if (Event->type() == QEvent::Paint && Painted && Object->isWidgetType() &&
                static_cast<QWidget*>(Object)->window() == Window) {
                std::exchange(Painted, nullptr)();
            }
            return false;
        }
    } Watch;
    Watch.Painted = [&] { PaintedBeforeTheIcon = TrayOf() == nullptr; };
    Watch.Window = WidgetOf(*Built);
    qApp->installEventFilter(&Watch);
    RunQueuedCalls();
    EXPECT_EQ(TrayOf(), nullptr);
    Built->Show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return TrayOf() != nullptr && TrayOf()->isVisible(); }));
    EXPECT_TRUE(PaintedBeforeTheIcon);
    qApp->removeEventFilter(&Watch);
    delete Built;
}

// Registered to run alone, under dbus-run-session (test_tray_icon_bus_first_paint): the
// tray's watches on the bus are made once a process, so an earlier test's icon would hide
// them. Built as the program builds its main form, the icon asks nothing of the desktop and
// watches nothing on the bus before the window's first paint; what comes first (the
// session's end, the program's, the form freed or closed before it paints) leaves nothing
// made of it. Only once the window has painted is the desktop asked, and the watches made.
class FirstPaintBusTest : public TrayBusTest {
protected:
    void SetUp() override {
        TrayBusTest::SetUp();
        // The desktop is asked, through the stand-in watcher, not the test.
        SetTrayHostsCheck(nullptr);
        SetTrayAvailabilityCheck(nullptr);
    }

    // The match rules the program has on the bus, as the bus counts them: each watch of a
    // name or a signal is one.
    static unsigned MatchRules() {
        QDBusMessage Ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Debug.Stats"),
            QStringLiteral("GetConnectionStats"));
        Ask << QDBusConnection::sessionBus().baseService();
        const QDBusMessage Reply = QDBusConnection::sessionBus().call(Ask);
        EXPECT_EQ(Reply.type(), QDBusMessage::ReplyMessage) << Reply.errorMessage().toStdString();
        if (Reply.arguments().isEmpty()) {
            return 0;
        }
        const QVariantMap Stats = qdbus_cast<QVariantMap>(Reply.arguments().first());
        EXPECT_TRUE(Stats.contains(QStringLiteral("MatchRules")));
        return Stats.value(QStringLiteral("MatchRules")).toUInt();
    }
    static QSystemTrayIcon* TrayOf(const TForm& Built) {
        return WidgetOf(Built)->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon1"));
    }
    // The form a design builds, at the window's size.
    static FormWithIcon* Build() {
        FormWithIcon* Built = nullptr;
        Application->CreateForm(Built);
        EXPECT_NE(Built, nullptr);
        if (Built != nullptr) {
            Built->SetClientWidth(201);
            Built->SetClientHeight(218);
        }
        return Built;
    }
    static void ShowAndPaint(TForm& Built) {
        bool Painted = false;
        struct FirstPaint : QObject {
            bool* Painted = nullptr;
            QWidget* Window = nullptr;
            bool eventFilter(QObject* Object, QEvent* Event) override {
                if (Event->type() == QEvent::Paint && Object->isWidgetType() &&
                    static_cast<QWidget*>(Object)->window() == Window) {
                    *Painted = true;
                }
                return false;
            }
        } Watch;
        Watch.Painted = &Painted;
        Watch.Window = WidgetOf(Built);
        qApp->installEventFilter(&Watch);
        Built.Show();
        EXPECT_TRUE(WaitUntil([&] { return Painted; }));
        qApp->removeEventFilter(&Watch);
        // What waits for the paint runs on the loop's next turn.
        RunQueuedCalls();
        RunQueuedCalls();
    }
};

// What may come between the design's build and the window's first paint. Each leaves the
// form for the test to free, or frees it.
struct BeforeThePaintCase {
    const char* Name;
    std::function<void(FormWithIcon*& Built)> Happens;
};

TEST_F(FirstPaintBusTest, DesignsIconTouchesTheBusOnlyAfterTheWindowsFirstPaint) {
    const unsigned Before = MatchRules();
    const BeforeThePaintCase Cases[] = {
        {"NothingYet", [](FormWithIcon*&) {}},
        {"SessionManagerAsksToSave",
         [](FormWithIcon*& Built) {
             auto* Manager = qApp->findChild<QSessionManager*>();
             ASSERT_NE(Manager, nullptr);
             emit qApp->commitDataRequest(*Manager);
             ShowAndPaint(*Built);
         }},
        {"LoopEnds",
         [](FormWithIcon*& Built) {
             QTimer::singleShot(0, [] { QApplication::exit(0); });
             ASSERT_EQ(QApplication::exec(), 0);
             ShowAndPaint(*Built);
         }},
        {"FormFreed",
         [](FormWithIcon*& Built) {
             delete std::exchange(Built, nullptr);
             RunQueuedCalls();
         }},
        {"FormFreedWhileItMaps",
         [](FormWithIcon*& Built) {
             Built->Show();
             delete std::exchange(Built, nullptr);
             RunQueuedCalls();
         }},
        {"FormClosedWhileItMaps",
         [](FormWithIcon*& Built) {
             Built->Show();
             Built->Close();
             RunQueuedCalls();
             RunQueuedCalls();
         }},
    };
    for (const BeforeThePaintCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        FormWithIcon* Built = Build();
        ASSERT_NE(Built, nullptr);
        RunQueuedCalls();
        Case.Happens(Built);
        EXPECT_EQ(MatchRules(), Before) << "nothing watched on the bus";
        EXPECT_EQ(Watcher.Questions(), 0) << "the watcher not asked for its host";
        if (Built != nullptr) {
            EXPECT_EQ(TrayOf(*Built), nullptr);
            delete Built;
        }
    }
    // Painted, the window has its icon: the desktop was asked, and the hosts are watched.
    FormWithIcon* Built = Build();
    ASSERT_NE(Built, nullptr);
    ShowAndPaint(*Built);
    EXPECT_TRUE(
        WaitUntil([&] { return TrayOf(*Built) != nullptr && TrayOf(*Built)->isVisible(); }));
    EXPECT_GT(Watcher.Questions(), 0);
    EXPECT_GT(MatchRules(), Before);
    delete Built;
}

// --- The menu a StatusNotifierItem host reads --------------------------------------------

TEST_F(TrayIconTest, HostThatReadsMenusIsGivenThePopupMenu) {
    Icon->SetVisible(true);
    EXPECT_EQ(Tray()->contextMenu(), MenuWidget());
    // Chosen there, an entry runs as chosen in the pop-up.
    int Chosen = 0;
    Menu->Items(0)->OnClick = [&Chosen](TObject*) { ++Chosen; };
    ASSERT_EQ(Tray()->contextMenu()->actions().size(), 1);
    Tray()->contextMenu()->actions().at(0)->activate(QAction::Trigger);
    RunQueuedCalls();
    EXPECT_EQ(Chosen, 1);
    // Another menu, none, and a menu freed: the host reads what the icon has.
    auto* Other = new TPopupMenu(&Form);
    Icon->SetPopupMenu(Other);
    EXPECT_EQ(Tray()->contextMenu(), WidgetOf(*Other));
    Icon->SetPopupMenu(nullptr);
    EXPECT_EQ(Tray()->contextMenu(), nullptr);
    Icon->SetPopupMenu(Other);
    delete Other;
    EXPECT_EQ(Tray()->contextMenu(), nullptr);
}

TEST_F(TrayIconTest, MenuGivenBeforeTheHostCameIsGivenWithTheIcon) {
    TrayThere = false;
    Icon->SetVisible(true);
    TrayThere = true;
    ReportTrayHostChange();
    RunQueuedCalls();
    ASSERT_NE(Tray(), nullptr);
    EXPECT_EQ(Tray()->contextMenu(), MenuWidget());
}

QDBusMessage ContextMenuRequest(int X, int Y) {
    QDBusMessage Request = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierItem-1-1"), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ContextMenu"));
    Request << X << Y;
    return Request;
}

TEST_F(TrayIconTest, HostsMenuRequestOpensTheMenuAtItsPointOnce) {
    Icon->SetVisible(true);
    QCursor::setPos(300, 200);
    NoteHostRequest(ContextMenuRequest(120, 80));
    Report(QSystemTrayIcon::Context);
    ASSERT_TRUE(MenuWidget()->isVisible());
    EXPECT_EQ(MenuWidget()->pos(), QPoint(120, 80));
    MenuWidget()->close();
    // The next request without a point opens at the cursor.
    Report(QSystemTrayIcon::Context);
    ASSERT_TRUE(MenuWidget()->isVisible());
    EXPECT_EQ(MenuWidget()->pos(), QPoint(300, 200));
    MenuWidget()->close();
}

TEST_F(TrayIconTest, HostsPointBelongsToItsMenuRequestAlone) {
    Icon->SetVisible(true);
    QCursor::setPos(300, 200);
    // A point left by a request that opened nothing, and other requests' arguments.
    NoteHostRequest(ContextMenuRequest(120, 80));
    Report(QSystemTrayIcon::Trigger);
    QDBusMessage Scroll = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierItem-1-1"), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Scroll"));
    Scroll << 5 << QStringLiteral("vertical");
    NoteHostRequest(Scroll);
    Report(QSystemTrayIcon::Context);
    ASSERT_TRUE(MenuWidget()->isVisible());
    EXPECT_EQ(MenuWidget()->pos(), QPoint(300, 200));
    MenuWidget()->close();
}

// On Wayland a menu of the program's own would show as a window of its own, not a pop-up,
// at a host's request: the host shows the menu it reads over D-Bus, or none.
TEST_F(TrayIconTest, OnWaylandAHostsMenuRequestLeavesTheMenuToTheHost) {
    SetIconOpensMenuForHostCheck([] { return false; });
    Icon->SetVisible(true);
    ShowAndWait();
    NoteHostRequest(ContextMenuRequest(120, 80));
    Report(QSystemTrayIcon::Context);
    RunQueuedCalls();
    EXPECT_FALSE(MenuWidget()->isVisible());
    for (QWidget* Shown : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(!Shown->isVisible() || Shown == WidgetOf(Form))
            << "shown: " << Shown->metaObject()->className();
    }
    EXPECT_EQ(Tray()->contextMenu(), MenuWidget()) << "the host reads it";
    // The activation still brings the window back.
    Minimise();
    Report(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WindowShownNormally());
}

// --- The mouse ---------------------------------------------------------------------------

TEST_F(TrayIconTest, ContextRequestOpensTheMenuAtTheCursor) {
    Icon->SetVisible(true);
    QCursor::setPos(300, 200);
    Report(QSystemTrayIcon::Context);
    ASSERT_TRUE(MenuWidget()->isVisible());
    EXPECT_EQ(MenuWidget()->pos(), QPoint(300, 200));
    MenuWidget()->close();
}

TEST_F(TrayIconTest, MenuOpensOnlyOnceTheRightButtonIsReleased) {
    Icon->SetVisible(true);
    ShowAndWait();
    QWidget* Window = WidgetOf(Form);
    QTest::mousePress(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    Report(QSystemTrayIcon::Context);
    EXPECT_FALSE(MenuWidget()->isVisible());
    QTest::mouseRelease(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(WaitUntil([&] { return MenuWidget()->isVisible(); }));
    MenuWidget()->close();
}

TEST_F(TrayIconTest, PressElsewhereBeforeTheReleaseCancelsTheMenu) {
    Icon->SetVisible(true);
    ShowAndWait();
    QWidget* Window = WidgetOf(Form);
    QTest::mousePress(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    Report(QSystemTrayIcon::Context);
    QTest::mousePress(Window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(Window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(Window, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_FALSE(MenuWidget()->isVisible());
}

TEST_F(TrayIconTest, MenuFreedFirstLeavesTheIconWithoutMenu) {
    Icon->SetVisible(true);
    delete Menu;
    EXPECT_EQ(Icon->PopupMenu(), nullptr);
    Report(QSystemTrayIcon::Context);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// --- The mouse on the icon's own window (XEmbed) ----------------------------------------

// Where the stand-in icon window lies on the offscreen screen.
const QRect IconPlace(600, 100, 24, 24);

// Stands in for the window Qt docks in an XEmbed tray host: named as Qt names it, and
// passing its presses on as Qt's does.
class IconWindowStandIn : public QWidget {
public:
    explicit IconWindowStandIn(QSystemTrayIcon* Tray)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), Tray(Tray) {
        setObjectName(QStringLiteral("QSystemTrayIconSys"));
        setGeometry(IconPlace);
    }

protected:
    void mousePressEvent(QMouseEvent* Event) override {
        switch (Event->button()) {
            case Qt::LeftButton:
                emit Tray->activated(QSystemTrayIcon::Trigger);
                break;
            case Qt::RightButton:
                emit Tray->activated(QSystemTrayIcon::Context);
                break;
            case Qt::MiddleButton:
                emit Tray->activated(QSystemTrayIcon::MiddleClick);
                break;
            default:
                break;
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* Event) override {
        if (Event->button() == Qt::LeftButton) {
            emit Tray->activated(QSystemTrayIcon::DoubleClick);
        }
    }

private:
    QSystemTrayIcon* Tray;
};

class XEmbedMouseTest : public TrayIconTest {
protected:
    void SetUp() override {
        TrayIconTest::SetUp();
        SetTrayGeometryCheck([] { return IconPlace; });
        Icon->SetVisible(true);
        ASSERT_NE(Tray(), nullptr);
        StandIn = new IconWindowStandIn(Tray());
        StandIn->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(StandIn));
        Item = Menu->Items(0);
        Item->OnClick = [this](TObject*) { ++Chosen; };
    }
    void TearDown() override {
        delete StandIn;
        TrayIconTest::TearDown();
    }

    // A mouse event as the window system delivers it: to the icon's window, or while a
    // menu is open to the menu, which then takes every press.
    void Send(QEvent::Type Type, Qt::MouseButton Button, QPoint Global, unsigned long long Time) {
        QWidget* To = QApplication::activePopupWidget();
        if (To == nullptr) {
            To = StandIn;
        }
        const Qt::MouseButtons Held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Button;
        // Qt 6 on X11 hands on a press it takes for a double-click's second as a
        // double-click event alone.
        if (Type == QEvent::MouseButtonPress && Time - LastPress < 400 && Button == LastButton) {
            Type = QEvent::MouseButtonDblClick;
        }
        QMouseEvent Event(Type, To->mapFromGlobal(Global), Global, Button, Held, Qt::NoModifier);
        Event.setTimestamp(Time);
        QApplication::sendEvent(To, &Event);
        if (Type == QEvent::MouseButtonPress || Type == QEvent::MouseButtonDblClick) {
            LastPress = Time;
            LastButton = Button;
        }
        QApplication::processEvents();
    }
    void Click(Qt::MouseButton Button, QPoint Global, unsigned long long Time) {
        Send(QEvent::MouseButtonPress, Button, Global, Time);
        Send(QEvent::MouseButtonRelease, Button, Global, Time + 50);
    }
    bool HiddenInTheIcon() const { return !WidgetOf(Form)->isVisible(); }

    IconWindowStandIn* StandIn = nullptr;
    TMenuItem* Item = nullptr;
    int Chosen = 0;
    unsigned long long LastPress = 0;
    Qt::MouseButton LastButton = Qt::NoButton;
};

struct ButtonCase {
    std::string Name;
    Qt::MouseButton Button;
};

void PrintTo(const ButtonCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ButtonTest : public XEmbedMouseTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, DoubleClickRestoresAndASingleClickDoesNothing) {
    ShowAndWait();
    Minimise();
    ASSERT_TRUE(HiddenInTheIcon());
    const QPoint At = IconPlace.center();
    QCursor::setPos(At);
    Click(GetParam().Button, At, 10000);
    RunQueuedCalls();
    EXPECT_TRUE(HiddenInTheIcon()) << "a single click";
    // The next press comes too late to make a double-click with it.
    if (QWidget* Open = QApplication::activePopupWidget()) {
        Open->close();
    }
    Click(GetParam().Button, At, 20000);
    Click(GetParam().Button, At, 20200);
    EXPECT_TRUE(WaitUntil([&] { return WindowShownNormally(); })) << "a double-click";
    EXPECT_EQ(Chosen, 0);
}

const ButtonCase ButtonCases[] = {
    {"Left", Qt::LeftButton},
    {"Right", Qt::RightButton},
    {"Middle", Qt::MiddleButton},
};

INSTANTIATE_TEST_SUITE_P(Rows, ButtonTest, testing::ValuesIn(ButtonCases),
                         [](const auto& Info) { return Info.param.Name; });

TEST_F(XEmbedMouseTest, RightDoubleClickKeepsTheMenuAndChoosesNoItem) {
    ShowAndWait();
    Minimise();
    // The menu opens with its corner at the cursor, which lies over the icon.
    const QPoint Cursor = IconPlace.topLeft() + QPoint(4, 4);
    QCursor::setPos(Cursor);
    Click(Qt::RightButton, Cursor, 10000);
    auto* Shown = MenuWidget();
    ASSERT_TRUE(WaitUntil([&] { return Shown->isVisible(); }));
    ASSERT_EQ(Shown->pos(), Cursor);
    // The second press and its release land on "Yenile", close to the first press.
    QAction* Yenile = Shown->actions().at(0);
    const QPoint OnItem =
        Shown->mapToGlobal(Shown->actionGeometry(Yenile).topLeft() + QPoint(1, 1));
    const int Distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    ASSERT_LE((OnItem - Cursor).manhattanLength(), Distance);
    ASSERT_TRUE(IconPlace.contains(OnItem));
    Send(QEvent::MouseButtonPress, Qt::RightButton, OnItem, 10200);
    Send(QEvent::MouseButtonRelease, Qt::RightButton, OnItem, 10250);
    EXPECT_TRUE(WaitUntil([&] { return WindowShownNormally(); }));
    EXPECT_TRUE(Shown->isVisible());
    EXPECT_EQ(Chosen, 0);
    // The menu kept is a working one: a click on the item chooses it, once the pointer has
    // moved onto the item as a user's does. Qt 6.8 closes a menu on a press, and chooses
    // nothing on a release, within the drag distance of where the pointer stood when the
    // menu opened, unless the pointer moved first (QMenu's mouse handlers; Qt 6.4 does
    // neither: checked on 6.4 and 6.8).
    const QPoint Across = Shown->mapToGlobal(Shown->actionGeometry(Yenile).center());
    ASSERT_GT((Across - Cursor).manhattanLength(), QApplication::startDragDistance());
    Send(QEvent::MouseMove, Qt::NoButton, Across, 20000);
    Send(QEvent::MouseButtonPress, Qt::RightButton, Across, 20100);
    Send(QEvent::MouseButtonRelease, Qt::RightButton, Across, 20150);
    EXPECT_TRUE(WaitUntil([&] { return Chosen == 1; }));
}

TEST_F(XEmbedMouseTest, MenuOpensOnlyOnAReleaseOverTheIcon) {
    // Qt would open a menu of its own on the press.
    EXPECT_EQ(Tray()->contextMenu(), nullptr);
    ShowAndWait();
    const QPoint At = IconPlace.center();
    QCursor::setPos(At);
    // QTest holds the button between its press and release, as the window system does.
    QTest::mousePress(StandIn, Qt::RightButton, Qt::NoModifier, StandIn->mapFromGlobal(At));
    EXPECT_FALSE(MenuWidget()->isVisible());
    QTest::mouseRelease(StandIn, Qt::RightButton, Qt::NoModifier,
                        StandIn->mapFromGlobal(At + QPoint(0, 40)));
    RunQueuedCalls();
    EXPECT_FALSE(MenuWidget()->isVisible()) << "released below the icon";
    QTest::mousePress(StandIn, Qt::RightButton, Qt::NoModifier, StandIn->mapFromGlobal(At), 1000);
    QTest::mouseRelease(StandIn, Qt::RightButton, Qt::NoModifier,
                        StandIn->mapFromGlobal(At + QPoint(3, 0)));
    EXPECT_TRUE(WaitUntil([&] { return MenuWidget()->isVisible(); })) << "released over it";
    MenuWidget()->close();
}

// --- The tray host going away -----------------------------------------------------------

TEST_F(XEmbedMouseTest, HostGoneForGoodBringsTheHiddenWindowBackMinimised) {
    ShowAndWait();
    Minimise();
    ASSERT_TRUE(HiddenInTheIcon());
    // The host goes: Qt hides the icon's window, and no host is there to take it.
    TrayThere = false;
    StandIn->hide();
    EXPECT_TRUE(HiddenInTheIcon()) << "at once";
    ASSERT_TRUE(WaitUntil([&] { return WidgetOf(Form)->isVisible(); }));
    EXPECT_TRUE(Form.Visible());
    EXPECT_TRUE(WidgetOf(Form)->isMinimized());
    EXPECT_TRUE(Icon->Visible());
    // A host comes: the icon is docked again, and the window hides in it once more.
    TrayThere = true;
    StandIn->show();
    WidgetOf(Form)->showNormal();
    QApplication::processEvents();
    Minimise();
    EXPECT_TRUE(HiddenInTheIcon());
}

TEST_F(XEmbedMouseTest, HostBackWithinTheGraceKeepsTheWindowInTheIcon) {
    ShowAndWait();
    Minimise();
    ASSERT_TRUE(HiddenInTheIcon());
    // The host goes, and another one takes the icon before the grace is over.
    StandIn->hide();
    QApplication::processEvents();
    StandIn->show();
    // A timer started after the program's, and longer than it by more than a coarse
    // timer's slack, fires after it: by then the program has looked at the icon again.
    QTimer GraceOver;
    GraceOver.setSingleShot(true);
    bool Over = false;
    QObject::connect(&GraceOver, &QTimer::timeout, [&Over] { Over = true; });
    GraceOver.start(TTrayIcon::HostGraceMs * 6 / 5);
    ASSERT_TRUE(WaitUntil([&] { return Over; }));
    EXPECT_TRUE(HiddenInTheIcon());
    EXPECT_TRUE(Icon->Visible());
}

// --- Minimising to the icon and restoring ------------------------------------------------

TEST_F(TrayIconTest, MinimisingHidesTheWindowAndADoubleClickBringsItBack) {
    Icon->SetVisible(true);
    ShowAndWait();
    Minimise();
    EXPECT_FALSE(Form.Visible());
    EXPECT_FALSE(WidgetOf(Form)->isVisible());
    Report(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(WindowShownNormally());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form)));
}

// A window manager may report the window minimised for a moment while it maps it, before
// the window was ever on the screen (mutter 48 does at every map): that is no minimise.
struct PassingStateCase {
    std::string Name;
    // The map: the window's first, or its restore from the icon.
    bool OnRestore;
};

void PrintTo(const PassingStateCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class PassingStateTest : public TrayIconTest,
                         public testing::WithParamInterface<PassingStateCase> {};

TEST_P(PassingStateTest, MinimisedBeforeTheWindowShowsKeepsItShown) {
    Icon->SetVisible(true);
    if (GetParam().OnRestore) {
        ShowAndWait();
        Minimise();
        ASSERT_FALSE(WidgetOf(Form)->isVisible());
        Icon->Restore();
    } else {
        Form.Show();
    }
    // Mapped, not yet on the screen: the window manager's passing state comes now.
    ASSERT_FALSE(Form.ShownSinceMap());
    WidgetOf(Form)->setWindowState(Qt::WindowMinimized);
    RunQueuedCalls();
    WidgetOf(Form)->setWindowState(Qt::WindowNoState);
    RunQueuedCalls();
    EXPECT_TRUE(WindowShownNormally());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(WidgetOf(Form)));
    // Once it has shown, a minimise hides it in the icon as before.
    Minimise();
    EXPECT_FALSE(WidgetOf(Form)->isVisible());
}

const PassingStateCase PassingStateCases[] = {
    {"AtStart", false},
    {"OnRestore", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, PassingStateTest, testing::ValuesIn(PassingStateCases),
                         [](const auto& Info) { return Info.param.Name; });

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
    ASSERT_FALSE(WidgetOf(Form)->isVisible());
    // Offscreen, like a StatusNotifierItem host, Qt has no window of the icon's own.
    ASSERT_FALSE(Tray()->geometry().isValid());
    Report(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(WindowShownNormally());
}

TEST_F(TrayIconTest, MiddleClickDoesNothing) {
    Icon->SetVisible(true);
    ShowAndWait();
    Minimise();
    Report(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(WidgetOf(Form)->isVisible());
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

class MinimiseTest : public TrayIconTest, public testing::WithParamInterface<MinimiseCase> {};

TEST_P(MinimiseTest, HidesInTheIconOnlyWhereItCanComeBack) {
    Icon->SetVisible(GetParam().IconVisible);
    ShowAndWait();
    TrayThere = GetParam().TrayThereWhenMinimised;
    Minimise();
    EXPECT_EQ(WidgetOf(Form)->isVisible(), !GetParam().Hidden);
    EXPECT_EQ(Form.Visible(), !GetParam().Hidden);
    EXPECT_TRUE(WidgetOf(Form)->isMinimized());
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
    bool HiddenWindowComesBack;
};

void PrintTo(const SessionEndCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class SessionEndTest : public TrayIconTest, public testing::WithParamInterface<SessionEndCase> {};

TEST_P(SessionEndTest, RemovesTheIconForGood) {
    Icon->SetVisible(true);
    ShowAndWait();
    GetParam().Announce();
    EXPECT_FALSE(Icon->Visible());
    EXPECT_FALSE(Tray()->isVisible());
    // Without the icon there is nothing to hide in: minimising leaves the window listed.
    Minimise();
    EXPECT_TRUE(WidgetOf(Form)->isVisible());
    EXPECT_FALSE(Tray()->isVisible());
}

TEST_P(SessionEndTest, WindowHiddenInTheIconIsNotLost) {
    Icon->SetVisible(true);
    ShowAndWait();
    Minimise();
    ASSERT_FALSE(WidgetOf(Form)->isVisible());
    GetParam().Announce();
    EXPECT_FALSE(Tray()->isVisible());
    EXPECT_EQ(WidgetOf(Form)->isVisible(), GetParam().HiddenWindowComesBack);
    EXPECT_EQ(Form.Visible(), GetParam().HiddenWindowComesBack);
    EXPECT_TRUE(WidgetOf(Form)->isMinimized());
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
         QTimer::singleShot(0, [] { QApplication::exit(0); });
         ASSERT_EQ(QApplication::exec(), 0);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Rows, SessionEndTest, testing::ValuesIn(SessionEndCases),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
